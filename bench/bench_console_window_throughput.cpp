// Ten execution tabs in the window, each running a Node.js script that prints 200,000 lines of 80
// characters as fast as it can, with the last tab's terminal on screen following its run, against
// the same ten Node.js processes started together with their output going to the null device, in
// the same run, alternately. Measured from the first start to the last end: what the window costs
// ten runs that flood their consoles.
//
//   bench_console_window_throughput [lines=200000] [repetitions=5]
//
// Checks that every run completed with every line in its log. Prints
//   BENCH console_window_throughput ratio=<median> goal=1.15 met|missed ...

#include "execution_test_bed.h"
#include "measurements.h"
#include "platform/large_buffers.h"
#include "screens/execution_screen.h"
#include "ui/theme.h"
#include "providers/run_controller.h"
#include "widgets/execution_tab_content.h"
#include "widgets/terminal_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int tabCount = 10;
constexpr double goal = 1.15;

const QByteArray burstScript = R"(const count = Number(process.env.BENCH_LINES || 200000);
const filler = 'x'.repeat(71);
for (let i = 0; i < count; i++) console.log(String(i).padStart(8, '0') + ' ' + filler);
)";

using Measurements::waitUntil;

// The ten runs through the window; answers the milliseconds from the first start to the last end.
double timeWindow(int lines, bool &complete)
{
    ExecutionTestBed bed;
    QStringList ids;
    for (int i = 0; i < tabCount; ++i) {
        const QString name = u"boletoRafaga%1"_s.arg(i);
        bed.workspace().writeCompiledScript(name, burstScript);
        bed.workspace().writeScriptSource(name, "console.log('x');\n"); // the catalogue lists sources
        ids.append(bed.addExecution(name));
    }
    auto window = std::make_unique<QWidget>();
    auto *screen = new ExecutionScreen(bed.state(), window.get());
    window->resize(1440, 900);
    screen->resize(1440, 900);
    window->show();
    if (!waitUntil([&] { return screen->tabBar() && screen->tabBar()->count() == tabCount; }, 10000))
        qFatal("the tabs did not appear");
    // Every tab is shown once so that its script is chosen; the last one stays on screen. A tab
    // that is not shown keeps no widgets, so the runs are then started together as the run button
    // starts one, through the run controller.
    std::vector<AvailableScript> scripts;
    for (int i = 0; i < tabCount; ++i) {
        screen->tabBar()->setCurrentIndex(i);
        ExecutionTabContent *tab = screen->currentContent();
        if (!waitUntil([&] { return !tab->isLoadingScripts() && tab->selectedScript(); }, 10000))
            qFatal("the scripts did not load");
        scripts.push_back(*tab->selectedScript());
    }
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < tabCount; ++i) {
        if (!bed.state().runController().start(ids.at(i), scripts[size_t(i)]).run)
            qFatal("a run was refused");
    }
    const auto allEnded = [&] {
        return std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
            const ExecutionStatus status = bed.state().getExecution(id)->status();
            return status != ExecutionStatus::running && status != ExecutionStatus::idle;
        });
    };
    if (!waitUntil(allEnded, 600000))
        qFatal("the runs did not end");
    const double ms = Measurements::millisecondsOf(wall);

    complete = true;
    for (const QString &id : ids) {
        const ExecutionInstance *execution = bed.state().getExecution(id);
        // The header and end block come with the script's lines.
        const bool whole = execution->status() == ExecutionStatus::completed && execution->log().size() >= lines;
        if (!whole)
            std::printf("  %s ended %s with %lld console lines: %s\n", qPrintable(id),
                        qPrintable(executionStatusName(execution->status())), qlonglong(execution->log().size()),
                        qPrintable(execution->log().size() ? execution->log().line(execution->log().size() - 1) : QString()));
        complete = complete && whole;
    }
    return ms;
}

// The same ten scripts started together by hand, writing to the null device.
double timeBare(const QString &node, const QString &scriptPath)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < tabCount; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(node, {scriptPath});
        processes.push_back(std::move(process));
    }
    for (auto &process : processes) {
        if (!process->waitForFinished(600000) || process->exitCode() != 0)
            qFatal("a bare run failed");
    }
    return Measurements::millisecondsOf(wall);
}

} // namespace

int main(int argc, char **argv)
{
    Measurements::drawOffscreenUnlessChosen();
    LargeBuffers::mapEachLargeBlock(); // as the application does
    QApplication app(argc, argv);
    Theme::apply(app);
    const int lines = Measurements::countArgument(argc, argv, 1, 200000);
    const int repetitions = Measurements::countArgument(argc, argv, 2, 5);
    qputenv("BENCH_LINES", QByteArray::number(lines));

    const QString node = QStandardPaths::findExecutable(u"node"_s);
    if (node.isEmpty())
        qFatal("node is not on the PATH");
    QTemporaryDir scriptFolder;
    const QString scriptPath = scriptFolder.filePath(u"rafaga.js"_s);
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly) || script.write(burstScript) != burstScript.size())
        qFatal("cannot write the bare script");
    script.close();

    std::vector<double> ratios;
    bool everyRunComplete = true;
    for (int run = 0; run < repetitions; ++run) {
        bool complete = false;
        const double bareMs = timeBare(node, scriptPath);
        const double windowMs = timeWindow(lines, complete);
        everyRunComplete = everyRunComplete && complete;
        ratios.push_back(windowMs / bareMs);
        std::printf("repetition %d: window %.0f ms, bare %.0f ms, ratio %.2f, complete: %s\n", run + 1, windowMs,
                    bareMs, windowMs / bareMs, complete ? "yes" : "NO");
        std::fflush(stdout);
    }
    const Measurements::Spread ratio = Measurements::spreadOf(ratios);
    Measurements::printRatio("console_window_throughput", ratio, "1.15", ratio.median <= goal && everyRunComplete,
                             u"lines_complete=%1"_s.arg(everyRunComplete ? u"yes"_s : u"no"_s));
    return 0;
}
