#include "screens/main_window.h"

#include "providers/app_state_provider.h"
#include "providers/run_controller.h"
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
    runs.stopAll();
    centralWidget()->setEnabled(false);
    Notifications::info(centralWidget(), QStringLiteral("Deteniendo las ejecuciones en curso..."));
    closeWhenRunsHaveEnded();
}

void MainWindow::closeWhenRunsHaveEnded()
{
    if (m_closingAfterRuns && m_state.runController().liveRunCount() == 0)
        close();
}
