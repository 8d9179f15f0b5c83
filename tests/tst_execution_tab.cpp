// labels: gui
#include "execution_test_bed.h"
#include "providers/git_controller.h"
#include "providers/run_controller.h"
#include "services/config_service.h"
#include "services/script_executor_service.h"
#include "ui/theme.h"
#include "ui/confirm_dialog.h"
#include "ui/elided_label.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/execution_tab_content.h"
#include "ui/notifications.h"
#include "widgets/terminal_view.h"

#include "models/console_log.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include "test_support.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

// Drives the execution tab through its own widgets and checks what comes of it in the application
// state, the run controller and the console text. A typical test builds an ExecutionTestBed,
// writes a script, adds an execution, opens a TabWindow on it, waits until the script list has
// loaded and then clicks run. A run changes status and log in the state; the widgets are brought
// up to date by refreshNow, so tests call it before they read labels or buttons. The terminal
// tests near the end mostly feed a ConsoleLog to a TerminalView directly, with no script behind
// it.
Q_DECLARE_METATYPE(ExecutionStatus)

namespace {

// Waits that depend on a script's process take this limit; waits for the widgets alone keep Qt
// Test's default.
constexpr int runTimeoutMs = TestSupport::eventTimeoutMs;

// A window holding one tab content, as the execution screen shows it.
struct TabWindow {
    // The tab gets this window as its parent and goes with it, so a TabWindow that leaves its
    // scope discards the tab as well. It is declared before the tab because the initialiser below
    // needs its address.
    QWidget window;
    ExecutionTabContent *tab;

    TabWindow(AppStateProvider &state, const QString &executionId, QSize size = {1200, 760})
        : tab(new ExecutionTabContent(state, executionId, &window))
    {
        window.resize(size);
        // No layout ties the tab to the window, so it is given the same size by hand. The compact
        // mode test depends on the tab having exactly the requested height.
        tab->resize(size);
        window.show();
    }

    // The child is looked up by object name at every call, so the object names used in this file
    // are part of what the tab must keep.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return TestSupport::requireChild<T>(window, name);
    }
    QString notification() const { return Notifications::currentText(tab); }
    // A value label is named after its caption: info("Origen") reads the label "info_Origen". The
    // full text is taken because the painted one may be shortened to fit the width.
    QString info(const QString &label) const { return find<ElidedLabel>(u"info_"_s + label)->fullText(); }
    // What the tab displays, in contrast to statusOf, which asks the state. The two can differ
    // until the tab has refreshed.
    QString status() const { return find<QLabel>(u"statusName"_s)->text(); }
    QPlainTextEdit *terminal() const { return find<QPlainTextEdit>(u"terminal"_s); }
};

// Lines are numbered by the size of the log at the time, so the numbers go on from what is there:
// one "nueva" after 100 lines reads "nueva 100". That keeps neighbouring lines distinct, and a
// view that moved by a single line is noticed.
void appendLines(ConsoleLog &log, const QString &text, int count)
{
    for (int i = 0; i < count; ++i)
        log.append(u"%1 %2"_s.arg(text).arg(log.size()), QDateTime::currentSecsSinceEpoch());
}

// The log line shown in the top or bottom row of the console.
QString visibleLineAt(QPlainTextEdit *console, int y)
{
    // The position is in viewport coordinates. The whole block is returned, so a line that wraps
    // over several rows gives the same text for each of them.
    return console->cursorForPosition(QPoint(4, y)).block().text();
}
QString firstVisibleLine(QPlainTextEdit *console)
{
    return visibleLineAt(console, 2);
}
QString lastVisibleLine(QPlainTextEdit *console)
{
    // Two pixels above the lower edge, so the lowest row counts even when it is partly cut off.
    return visibleLineAt(console, console->viewport()->height() - 2);
}

// A turn of the mouse wheel over the console: positive scrolls up.
void wheel(QPlainTextEdit *console, int angle)
{
    // The event goes to the viewport, since that is the widget which receives the wheel in a
    // scroll area.
    const QPointF at(console->viewport()->rect().center());
    // The angle is in eighths of a degree and a common wheel gives 120 per notch, so 120 * 5
    // stands for five notches up.
    QWheelEvent event(at, console->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(console->viewport(), &event);
}

// The id must belong to an execution the state still holds, because the result is dereferenced at
// once.
ExecutionStatus statusOf(AppStateProvider &state, const QString &id)
{
    return state.getExecution(id)->status();
}

// The execution's log without the time stamps.
QStringList unstampedLog(AppStateProvider &state, const QString &id)
{
    QStringList lines = state.getExecution(id)->log().lines();
    // Ten characters of bracketed time and one space are cut: "[12:34:56] hola" becomes "hola". A
    // line with nothing behind the stamp becomes empty, which lets lastWords skip it.
    for (QString &line : lines)
        line = line.mid(11); // "[HH:MM:SS] "
    return lines;
}

// The last console line that says something: neither empty nor a rule line.
QString lastWords(const QStringList &log)
{
    // Searches from the end with a signed index, so an empty log starts at -1 and falls through to
    // the empty result.
    for (qsizetype i = log.size() - 1; i >= 0; --i) {
        // A log that ends with an empty line, a rule, the words and a rule again yields the words:
        // the last rule is passed over and the search stops at the line before it. The rule is 51
        // double-line characters.
        if (!log.at(i).isEmpty() && !log.at(i).endsWith(QString(51, QChar(0x2550))))
            return log.at(i);
    }
    return {};
}

// With SENDALUZ_SCREENSHOT_DIR set, the window is saved there to be looked at.
void saveScreenshot(QWidget &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // A failed QVERIFY leaves this helper only. The failure is recorded for the running test,
    // which then goes on with its next statement.
    QVERIFY(window.grab().save(QDir(folder).filePath(name + u".png"_s)));
}

// Runs `answer` on the next modal dialog of type D once it is on screen.
template <typename D>
void answerNextDialog(std::function<void(D &)> answer)
{
    // Call this before the click that opens the dialog: the timer fires when events are next
    // processed, which is inside the dialog's own loop while the click is still being handled. The
    // answer is captured by copy because this function has returned by then, and it has to close
    // the dialog itself.
    QTimer::singleShot(0, [answer] {
        auto *dialog = qobject_cast<D *>(TestSupport::frontDialog());
        // A QVERIFY here would merely return from the lambda and could leave another dialog open
        // with the test stuck behind it, so the program is ended instead.
        if (!dialog)
            qFatal("no modal dialog of the expected kind");
        answer(*dialog);
    });
}

} // namespace

// Qt Test calls the private slots in the order they are declared and pairs a slot with the one of
// the same name ending in _data. The tests that use executions build their own bed, so no
// execution passes from one to the next. The prepared dialog answer and the clipboard are shared
// by the whole process, so a test sets them right before it relies on them.
class TestExecutionTab : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once ahead of the tests, so the widgets they build get the application's theme from the
    // start.
    void initTestCase() { Theme::apply(*qApp); }

    void unknownExecutionShowsNotFound()
    {
        ExecutionTestBed bed;
        // This id was not handed out by addExecution, so the tab has to build itself with no
        // execution behind it.
        TabWindow view(bed.state(), u"00000000"_s);
        QVERIFY(view.find<QLabel>(u"notFoundLabel"_s)->isVisible());
        QCOMPARE(view.find<QLabel>(u"notFoundLabel"_s)->text(), u"Ejecución no encontrada"_s);
    }

    void withoutRepositoryNoScriptsAndRunIsRefused()
    {
        // The bed is made without a repository, yet a script is still written. The empty list
        // therefore shows that the missing repository decides, not a lack of files.
        ExecutionTestBed bed(false);
        bed.writeQuickScript(u"boletoSencillo"_s);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        // No progress indicator even for the first frame.
        QVERIFY(!view.tab->isLoadingScripts());
        QVERIFY(view.find<QLabel>(u"noScriptsLabel"_s)->isVisible());

        QTest::mouseClick(view.find<QPushButton>(u"reloadScriptsButton"_s), Qt::LeftButton);
        QVERIFY(view.tab->availableScripts().isEmpty());

        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        QCOMPARE(view.notification(), u"Selecciona un script primero"_s);
        // The refusal comes before anything is marked as started: the execution stays idle and the
        // console keeps its placeholder.
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::idle);
        QVERIFY(view.find<QLabel>(u"terminalPlaceholder"_s)->isVisible());
        QCOMPARE(view.find<QLabel>(u"terminalPlaceholder"_s)->text(), u"Esperando ejecución..."_s);
    }

    void runShowsEveryLineAndSecondRunStartsAfresh()
    {
        ExecutionTestBed bed;
        // Five steps, so "paso 5" is the last of them and serves below as the mark of a full run.
        bed.writeQuickScript(u"boletoSencillo"_s, 5);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        // The selection depends on the loaded list, and selectedScript is dereferenced on the next
        // line, so this wait has to come first.
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        QCOMPARE(view.tab->selectedScript()->name, u"boletoSencillo"_s);
        QCOMPARE(view.status(), u"IDLE"_s);
        QVERIFY(!view.find<QToolButton>(u"copyLogsButton"_s)->isVisible());

        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        // Checked without a wait: the execution counts as running by the time the click returns,
        // whatever the process has got to. The controls are compared after the refresh that
        // follows.
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::running);
        view.tab->refreshNow();
        QCOMPARE(view.status(), u"RUNNING"_s);
        QVERIFY(!view.find<QPushButton>(u"runButton"_s)->isEnabled());
        QVERIFY(view.find<QPushButton>(u"stopButton"_s)->isVisible());
        QVERIFY(!view.find<QComboBox>(u"scriptCombo"_s)->isEnabled());
        QVERIFY(!view.find<QToolButton>(u"editConfigButton"_s)->isEnabled());
        // The run has its own copy of the configuration, stored under the execution's id, and it
        // must exist as long as the run is live.
        QVERIFY(QFile::exists(bed.workspace().layout().tempConfigPath(id)));

        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::completed, runTimeoutMs);
        view.tab->refreshNow();
        const QStringList logs = bed.state().getExecution(id)->log().lines();
        // Anchored at both ends, so the time stamp and the exact text are checked together: "paso
        // 50" or a line without its stamp would not match.
        QVERIFY(logs.contains(QRegularExpression(uR"(^\[\d\d:\d\d:\d\d\] paso 5$)"_s)));
        // The text is compared as a whole, so a line that is missing, doubled or out of order
        // fails here, and so does an extra line feed at the end.
        QCOMPARE(view.terminal()->toPlainText(), logs.join(u'\n'));
        QCOMPARE(view.status(), u"COMPLETED"_s);
        QVERIFY(view.find<QLabel>(u"statusDuration"_s)->text().startsWith(u"⏱"_s));
        QCOMPARE(view.find<QLabel>(u"statusScreenshots"_s)->text(), u"📸 1"_s);
        QVERIFY(view.find<QPushButton>(u"runButton"_s)->isEnabled());
        QVERIFY(!view.find<QPushButton>(u"stopButton"_s)->isVisible());

        // Copy: every line with its prefix, no final line feed.
        QTest::mouseClick(view.find<QToolButton>(u"copyLogsButton"_s), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), logs.join(u'\n'));
        QCOMPARE(view.notification(), u"Logs copiados al portapapeles"_s);
        QVERIFY(view.window.findChild<QLabel *>(u"notificationIcon"_s)); // with its check mark

        // Second run: the console starts empty, the screenshot count goes on.
        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        view.tab->refreshNow();
        QVERIFY(!view.terminal()->toPlainText().contains(u"paso 5"_s));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::completed, runTimeoutMs);
        // The count belongs to the execution and not to the run: one screenshot from each of two
        // runs makes 2.
        QCOMPARE(bed.state().getExecution(id)->screenshotCount(), 2);
        view.tab->refreshNow();
        QCOMPARE(view.terminal()->toPlainText(), bed.state().getExecution(id)->log().joinedLines());
        // Exactly one "paso 5" shows that the second run replaced the first one's text instead of
        // being added below it.
        QCOMPARE(view.terminal()->toPlainText().count(u"paso 5"_s), 1);
    }

    void otherScriptRunsButTheExecutionKeepsItsName()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s);
        bed.writeQuickScript(u"boletoRedondo"_s);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        // Taken before the run, to show afterwards that running another script does not change
        // where the evidence goes.
        const QString evidence = bed.state().getExecution(id)->evidencePath();
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        auto *combo = view.find<QComboBox>(u"scriptCombo"_s);
        const int redondo = combo->findText(u"boletoRedondo"_s);
        QVERIFY(redondo >= 0);
        combo->setCurrentIndex(redondo);
        // QComboBox emits activated for a choice made by the user and not for setCurrentIndex, so
        // the test emits it itself to stand in for that choice.
        Q_EMIT combo->activated(redondo);
        QCOMPARE(view.tab->selectedScript()->name, u"boletoRedondo"_s);

        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::completed, runTimeoutMs);
        const ExecutionInstance *execution = bed.state().getExecution(id);
        // The console names the script that really ran, with boletoRedondo written as "Boleto
        // Redondo", while the execution keeps the script name it was created with.
        QVERIFY(execution->log().joinedLines().contains(u"Ejecutando: Boleto Redondo"_s));
        QCOMPARE(execution->scriptName(), u"boletoSencillo"_s);
        QCOMPARE(execution->evidencePath(), evidence);
    }

    void runGoesOnAfterTheTabIsDiscarded()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s, 2);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        {
            // The scope closes right after the click and destroys the window with its tab while
            // the run is under way. Whatever arrives afterwards has to reach the state without a
            // tab.
            TabWindow view(bed.state(), id);
            QTRY_VERIFY(!view.tab->isLoadingScripts());
            QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::completed, runTimeoutMs);
        // The run writes closing lines behind the script's output, so "fin" may stand further up
        // than the last line.
        QVERIFY(bed.state().getExecution(id)->log().lastLine().endsWith(u"fin"_s)
                || bed.state().getExecution(id)->log().joinedLines().contains(u"fin"_s));
        QCOMPARE(bed.state().getExecution(id)->screenshotCount(), 1);

        // A tab opened after the run has to show its status and its whole log straight from the
        // state; no refresh is asked for here.
        TabWindow later(bed.state(), id);
        QCOMPARE(later.status(), u"COMPLETED"_s);
        QCOMPARE(later.terminal()->toPlainText(), bed.state().getExecution(id)->log().joinedLines());
    }

    void failedRunIsReported()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        // The runtime is removed once the list has loaded, so the tab looks ready and the failure
        // arises in the run itself.
        QVERIFY(QFile::remove(bed.workspace().layout().nodeExecutablePath()));

        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::failed, runTimeoutMs);
        // The message may appear after the status has changed, so it gets a wait of its own. It
        // consists of the tab's prefix and the error text the execution stores.
        QTRY_COMPARE(view.notification(),
                     u"Error ejecutando script: Exception: Workspace no está listo para ejecutar scripts"_s);
        QCOMPARE(*bed.state().getExecution(id)->errorMessage(),
                 u"Exception: Workspace no está listo para ejecutar scripts"_s);
        view.tab->refreshNow();
        QCOMPARE(view.status(), u"FAILED"_s);
    }

    // The stop marks the execution cancelled the moment it is confirmed; the run button comes back
    // only when the script's whole tree has gone.
    // While a repository operation replaces the workspace, the run button starts nothing.
    void runIsRefusedDuringARepositoryOperation()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s, 1);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        {
            // The operation lasts as long as this object: the closing brace below ends it, and the
            // same button must work again from there.
            const GitController::Busy operation(bed.state().gitController());
            QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
            QCOMPARE(view.notification(), u"Hay una operación de Git en curso: espera a que termine para ejecutar scripts"_s);
            QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::idle);
            // Nothing may have reached the runner either, since an idle status alone would not
            // rule out a process that had been started.
            QVERIFY(!bed.state().runController().isLive(id));
        }
        // The spy is set up before the click, so that even a very short run cannot end unnoticed.
        QSignalSpy ended(&bed.state().runController(), &RunController::runEnded);
        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::running);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
        // No wait is needed: the status has been settled by the time runEnded is emitted.
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::completed);
    }

    void stopAsksAndCancels()
    {
        ExecutionTestBed bed;
        const QString pidFile = bed.workspace().applicationDir() + u"/pids.txt"_s;
        // A failed check returns from the test early. The destructor of this guard runs in that
        // case too, and before the bed's, because it was declared later.
        const TestSupport::PidFileKiller cleanup(pidFile);
        bed.workspace().writeCompiledScript(u"boletoSencillo"_s, TestSupport::processTreeScript(pidFile));
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        // The script prints this once its process tree is up. Reading the pid file sooner could
        // yield fewer than the three processes expected below.
        QTRY_VERIFY_WITH_TIMEOUT(bed.state().getExecution(id)->log().joinedLines().contains(u"arbol listo"_s), runTimeoutMs);
        const QList<qint64> pids = TestSupport::pidsInFile(pidFile);
        QCOMPARE(pids.size(), 3);
        view.tab->refreshNow();

        // The answer is laid down before the click because the question is asked and answered
        // while the click is handled.
        ConfirmDialog::setNextAnswer(false);
        QTest::mouseClick(view.find<QPushButton>(u"stopButton"_s), Qt::LeftButton);
        QCOMPARE(ConfirmDialog::lastQuestion().title, u"Detener Ejecución"_s);
        QCOMPARE(ConfirmDialog::lastQuestion().message,
                 u"¿Deseas detener esta ejecución?\n\nEl proceso terminará inmediatamente."_s);
        QCOMPARE(ConfirmDialog::lastQuestion().confirmText, u"Detener"_s);
        QCOMPARE(ConfirmDialog::lastQuestion().tone, ConfirmDialog::Tone::warning); // filled orange
        QCOMPARE(ConfirmDialog::lastQuestion().icon, u"warning"_s);
        // Declining must leave both sides untouched: the runner still holds the process and the
        // state still says running.
        QVERIFY(bed.state().runController().isLive(id));
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::running);

        QSignalSpy ended(&bed.state().runController(), &RunController::runEnded);
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(view.find<QPushButton>(u"stopButton"_s), Qt::LeftButton);
        // The status changes within the click, although the processes are still there. From here
        // to runEnded the execution is cancelled and live at once.
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::cancelled);
        view.tab->refreshNow();
        QCOMPARE(view.status(), u"CANCELLED"_s);
        QVERIFY(!view.find<QPushButton>(u"stopButton"_s)->isVisible());
        // The sleeper ignores the polite signal: it ends only with the kill after the pause, and
        // until then the script's configuration copy stays and no new run can start.
        QVERIFY(bed.state().runController().isLive(id));
        QVERIFY(!view.find<QPushButton>(u"runButton"_s)->isEnabled());
        // Cancelled does not mean over: the execution cannot be removed while its run is live.
        QVERIFY(!bed.state().removeExecution(id));
        QVERIFY(QFile::exists(bed.workspace().layout().tempConfigPath(id)));

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
        // runEnded stands for the end of the whole tree, so the processes noted before the stop
        // must be gone already, without a further wait.
        for (const qint64 pid : pids)
            QVERIFY2(!TestSupport::isProcessAlive(pid), qPrintable(u"process %1 outlived the stop"_s.arg(pid)));
        // The end of the killed script does not turn the stop into a completion or a failure.
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::cancelled);
        QCOMPARE(bed.state().runController().liveRunCount(), 0);
        // No refreshNow here: the tab has to notice the end of the run and give the button back by
        // itself.
        QTRY_VERIFY(view.find<QPushButton>(u"runButton"_s)->isEnabled());
        QCOMPARE(view.status(), u"CANCELLED"_s);
        saveScreenshot(view.window, u"tab-stopped"_s);
    }

    // Stop, then run again at once, many times over: never two live runs of one execution, and
    // never a script still alive behind a status that says it was cancelled and is over.
    void stopThenRunAgainQuickly()
    {
        ExecutionTestBed bed;
        const QString pidFile = bed.workspace().applicationDir() + u"/pids.txt"_s;
        const TestSupport::PidFileKiller cleanup(pidFile);
        // The script writes down its pid before it prints "listo" and then idles until it is
        // killed. The file grows from round to round, though a script stopped early may not have
        // got as far as writing its pid.
        bed.workspace().writeCompiledScript(
            u"boletoSencillo"_s,
            "require('fs').appendFileSync(" + QByteArray("'") + pidFile.toUtf8() + "', process.pid + '\\n');\n"
            "console.log('listo');\nsetInterval(() => {}, 1000);\n");
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        RunController &runs = bed.state().runController();
        auto *runButton = view.find<QPushButton>(u"runButton"_s);
        // Counts over the pids of all rounds so far, so a script left behind by an earlier round
        // shows up as well as one from the current round.
        const auto livePids = [&] {
            int live = 0;
            for (const qint64 pid : TestSupport::pidsInFile(pidFile))
                live += TestSupport::isProcessAlive(pid) ? 1 : 0;
            return live;
        };

        for (int round = 0; round < 50; ++round) {
            view.tab->refreshNow();
            // The last round ended with no live run, so one refresh must be enough to enable the
            // button. The message names the round, which a failure in a loop would otherwise hide.
            QVERIFY2(runButton->isEnabled(), qPrintable(u"round %1"_s.arg(round)));
            QTest::mouseClick(runButton, Qt::LeftButton);
            QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::running);
            // Every other round the stop comes before the script has printed a line.
            if (round % 2 == 0)
                QTRY_VERIFY_WITH_TIMEOUT(bed.state().getExecution(id)->log().joinedLines().contains(u"] listo"_s),
                                         runTimeoutMs);
            view.tab->refreshNow();
            ConfirmDialog::setNextAnswer(true);
            QTest::mouseClick(view.find<QPushButton>(u"stopButton"_s), Qt::LeftButton);
            QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::cancelled);

            // Pressing run again at once starts nothing while the stopped script is ending.
            view.tab->refreshNow();
            QTest::mouseClick(runButton, Qt::LeftButton);
            if (runs.isLive(id)) {
                // A disabled button swallows clicks, so the method is called directly: it has to
                // refuse by itself and leave the cancelled status as it is.
                view.tab->executeScript();
                QCOMPARE(view.notification(), u"Esta ejecución ya está en progreso"_s);
                QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::cancelled);
            }
            // At most the script that was just stopped may still be alive; a second one would mean
            // that two runs overlapped.
            QVERIFY(livePids() <= 1);
            QTRY_VERIFY_WITH_TIMEOUT(!runs.isLive(id), runTimeoutMs);
            QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::cancelled);
            // Once the runner no longer counts the execution as live, its process must already be
            // gone.
            QCOMPARE(livePids(), 0);
        }
        QCOMPARE(bed.state().runController().liveRunCount(), 0);
    }

    // How a run ends decides the execution's status, its error text and the tab's symbol; the
    // console's end block stays as it always was.
    void outcomeDecidesStatus_data()
    {
        // The ending is script code placed after a first line of output, except for two cues that
        // the test handles itself: "no runtime" removes the runtime before the run, and "compile"
        // leaves the script uncompiled and stops it during that step.
        QTest::addColumn<QString>("ending");
        // An enum of the application can be a column type because it is declared as a metatype at
        // the top of the file.
        QTest::addColumn<ExecutionStatus>("status");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("lastConsoleWords");
        QTest::addColumn<QString>("shownStatus");
        QTest::addColumn<QString>("symbol");

        // The console shows the error text with a cross in front: refused.arg(3) gives the line
        // for exit code 3, while the execution stores the same sentence without the symbol.
        const QString refused = u"❌ Ejecución terminó con errores (código: %1)"_s;
        QTest::newRow("exit 0") << u"process.exit(0);"_s << ExecutionStatus::completed << QString()
                                << u"✓ Ejecución completada exitosamente"_s << u"COMPLETED"_s << u"✅"_s;
        // Setting exitCode lets the script run to its end and finish with code 1, whereas the
        // "exit 3" row breaks off at once. Both have to count as failed.
        QTest::newRow("exit 1 (a refused card)")
            << u"console.error('Pago rechazado'); process.exitCode = 1;"_s << ExecutionStatus::failed
            << u"Ejecución terminó con errores (código: 1)"_s << refused.arg(1) << u"FAILED"_s << u"❌"_s;
        QTest::newRow("exit 3") << u"process.exit(3);"_s << ExecutionStatus::failed
                                << u"Ejecución terminó con errores (código: 3)"_s << refused.arg(3) << u"FAILED"_s
                                << u"❌"_s;
#ifndef Q_OS_WIN // Windows has no signals: a killed process ends with the code it is given
        // A signal is reported as its negative number, so SIGKILL, which is 9, gives the code -9.
        QTest::newRow("killed by a signal")
            << u"process.kill(process.pid, 'SIGKILL');"_s << ExecutionStatus::failed
            << u"Ejecución terminó con errores (código: -9)"_s << refused.arg(-9) << u"FAILED"_s << u"❌"_s;
#endif
        // The console states the limit in whole minutes, and the 3 seconds used for this row come
        // out as 0.
        QTest::newRow("time limit") << u"setInterval(() => {}, 1000);"_s << ExecutionStatus::failed
                                    << u"Exception: Timeout de ejecución"_s
                                    << u"⏱️ TIMEOUT: La ejecución excedió 0 minutos"_s << u"FAILED"_s << u"❌"_s;
        QTest::newRow("cannot start") << u"no runtime"_s << ExecutionStatus::failed
                                      << u"Exception: Workspace no está listo para ejecutar scripts"_s
                                      << u"❌ Error fatal: Exception: Workspace no está listo para ejecutar scripts"_s
                                      << u"FAILED"_s << u"❌"_s;
        // A stop is no error, so the error text stays empty, and the notice about compiling
        // remains the last words because no end block follows.
        QTest::newRow("stopped while compiling") << u"compile"_s << ExecutionStatus::cancelled << QString()
                                                 << u"Compilando archivos TypeScript..."_s << u"CANCELLED"_s << u"🚫"_s;
    }

    void outcomeDecidesStatus()
    {
        QFETCH(QString, ending);
        QFETCH(ExecutionStatus, status);
        QFETCH(QString, errorText);
        QFETCH(QString, lastConsoleWords);
        QFETCH(QString, shownStatus);
        QFETCH(QString, symbol);

        // The time limit is short only in the row that tests it, against a script that hangs.
        const bool timeLimit = QTest::currentDataTag() == QLatin1String("time limit");
        // Both values become milliseconds: 3000 for the row that has to run into the limit, 60000
        // for the others.
        ExecutionTestBed bed(true, timeLimit ? std::chrono::milliseconds(3000) : std::chrono::minutes(1));
        // Only the source is written in this case, so the run has to compile first and there is a
        // step in which it can be stopped.
        if (ending == u"compile")
            bed.workspace().writeScriptSource(u"boletoSencillo"_s, "console.log('no debería correr');\n");
        else
            bed.workspace().writeCompiledScript(u"boletoSencillo"_s, "console.log('hola');\n" + ending.toUtf8() + '\n');
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        if (ending == u"no runtime")
            QVERIFY(QFile::remove(bed.workspace().layout().nodeExecutablePath()));
        QSignalSpy ended(&bed.state().runController(), &RunController::runEnded);

        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        if (ending == u"compile") {
            // The notice is in the log as soon as the click returns, so the stop below falls into
            // the compile step.
            QVERIFY(unstampedLog(bed.state(), id).contains(u"Compilando archivos TypeScript..."_s));
            view.tab->refreshNow();
            ConfirmDialog::setNextAnswer(true);
            QTest::mouseClick(view.find<QPushButton>(u"stopButton"_s), Qt::LeftButton);
            QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::cancelled);
        }
        // Each row must lead to runEnded, including the run that cannot start and the one stopped
        // before its script ran.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);

        const ExecutionInstance *execution = bed.state().getExecution(id);
        QCOMPARE(execution->status(), status);
        // An execution without an error has no message at all; it is compared as an empty text so
        // that one column serves every row.
        QCOMPARE(execution->errorMessage().value_or(QString()), errorText);
        const QStringList log = unstampedLog(bed.state(), id);
        QCOMPARE(lastWords(log), lastConsoleWords);
        // The capital letter matters: "Ejecución completada" and "Ejecución terminó" come with an
        // end block, while the time limit's "La ejecución excedió" does not match and is left out.
        if (lastConsoleWords.contains(u"Ejecución")) { // the end block, as it always was
            const QString rule(51, QChar(0x2550));
            // The last four lines are an empty one, a rule, the words and a rule, in that order.
            QCOMPARE(log.mid(log.size() - 4), QStringList({QString(), rule, lastConsoleWords, rule}));
        }
        view.tab->refreshNow();
        QCOMPARE(view.status(), shownStatus);
        QCOMPARE(view.find<QLabel>(u"statusSymbol"_s)->text(), symbol);
        // A notification is expected when the run could not start and in no other row: a script
        // that ends with an error code is reported by status and console alone.
        QCOMPARE(view.notification().isEmpty(), ending != u"no runtime");
        if (ending == u"no runtime")
            QCOMPARE(view.notification(), u"Error ejecutando script: "_s + errorText);
        if (QTest::currentDataTag() == QLatin1String("exit 1 (a refused card)"))
            saveScreenshot(view.window, u"tab-refused-card"_s);
    }

    void stopBeforeTheProcessStartedFails()
    {
        ExecutionTestBed bed;
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        // Running as far as the state knows, but nothing registered with the runner yet.
        bed.state().markExecutionAsStarted(id);
        view.tab->refreshNow();
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(view.find<QPushButton>(u"stopButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view.notification(), u"No se pudo detener la ejecución"_s);
        // A stop that found nothing to end must not pass for a cancellation, so the status stays
        // as it was.
        QCOMPARE(statusOf(bed.state(), id), ExecutionStatus::running);
    }

    void editConfigurationSavesOrCancels()
    {
        ExecutionTestBed bed;
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        // A copy, so that later changes to the execution cannot alter the value it is compared
        // with.
        const ConfigModel before = bed.state().getExecution(id)->config();

        // The field is changed before the dialog is rejected, to show that an edit is dropped and
        // does not reach the execution on its way out.
        answerNextDialog<ExecutionConfigDialog>([](ExecutionConfigDialog &dialog) {
            dialog.findChild<QLineEdit *>(u"origin"_s)->setText(u"Ciudad Real"_s);
            dialog.reject();
        });
        QTest::mouseClick(view.find<QToolButton>(u"editConfigButton"_s), Qt::LeftButton);
        QCOMPARE(bed.state().getExecution(id)->config(), before);

        answerNextDialog<ExecutionConfigDialog>([](ExecutionConfigDialog &dialog) {
            dialog.findChild<QLineEdit *>(u"origin"_s)->setText(u"Ciudad Real"_s);
            dialog.saveConfig();
        });
        QTest::mouseClick(view.find<QToolButton>(u"editConfigButton"_s), Qt::LeftButton);
        // The click returns after the dialog has closed, so the state can be checked at once; the
        // card in the tab is compared after a refresh.
        QCOMPARE(bed.state().getExecution(id)->config().search.origin, u"Ciudad Real"_s);
        QCOMPARE(view.notification(), u"Configuración actualizada"_s);
        view.tab->refreshNow();
        QCOMPARE(view.info(u"Origen"_s), u"Ciudad Real"_s);
    }

    void configurationCardShowsTheValues()
    {
        ExecutionTestBed bed;
        ConfigModel config = ConfigModel::defaultConfig();
        // The card shows a browser name derived from the path, here "Edge", and not the path
        // itself.
        config.chromePath = u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"_s;
        config.search.ventaAnticipada = true;
        config.passenger.name = u"Ana"_s;
        config.passenger.lastnames = u"Pérez Gómez"_s;
        // Created through the state directly, because this test needs a configuration of its own.
        // The result is dereferenced, so creation has to succeed.
        const QString id = *bed.state().createNewExecution(config, u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QCOMPARE(view.info(u"Navegador"_s), u"Edge"_s);
        QCOMPARE(view.info(u"Tipo"_s), u"Venta Anticipada"_s);
        // First name and surnames are two fields that the card joins with a space.
        QCOMPARE(view.info(u"Pasajero"_s), u"Ana Pérez Gómez"_s);
        QCOMPARE(view.info(u"Origen"_s), config.search.origin);
        QCOMPARE(view.info(u"Email"_s), config.passenger.email);
    }

    void panelSizeSetFollowsItsHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("compact");
        QTest::newRow("700") << 700 << true;
        // The limit itself still counts as compact: 800 is, 801 is not.
        QTest::newRow("800") << 800 << true;
        QTest::newRow("801") << 801 << false;
        QTest::newRow("1000") << 1000 << false;
    }

    void panelSizeSetFollowsItsHeight()
    {
        QFETCH(int, height);
        QFETCH(bool, compact);
        ExecutionTestBed bed;
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id, {1200, height});
        // The panel may take its final height a moment after the window is shown. The compact mode
        // follows that height, so it is checked afterwards.
        QTRY_COMPARE(view.find<QWidget>(u"controlPanelScroll"_s)->height(), height);
        QCOMPARE(view.tab->isCompact(), compact);
        QCOMPARE(view.find<QWidget>(u"controlPanel"_s)->font().pixelSize(), compact ? 11 : 13);
    }

    // The terminal appends only what is new, starts again after the log was emptied, and takes a
    // large backlog a slice per frame.
    void terminalAppendsOnlyNewLines()
    {
        TerminalView terminal;
        terminal.resize(400, 200);
        terminal.show();
        auto log = std::make_shared<ConsoleLog>();
        appendLines(*log, u"linea"_s, 100);
        terminal.showLog(log);
        // An empty editor already has one block. Exactly 100 means that the first line filled it
        // and that no empty block was left at the end.
        QCOMPARE(terminal.console()->blockCount(), 100);
        QCOMPARE(terminal.console()->toPlainText(), log->joinedLines());

        appendLines(*log, u"nueva"_s, 1);
        // The same log is handed over again with one more line: a view that added everything anew
        // would hold 201 blocks and not 101.
        terminal.showLog(log);
        QCOMPARE(terminal.console()->blockCount(), 101);

        // Emptied and refilled with more lines than before: shown from the start.
        log->clear();
        // With 150 lines after 101, a plain comparison of the counts would take this for 49 new
        // ones. The view has to notice the clearing itself.
        appendLines(*log, u"segunda"_s, 150);
        terminal.showLog(log);
        QCOMPARE(terminal.console()->toPlainText(), log->joinedLines());

        log->clear();
        // Ten lines more than one update takes, so at least a second slice is needed.
        appendLines(*log, u"x"_s, TerminalView::maxLinesPerUpdate + 10);
        terminal.showLog(log);
        QVERIFY(terminal.shownLineCount() <= TerminalView::maxLinesPerUpdate);
        // showLog is not called again: the terminal has to fetch the remaining lines by itself
        // while events are processed.
        QTRY_COMPARE(terminal.shownLineCount(), log->size());
        QCOMPARE(terminal.console()->toPlainText(), log->joinedLines());
    }

    // New lines keep the view at the end; once the user scrolls up it stays where they put it,
    // and back at the end it follows again.
    void terminalFollowsUnlessTheUserScrolledUp_data()
    {
        QTest::addColumn<bool>("byWheel");
        QTest::newRow("scroll bar") << false;
        QTest::newRow("mouse wheel") << true;
    }

    void terminalFollowsUnlessTheUserScrolledUp()
    {
        QFETCH(bool, byWheel);
        TerminalView terminal;
        terminal.resize(400, 200);
        terminal.show();
        // The visible rows and the scroll range depend on the real layout, so the window must be
        // on screen before they are read.
        QVERIFY(QTest::qWaitForWindowExposed(&terminal));
        auto log = std::make_shared<ConsoleLog>();
        appendLines(*log, u"primera"_s, 300);
        terminal.showLog(log);
        QVERIFY(terminal.isAtEnd());
        QCOMPARE(lastVisibleLine(terminal.console()), log->lastLine());

        QScrollBar *bar = terminal.console()->verticalScrollBar();
        // triggerAction moves the bar the way a click on it does, unlike a plain setValue, so both
        // branches stand for something the user does.
        if (byWheel)
            wheel(terminal.console(), 120 * 5);
        else
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QVERIFY(!terminal.isAtEnd());
        const int position = bar->value();
        const QString firstShown = firstVisibleLine(terminal.console());
        appendLines(*log, u"mientras"_s, 200);
        terminal.showLog(log);
        QCOMPARE(terminal.shownLineCount(), log->size());
        // The bar's value and the top line are both compared, as the value could stay the same
        // while different text stood at that place.
        QCOMPARE(bar->value(), position);
        QCOMPARE(firstVisibleLine(terminal.console()), firstShown);

        if (byWheel) {
            // The loop scrolls down three notches at a time. The bound of 1000 keeps it from
            // running forever if the end is not reached; the check behind it then fails.
            for (int turn = 0; turn < 1000 && !terminal.isAtEnd(); ++turn)
                wheel(terminal.console(), -120 * 3);
        } else {
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
        }
        QVERIFY(terminal.isAtEnd());
        appendLines(*log, u"después"_s, 50);
        terminal.showLog(log);
        QVERIFY(terminal.isAtEnd());
        QCOMPARE(lastVisibleLine(terminal.console()), log->lastLine());
    }

    // A line wider than the terminal wraps instead of being cut at the edge.
    void longLinesWrap()
    {
        TerminalView terminal;
        terminal.resize(400, 300);
        terminal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&terminal));
        auto log = std::make_shared<ConsoleLog>();
        // The 600 letters contain no space, so breaking at words alone would leave a row far wider
        // than the 400 pixels.
        log->append(QString(600, u'x') + u" fin"_s, QDateTime::currentSecsSinceEpoch());
        terminal.showLog(log);
        // The number of rows is known once the block has been laid out, which may happen after
        // showLog returns.
        QTRY_VERIFY(terminal.console()->document()->firstBlock().layout()->lineCount() > 1);
        // More than one row is not enough, because the line could break at the space before "fin"
        // and still be too wide. A scroll range of 0 shows that every row fits.
        QCOMPARE(terminal.console()->horizontalScrollBar()->maximum(), 0);
    }

    // A hidden terminal leaves the text alone; shown, it catches up with everything.
    void hiddenTerminalDoesNoTextWork()
    {
        // The window stays hidden until the lines have been handed over, so the terminal inside it
        // is not visible either.
        QWidget window;
        auto *terminal = new TerminalView(&window);
        auto log = std::make_shared<ConsoleLog>();
        appendLines(*log, u"oculta"_s, 1000);
        terminal->showLog(log);
        QVERIFY(terminal->console()->document()->isEmpty());
        QCOMPARE(terminal->shownLineCount(), 0);

        window.resize(400, 300);
        window.show();
        // Showing the window is all it takes: the terminal has kept the log it was given and fills
        // in its 1000 lines without another showLog.
        QTRY_COMPARE(terminal->shownLineCount(), log->size());
        QCOMPARE(terminal->console()->toPlainText(), log->joinedLines());
        QVERIFY(terminal->isAtEnd());
    }

    // A real run of 5,000 lines through the tab. The terminal follows it; scrolled up by the user
    // half-way, it stays where it was put while the lines go on; the next run is followed to its
    // last line again.
    void terminalFollowsARunUnlessScrolledUp()
    {
        ExecutionTestBed bed;
        QTemporaryDir folder;
        // The file is the test's signal to the script, which looks for it every 20 milliseconds.
        // It does not exist yet when the first run starts.
        const QString goOn = folder.filePath(u"seguir"_s);
        // 1,000 lines, then the other 4,000 once the test has scrolled up and made the file.
        const QByteArray script = "const fs = require('fs');\n"
                                  "const goOn = " + QJsonDocument(QJsonArray{goOn}).toJson(QJsonDocument::Compact) + "[0];\n"
                                  "for (let i = 1; i <= 1000; i++) console.log('línea ' + i);\n"
                                  "const wait = setInterval(() => {\n"
                                  "  if (!fs.existsSync(goOn)) return;\n"
                                  "  clearInterval(wait);\n"
                                  "  for (let i = 1001; i <= 5000; i++) console.log('línea ' + i);\n"
                                  "}, 20);\n";
        bed.workspace().writeCompiledScript(u"boletoSencillo"_s, script);
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        TabWindow view(bed.state(), id);
        QTRY_VERIFY(!view.tab->isLoadingScripts());
        auto *terminal = view.window.findChild<TerminalView *>();
        QPlainTextEdit *console = view.terminal();
        // The log is asked for at each call, so the checks of the second run do not depend on the
        // object that the first run used.
        const auto log = [&] { return bed.state().getExecution(id)->sharedLog(); };
        const auto caughtUp = [&] { return terminal->shownLineCount() == log()->size(); };

        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        // As at the end below: the view is at the end once it has followed the editor's layout.
        QTRY_VERIFY_WITH_TIMEOUT(log()->lastLine().endsWith(u"línea 1000"_s) && caughtUp() && terminal->isAtEnd(),
                                 runTimeoutMs);
        QCOMPARE(lastVisibleLine(console), log()->lastLine());

        // One page up takes the view off the end before the other 4,000 lines are let loose.
        console->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        const int position = console->verticalScrollBar()->value();
        const QString firstShown = firstVisibleLine(console);
        // Opening the file for writing creates it, and the temporary object closes it again at
        // once. Its content does not matter.
        QVERIFY(QFile(goOn).open(QIODevice::WriteOnly));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::completed, runTimeoutMs);
        QTRY_VERIFY(caughtUp());
        // The line feed behind the number shows that more lines follow, so the end block has
        // arrived in the console too.
        QVERIFY(console->toPlainText().contains(u"] línea 5000\n"_s));
        QCOMPARE(console->verticalScrollBar()->value(), position);
        QCOMPARE(firstVisibleLine(console), firstShown);

        // The next run starts at its end, although the user had scrolled up.
        QTest::mouseClick(view.find<QPushButton>(u"runButton"_s), Qt::LeftButton);
        // The file is still there, so this run gets past its wait at the first look and prints all
        // 5,000 lines without help from the test.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bed.state(), id), ExecutionStatus::completed, runTimeoutMs);
        // The editor may lay the last lines out after they were added and move its range: the
        // view is at the end once it has followed that too.
        QTRY_VERIFY(caughtUp() && terminal->isAtEnd());
        QCOMPARE(console->toPlainText(), log()->joinedLines());
        QCOMPARE(lastVisibleLine(console), log()->lastLine());
    }
};

// Creates the application object and runs the slots above. The class is declared in a source file,
// so its generated moc code has to be included here as well.
QTEST_MAIN(TestExecutionTab)
#include "tst_execution_tab.moc"
