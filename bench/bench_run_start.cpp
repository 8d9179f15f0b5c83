// Starting a run: from the press of "EJECUTAR SCRIPT" on an execution tab (compiled script
// present, so nothing is compiled) until the script's first line shows in the tab's terminal,
// against `sh -c 'node script.js'` started as a process until its first line arrives on the pipe,
// alternately in the same run. The goal allows the application 1.2 times the shell plus 20 ms.
//
//   bench_run_start [repetitions=9]
#include "execution_test_bed.h"
#include "measurements.h"
#include "services/script_executor_service.h"
#include "ui/theme.h"
#include "widgets/execution_tab_content.h"
#include "widgets/terminal_view.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr double goalFactor = 1.2;
constexpr double goalAllowanceMs = 20;
const QString scriptName = u"boletoPrimeraLinea"_s;
const QString firstLine = u"primera linea del script"_s;

double timeApplication(ExecutionTestBed &bed)
{
    const QString id = bed.addExecution(scriptName);
    QWidget window;
    auto *tab = new ExecutionTabContent(bed.state(), id, &window);
    window.resize(1200, 760);
    tab->resize(window.size());
    window.show();
    if (!Measurements::waitUntil([tab] { return !tab->isLoadingScripts() && tab->selectedScript(); }, 20000))
        qFatal("the scripts did not load");
    QCoreApplication::processEvents();
    QPlainTextEdit *console = tab->findChild<TerminalView *>()->console();
    auto *run = tab->findChild<QPushButton *>(u"runButton"_s);

    // Where the time goes: the run's header is written just before the process starts; the
    // line reaches the log when the runner reads it, and the terminal on its next frame.
    QElapsedTimer timer;
    double headerMs = 0;
    double loggedMs = 0;
    const QMetaObject::Connection watch = QObject::connect(&bed.state(), &AppStateProvider::changed, [&] {
        const ConsoleLog &log = bed.state().getExecution(id)->log();
        if (log.isEmpty())
            return;
        const QString last = log.message(log.size() - 1);
        if (headerMs == 0 && last.contains(u"Ejecutando: "_s))
            headerMs = Measurements::millisecondsOf(timer);
        if (loggedMs == 0 && last.endsWith(firstLine))
            loggedMs = Measurements::millisecondsOf(timer);
    });
    timer.start();
    run->click();
    if (!Measurements::waitUntil([console] { return console->toPlainText().contains(firstLine); }, 20000))
        qFatal("the first line never showed: %s", qPrintable(console->toPlainText()));
    const double ms = Measurements::millisecondsOf(timer);
    QObject::disconnect(watch);
    std::printf("  header written after %.1f ms, first line in the log after %.1f ms, on screen after %.1f ms\n",
                headerMs, loggedMs, ms);

    if (!Measurements::waitUntil([&] { return bed.state().getExecution(id)->status() != ExecutionStatus::running; }, 20000))
        qFatal("the run did not end");
    return ms;
}

double timeShell(const QString &workingDir)
{
    QProcess shell;
    shell.setWorkingDirectory(workingDir);
    QElapsedTimer timer;
    timer.start();
    shell.start(u"sh"_s, {u"-c"_s, u"node "_s + scriptName + u".js"_s});
    while (!shell.canReadLine())
        if (!shell.waitForReadyRead(20000))
            qFatal("the shell's node printed nothing");
    const double ms = Measurements::millisecondsOf(timer);
    if (!QString::fromUtf8(shell.readLine()).startsWith(firstLine))
        qFatal("the shell's node printed another line first");
    shell.waitForFinished(20000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    Measurements::drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    Theme::apply(app);
    const int repetitions = Measurements::countArgument(argc, argv, 1, 9);

    ExecutionTestBed bed;
    bed.workspace().writeCompiledScript(scriptName, "console.log('" + firstLine.toUtf8() + "');\n");
    bed.workspace().writeScriptSource(scriptName, "console.log('x');\n"); // the catalogue lists sources
    const QString scriptsDir = bed.workspace().scriptsDir();

    // One warm-up of each, then alternating pairs so that load changes hit both sides.
    timeApplication(bed);
    timeShell(scriptsDir);
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < repetitions; ++run) {
        ours.push_back(timeApplication(bed));
        theirs.push_back(timeShell(scriptsDir));
        ratios.push_back(ours.back() / theirs.back());
        std::printf("run %d: application %.1f ms, sh -c node %.1f ms, ratio %.2f\n", run + 1, ours.back(),
                    theirs.back(), ratios.back());
        std::fflush(stdout);
        bed.state().clearCompletedExecutions();
    }
    const Measurements::Spread appMs = Measurements::spreadOf(ours);
    const Measurements::Spread shellMs = Measurements::spreadOf(theirs);
    const double allowedMs = goalFactor * shellMs.median + goalAllowanceMs;
    std::printf("first line: application median %.1f ms (%.1f-%.1f), shell median %.1f ms (%.1f-%.1f); allowed %.1f ms\n",
                appMs.median, appMs.low, appMs.high, shellMs.median, shellMs.low, shellMs.high, allowedMs);
    Measurements::printRatio("run_start", Measurements::spreadOf(ratios), "1.2x+20ms", appMs.median <= allowedMs,
                      u"app=%1ms shell=%2ms"_s.arg(appMs.median, 0, 'f', 1).arg(shellMs.median, 0, 'f', 1));
    return 0;
}
