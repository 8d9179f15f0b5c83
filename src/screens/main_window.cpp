/*
 * Builds the window around a HomeScreen and ties its closing to the runs that are still alive. A
 * close request with live runs is refused first, then asked about, and after a yes it is completed
 * by the runEnded signal: each one counts the live runs again, and at zero the window closes
 * itself. m_closingAfterRuns carries that pending close between events, and it also silences
 * notifications meanwhile.
 */
#include "screens/main_window.h"

#include "providers/app_state_provider.h"
#include "models/execution_instance.h"
#include "providers/run_controller.h"
#include "services/evidence_scanner.h"
#include "screens/home_screen.h"
#include "ui/confirm_dialog.h"
#include "ui/notifications.h"

#include <QCloseEvent>

MainWindow::MainWindow(AppStateProvider &state, QWidget *parent) : QMainWindow(parent), m_state(state)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Sendaluz - Bot QA"));
    setCentralWidget(new HomeScreen(state, this));
    connect(&m_state.runController(), &RunController::runEnded, this, &MainWindow::closeWhenRunsHaveEnded);
    connect(&m_state.runController(), &RunController::runEnded, this, &MainWindow::notifyRunEnded);
}

// A run of 75000 ms that succeeded reads "name: ✅ completada en 1 min 15 s"; without a duration
// the text ends after "completada".
DesktopNotification::Message MainWindow::runEndedMessage(const ExecutionInstance &execution, const RunOutcome &outcome)
{
    DesktopNotification::Message message;
    const std::optional<qint64> duration = execution.durationMs();
    const QString length = duration ? EvidenceScanner::formatDuration(*duration) : QString();
    switch (outcome.kind) {
    case RunOutcome::Kind::succeeded:
        message.title = QStringLiteral("Ejecución completada");
        // The two-argument arg() below fills both places in one pass, so a script name that itself
        // contains "%2" is not filled in again.
        message.text = length.isEmpty() ? QStringLiteral("%1: ✅ completada").arg(execution.scriptName())
                                        : QStringLiteral("%1: ✅ completada en %2").arg(execution.scriptName(), length);
        break;
    case RunOutcome::Kind::stopped:
        message.title = QStringLiteral("Ejecución cancelada");
        message.text = QStringLiteral("%1: 🚫 cancelada").arg(execution.scriptName());
        break;
    // These three share one title and the warning kind; only the failure cause, when there is one,
    // tells them apart.
    case RunOutcome::Kind::failed:
    case RunOutcome::Kind::timedOut:
    case RunOutcome::Kind::couldNotStart:
        message.title = QStringLiteral("Ejecución fallida");
        message.kind = DesktopNotification::Kind::warning;
        message.text = QStringLiteral("%1: ❌ falló").arg(execution.scriptName());
        if (!outcome.failureCause.isEmpty())
            message.text += QStringLiteral(" (%1)").arg(outcome.failureCause);
        // Cause and length are added independently, so the text may carry both, one or neither.
        if (!length.isEmpty())
            message.text += QStringLiteral(" tras ") + length;
        break;
    }
    return message;
}

void MainWindow::notifyRunEnded(const QString &executionId, const RunOutcome &outcome)
{
    // The user who is looking at the window sees the tab's status change already.
    if (isActiveWindow() || m_closingAfterRuns)
        return;
    // An id the state no longer knows gives no notification.
    if (const ExecutionInstance *execution = m_state.getExecution(executionId))
        DesktopNotification::show(this, runEndedMessage(*execution, outcome));
}

QString MainWindow::closeQuestion(int liveRuns)
{
    if (liveRuns == 1)
        return QStringLiteral("Hay 1 ejecución en curso. Si cierras la aplicación se detendrá. ¿Cerrar de todos modos?");
    return QStringLiteral("Hay %1 ejecuciones en curso. Si cierras la aplicación se detendrán. ¿Cerrar de todos modos?")
        .arg(liveRuns);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    RunController &runs = m_state.runController();
    const int liveRuns = runs.liveRunCount();
    if (liveRuns == 0) {
        event->accept();
        return;
    }
    // Refused before anything is asked: both early returns below then leave the window open.
    event->ignore();
    if (m_closingAfterRuns)
        return; // already asked: the window closes when the runs have gone
    ConfirmDialog::Texts texts;
    texts.title = QStringLiteral("Cerrar la aplicación");
    texts.message = closeQuestion(liveRuns);
    texts.confirmText = QStringLiteral("Cerrar");
    texts.tone = ConfirmDialog::Tone::warning;
    texts.icon = QStringLiteral("warning");
    texts.cancelIsDefault = true;
    if (!ConfirmDialog::ask(this, texts))
        return;
    // Every run is stopped the way the stop button does it, so that each is recorded as
    // cancelled and leaves no process behind; the window goes when the last one has ended.
    m_closingAfterRuns = true;
    // The flag is set before this call, so a run that ends while stopAll is still working already
    // counts towards the pending close.
    runs.stopAll();
    // Nothing in the screens, such as starting another run, can be used while the window waits.
    centralWidget()->setEnabled(false);
    Notifications::info(centralWidget(), QStringLiteral("Deteniendo las ejecuciones en curso..."));
    // Needed when no run is left by now: no further runEnded would come to close the window.
    closeWhenRunsHaveEnded();
}

// close() goes through closeEvent again, which now finds no live run and accepts.
void MainWindow::closeWhenRunsHaveEnded()
{
    if (m_closingAfterRuns && m_state.runController().liveRunCount() == 0)
        close();
}
