// Ten execution tabs in the window, each running a Node.js script that prints 100,000 lines of
// 80 characters as fast as it can, with the last tab's terminal on screen. A probe timer ticks
// every 5 ms on the user-interface thread and records how late each tick comes.
//
//   bench_console_window [lines=100000]
//
// Checks that every line is in its execution's log, in order, that the visible terminal holds the
// whole log and shows its end, and measures the heap that the ten logs hold against the bytes of
// the lines. Prints
//   BENCH console_window value=<longest UI stall in ms> goal=50 met|missed ...

#include "execution_test_bed.h"
#include "screens/execution_screen.h"
#include "ui/theme.h"
#include "widgets/execution_tab_content.h"
#include "widgets/terminal_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int tabCount = 10;
constexpr int probeMs = 5;
constexpr double goalMs = 50;

const QByteArray burstScript = R"(const count = Number(process.env.BENCH_LINES || 100000);
const filler = 'x'.repeat(71);
for (let i = 0; i < count; i++) console.log(String(i).padStart(8, '0') + ' ' + filler);
)";

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Ticks every few milliseconds and keeps the lateness of each tick.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(probeMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double late = m_clock.nsecsElapsed() / 1e6 - probeMs;
            m_clock.restart();
            m_lateness.push_back(std::max(late, 0.0));
            if (late > goalMs)
                m_stalls.push_back({m_since.elapsed(), late});
        });
        m_clock.start();
        m_since.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    void printLongestStalls(int count) const
    {
        std::vector<std::pair<qint64, double>> stalls = m_stalls;
        std::sort(stalls.begin(), stalls.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        for (int i = 0; i < std::min<int>(count, int(stalls.size())); ++i)
            std::printf("  stall of %.0f ms ending %lld ms after the start\n", stalls[size_t(i)].second, stalls[size_t(i)].first);
    }
    double worst() const { return m_lateness.empty() ? 0 : *std::max_element(m_lateness.begin(), m_lateness.end()); }
    double percentile(double p) const
    {
        if (m_lateness.empty())
            return 0;
        std::vector<double> sorted = m_lateness;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(p * double(sorted.size() - 1))];
    }
    int over(double ms) const { return int(std::count_if(m_lateness.begin(), m_lateness.end(), [ms](double v) { return v > ms; })); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    std::vector<std::pair<qint64, double>> m_stalls; // when (ms after the start) and how long
    std::vector<double> m_lateness;
};

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every line of the script's output is in the log, once and in order.
bool logHoldsEveryLine(const QStringList &logs, int lines)
{
    static const QRegularExpression numbered(uR"(^\[\d\d:\d\d:\d\d\] (\d{8}) x{71}$)"_s);
    int expected = 0;
    for (const QString &line : logs) {
        const QRegularExpressionMatch match = numbered.match(line);
        if (!match.hasMatch())
            continue;
        if (match.captured(1).toInt() != expected)
            return false;
        ++expected;
    }
    return expected == lines;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    Theme::apply(app);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    qputenv("BENCH_LINES", QByteArray::number(lines));

    ExecutionTestBed bed;
    QStringList ids;
    for (int i = 0; i < tabCount; ++i) {
        const QString name = u"boletoRafaga%1"_s.arg(i);
        bed.workspace().writeCompiledScript(name, burstScript);
        bed.workspace().writeScriptSource(name, "console.log('x');\n");
        ids.append(bed.addExecution(name));
    }

    auto window = std::make_unique<QWidget>();
    auto *screen = new ExecutionScreen(bed.state(), window.get());
    window->resize(1440, 900);
    screen->resize(1440, 900);
    window->show();
    if (!waitUntil([&] { return screen->tabBar() && screen->tabBar()->count() == tabCount; }, 10000))
        qFatal("the tabs did not appear");

    // Starting the runs means showing each tab once; the last one stays on screen. Making a tab's
    // content is timed on its own: it is not part of feeding the consoles.
    QElapsedTimer wall;
    wall.start();
    double worstSwitchMs = 0;
    for (int i = 0; i < tabCount; ++i) {
        QElapsedTimer switching;
        switching.start();
        screen->tabBar()->setCurrentIndex(i);
        worstSwitchMs = std::max(worstSwitchMs, double(switching.nsecsElapsed()) / 1e6);
        ExecutionTabContent *tab = screen->currentContent();
        if (!waitUntil([&] { return !tab->isLoadingScripts() && tab->selectedScript(); }, 10000))
            qFatal("the scripts did not load");
        tab->findChild<QPushButton *>(u"runButton"_s)->click();
    }
    const double setupMs = wall.elapsed();
    StallProbe probe;
    if (argc > 2 && QByteArray(argv[2]) == "hidden")
        window->hide(); // comparison: the same runs without a window to draw
    const auto allEnded = [&] {
        return std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
            return bed.state().getExecution(id)->status() != ExecutionStatus::running;
        });
    };
    if (!waitUntil(allEnded, 600000))
        qFatal("the runs did not end");
    probe.stop(); // what follows is the benchmark's own checking
    const double runMs = wall.elapsed();

    // The visible terminal catches up with its log within a few frames and shows its end.
    ExecutionTabContent *visible = screen->currentContent();
    const QStringList &visibleLog = bed.state().getExecution(visible->executionId())->logs();
    auto *terminal = visible->findChild<TerminalView *>();
    waitUntil([&] { return terminal->shownLineCount() == visibleLog.size(); }, 30000);
    QCoreApplication::processEvents();
    const bool terminalComplete = terminal->shownLineCount() == visibleLog.size()
        && terminal->console()->blockCount() == visibleLog.size() && terminal->isAtEnd();

    bool everyLine = true;
    qint64 lineBytes = 0;
    qint64 stampedBytes = 0;
    for (const QString &id : ids) {
        const ExecutionInstance *execution = bed.state().getExecution(id);
        everyLine = everyLine && execution->status() == ExecutionStatus::completed
            && logHoldsEveryLine(execution->logs(), lines);
        for (const QString &line : execution->logs())
            stampedBytes += line.toUtf8().size() + 1;
    }
    lineBytes = qint64(tabCount) * lines * 81; // 80 characters and the line feed

    // The logs' heap: what leaving the screen and closing the executions gives back.
    window.reset();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const size_t withLogs = heapInUse();
    bed.state().clearCompletedExecutions();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const size_t withoutLogs = heapInUse();
    const double logBytes = double(withLogs) - double(withoutLogs);
    const double memoryRatio = logBytes / double(lineBytes);

    std::printf("runs: %d x %d lines in %.0f ms (all started within %.0f ms; longest tab switch %.0f ms)\n", tabCount,
                lines, runMs, setupMs, worstSwitchMs);
    std::printf("probe lateness: worst %.1f ms, p99 %.1f ms, p50 %.1f ms, ticks over 50 ms: %d\n", probe.worst(),
                probe.percentile(0.99), probe.percentile(0.5), probe.over(goalMs));
    probe.printLongestStalls(5);
    std::printf("every line in its log: %s; visible terminal complete and at its end: %s\n", everyLine ? "yes" : "NO",
                terminalComplete ? "yes" : "NO");
    std::printf("log heap %.1f MB for %.1f MB of lines (%.1f MB stamped): %.2fx the lines, %.2fx stamped (goal 3x)\n",
                logBytes / 1048576.0, lineBytes / 1048576.0, stampedBytes / 1048576.0, memoryRatio,
                logBytes / double(stampedBytes));
    const bool met = probe.worst() <= goalMs && everyLine && terminalComplete && memoryRatio <= 3.0;
    std::printf("BENCH console_window value=%.1f goal=%.0f %s memory_ratio=%.2f lines_complete=%s\n", probe.worst(),
                goalMs, met ? "met" : "missed", memoryRatio, everyLine && terminalComplete ? "yes" : "no");
    return 0;
}
