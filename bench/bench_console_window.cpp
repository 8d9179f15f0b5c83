// Ten execution tabs in the window, each running a Node.js script that prints 100,000 lines of
// 80 characters as fast as it can, with the last tab's terminal on screen. A probe timer ticks
// every 5 ms on the user-interface thread and records how late each tick comes.
//
//   bench_console_window [lines=100000] [repetitions=5] [feed=node|inside|hidden]
//
// Without a feed both node and inside are measured, each with its own BENCH line.
// feed=inside puts the same lines into the ten logs from a timer in this process, in slices as
// large as one pipe read cut by the runner's line splitter, instead of from Node.js: the stalls it
// shows are the window's own cost, with no child process competing for the cores. feed=hidden runs Node.js with the window hidden.
//
// Checks that every line is in its execution's log, in order, that the visible terminal holds the
// whole log and shows its end, and measures the heap that the ten logs hold against the bytes of
// the lines. Prints
//   BENCH console_window value=<longest UI stall in ms> goal=16 met|missed ... own_work=<ms>
// where own_work is the longest part of a stall that the window's thread spent working itself, and
//   BENCH console_window_own_work value=<that time in ms> goal=8 met|missed

#include "event_costs.h"
#include "execution_test_bed.h"
#include "measurements.h"
#include "platform/large_buffers.h"
#include "platform/line_splitter.h"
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
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int tabCount = 10;
constexpr double goalMs = 16; // one frame
constexpr double ownWorkGoalMs = 8;
constexpr double memoryGoal = 1.5;

const QByteArray burstScript = R"(const count = Number(process.env.BENCH_LINES || 100000);
const filler = 'x'.repeat(71);
for (let i = 0; i < count; i++) console.log(String(i).padStart(8, '0') + ' ' + filler);
)";

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

using Measurements::waitUntil;

// Every line of the script's output is in the log, once and in order.
bool logHoldsEveryLine(const ConsoleLog &log, int lines)
{
    static const QRegularExpression numbered(uR"(^\[\d\d:\d\d:\d\d\] (\d{8}) x{71}$)"_s);
    int expected = 0;
    for (qsizetype index = 0; index < log.size(); ++index) {
        const QRegularExpressionMatch match = numbered.match(log.line(index));
        if (!match.hasMatch())
            continue;
        if (match.captured(1).toInt() != expected)
            return false;
        ++expected;
    }
    return expected == lines;
}


struct Outcome {
    double worstStallMs = 0;
    double p99Ms = 0;
    double worstBusyMs = 0;
    double memoryRatio = 0;
    bool complete = false;
};

enum class Feed { node, inside, hidden };

// One pipe read's worth of 81-byte lines.
constexpr int linesPerSlice = 65536 / 81;

QString numberedLine(int number)
{
    static const QString filler(71, u'x');
    return u"%1 %2"_s.arg(number, 8, 10, QLatin1Char('0')).arg(filler);
}

// Adds the lines to the running executions from a timer, one pipe read's worth per execution and
// turn, as the runner does when Node.js writes them: the bytes of one read go through each
// execution's own line splitter, and the lines of the read into its log at once. Ends the executions when all lines are in.
class InsideFeeder {
public:
    InsideFeeder(AppStateProvider &state, QStringList ids, int lines)
        : m_state(state), m_ids(std::move(ids)), m_lines(lines)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { feedSlice(); });
        for (qsizetype i = 0; i < m_ids.size(); ++i)
            m_splitters.push_back(std::make_unique<LineSplitter>([this](const QString &line) { m_read.append(line); }));
    }
    void start()
    {
        for (const QString &id : m_ids) {
            m_state.clearExecutionLogs(id);
            m_state.markExecutionAsStarted(id);
        }
        m_timer.start();
    }

private:
    void feedSlice()
    {
        const int end = std::min(m_next + linesPerSlice, m_lines);
        QByteArray read; // what one pipe read brings
        for (int number = m_next; number < end; ++number)
            read += numberedLine(number).toUtf8() + '\n';
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            m_splitters[size_t(i)]->feed(read);
            m_state.addExecutionLogs(m_ids.at(i), std::exchange(m_read, {}));
        }
        m_next = end;
        if (m_next < m_lines)
            return;
        m_timer.stop();
        for (const QString &id : m_ids)
            m_state.markExecutionAsCompleted(id);
    }

    AppStateProvider &m_state;
    const QStringList m_ids;
    const int m_lines;
    int m_next = 0;
    std::vector<std::unique_ptr<LineSplitter>> m_splitters;
    QStringList m_read; // the lines of the read being handed over
    QTimer m_timer;
};

Outcome measureOnce(int lines, Feed feed)
{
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
        worstSwitchMs = std::max(worstSwitchMs, Measurements::millisecondsOf(switching));
        ExecutionTabContent *tab = screen->currentContent();
        if (!waitUntil([&] { return !tab->isLoadingScripts() && tab->selectedScript(); }, 10000))
            qFatal("the scripts did not load");
        if (feed != Feed::inside)
            tab->findChild<QPushButton *>(u"runButton"_s)->click();
    }
    const double setupMs = wall.elapsed();
    InsideFeeder feeder(bed.state(), ids, lines);
    Measurements::StallProbe probe;
    auto *app = static_cast<Measurements::TimedApplication *>(qApp);
    app->startTiming();
    probe.start();
    if (feed == Feed::inside)
        feeder.start();
    if (feed == Feed::hidden)
        window->hide(); // comparison: the same runs without a window to draw
    const auto allEnded = [&] {
        return std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
            const ExecutionStatus status = bed.state().getExecution(id)->status();
            return status != ExecutionStatus::running && status != ExecutionStatus::idle;
        });
    };
    if (!waitUntil(allEnded, 600000))
        qFatal("the runs did not end");
    probe.stop(); // what follows is the benchmark's own checking
    app->stopTiming();
    const double runMs = wall.elapsed();

    // The visible terminal catches up with its log within a few frames and shows its end.
    ExecutionTabContent *visible = screen->currentContent();
    const ConsoleLog &visibleLog = bed.state().getExecution(visible->executionId())->log();
    auto *terminal = visible->findChild<TerminalView *>();
    if (feed != Feed::hidden)
        waitUntil([&] { return terminal->shownLineCount() == visibleLog.size(); }, 30000);
    QCoreApplication::processEvents();
    const bool terminalComplete = feed == Feed::hidden
        || (terminal->shownLineCount() == visibleLog.size() && terminal->console()->blockCount() == visibleLog.size()
            && terminal->isAtEnd());

    bool everyLine = true;
    for (const QString &id : ids) {
        const ExecutionInstance *execution = bed.state().getExecution(id);
        everyLine = everyLine && execution->status() == ExecutionStatus::completed
            && logHoldsEveryLine(execution->log(), lines);
    }
    const qint64 lineBytes = qint64(tabCount) * lines * 81; // 80 characters and the line feed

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

    Outcome outcome;
    outcome.worstStallMs = probe.worst();
    outcome.p99Ms = probe.percentile(0.99);
    outcome.worstBusyMs = probe.worstBusy();
    outcome.memoryRatio = logBytes / double(lineBytes);
    outcome.complete = everyLine && terminalComplete;
    std::printf("runs: %d x %d lines in %.0f ms (all started within %.0f ms; longest tab switch %.0f ms); "
                "lateness worst %.1f ms (longest own work %.1f ms), p99 %.1f ms, p50 %.1f ms, %d ticks over 16 ms; logs %.2fx the lines; "
                "every line in its log: %s, visible terminal complete: %s\n",
                tabCount, lines, runMs, setupMs, worstSwitchMs, probe.worst(), probe.worstBusy(), probe.percentile(0.99),
                probe.percentile(0.5), probe.over(goalMs), outcome.memoryRatio, everyLine ? "yes" : "NO",
                terminalComplete ? "yes" : "NO");
    probe.printLongestStalls(3, goalMs);
    probe.printBusiestGaps(3);
    app->printCostliest(12);
    const Measurements::StallProbe::Stall busiest = probe.busiestGap();
    app->printEventsInGap(busiest.endMs, busiest.lateMs + Measurements::StallProbe::periodMs);
    std::fflush(stdout);
    return outcome;
}

// The runs of one feed, repeated, and their BENCH line.
void measureFeed(int lines, int repetitions, Feed feed)
{
    const char *feedName = feed == Feed::node ? "node" : feed == Feed::inside ? "inside" : "hidden";
    std::vector<double> stalls, busy, memory;
    bool complete = true;
    for (int run = 0; run < repetitions; ++run) {
        std::printf("repetition %d (%s): ", run + 1, feedName);
        const Outcome outcome = measureOnce(lines, feed);
        stalls.push_back(outcome.worstStallMs);
        busy.push_back(outcome.worstBusyMs);
        memory.push_back(outcome.memoryRatio);
        complete = complete && outcome.complete;
    }
    const Measurements::Spread stall = Measurements::spreadOf(stalls);
    const Measurements::Spread ownWork = Measurements::spreadOf(busy);
    const Measurements::Spread memoryRatio = Measurements::spreadOf(memory);
    const bool met = stall.median <= goalMs && memoryRatio.median <= memoryGoal && complete;
    const char *name = feed == Feed::node     ? "console_window"
                       : feed == Feed::inside ? "console_window_inside"
                                              : "console_window_hidden";
    Measurements::printValueMs(name, stall, goalMs, met,
                               u"own_work=%1ms memory_ratio=%2 memory_goal=%3 lines_complete=%4"_s
                                   .arg(ownWork.median, 0, 'f', 1)
                                   .arg(memoryRatio.median, 0, 'f', 2)
                                   .arg(memoryGoal)
                                   .arg(complete ? u"yes"_s : u"no"_s));
    // The window's own work within the longest stall: the part that is this program's, not the
    // other processes' that held the cores.
    const QByteArray ownWorkName = QByteArray(name) + "_own_work";
    Measurements::printValueMs(ownWorkName.constData(), ownWork, ownWorkGoalMs, ownWork.median <= ownWorkGoalMs);
}

} // namespace

// Without a feed argument both the Node.js runs (the benchmark) and the feed from inside (the
// window's own share of the stalls) are measured.
int main(int argc, char **argv)
{
    Measurements::drawOffscreenUnlessChosen();
    LargeBuffers::mapEachLargeBlock(); // as the application does
    Measurements::TimedApplication app(argc, argv);
    Theme::apply(app);
    const int lines = Measurements::countArgument(argc, argv, 1, 100000);
    const int repetitions = Measurements::countArgument(argc, argv, 2, 5);
    const QByteArray feedName = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    qputenv("BENCH_LINES", QByteArray::number(lines));

    if (feedName.isEmpty() || feedName == "node")
        measureFeed(lines, repetitions, Feed::node);
    if (feedName.isEmpty() || feedName == "inside")
        measureFeed(lines, repetitions, Feed::inside);
    if (feedName == "hidden")
        measureFeed(lines, repetitions, Feed::hidden);
    return 0;
}
