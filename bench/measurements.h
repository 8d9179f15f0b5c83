#pragma once

// What every benchmark shares: the median and spread of repeated measurements, the one BENCH
// line that scripts/run-benchmarks reads, a probe of the user-interface thread's lateness, and a
// wait that keeps the event loop turning.
//
// The BENCH line reads
//   BENCH <name> ratio=<median> goal=<goal> met|missed spread=<min>-<max> runs=<n> [more key=value]
// or value=<median><unit> for figures without a baseline.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace Measurements {

// Widget benchmarks draw offscreen unless the caller chose a platform; call before QApplication.
inline void drawOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The positive count given as the program's argument at `index`, or `fallback` without one.
inline int countArgument(int argc, char **argv, int index, int fallback)
{
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    int runs = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    spread.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    spread.low = values.front();
    spread.high = values.back();
    spread.runs = int(values.size());
    return spread;
}

// The line of a benchmark measured against a baseline: `ratio` is ours / baseline per run.
inline void printRatio(const char *name, const Spread &ratio, const char *goal, bool met, const QString &more = {})
{
    std::printf("BENCH %s ratio=%.2f goal=%s %s spread=%.2f-%.2f runs=%d%s%s\n", name, ratio.median, goal,
                met ? "met" : "missed", ratio.low, ratio.high, ratio.runs, more.isEmpty() ? "" : " ",
                qPrintable(more));
    std::fflush(stdout);
}

// The line of a figure without a baseline, in milliseconds.
inline void printValueMs(const char *name, const Spread &value, double goalMs, bool met, const QString &more = {})
{
    std::printf("BENCH %s value=%.1fms goal=%.0fms %s spread=%.1f-%.1fms runs=%d%s%s\n", name, value.median, goalMs,
                met ? "met" : "missed", value.low, value.high, value.runs, more.isEmpty() ? "" : " ",
                qPrintable(more));
    std::fflush(stdout);
}

// The processor time that the calling thread has used, in ms.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline double millisecondsOf(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Turns the event loop until the condition holds; false when the time runs out first. The loop
// sleeps until an event comes (a timer wakes it every few ms to look at the condition), so the
// wait itself takes no core from what is measured.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Ticks every 5 ms on the thread that creates it and records how late each tick comes: the
// longest lateness is the longest time the window could not answer. It also records how much
// processor time the thread itself used in each gap: a long gap in which the thread hardly ran
// means other processes held the cores (starvation), a long gap filled with the thread's own
// work means the window's code is at fault.
class StallProbe {
public:
    static constexpr int periodMs = 5;

    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(periodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_lateness.clear();
        m_busy.clear();
        m_stalls.clear();
        m_cpuAtTick = threadCpuMs();
        m_clock.start();
        m_since.start();
        m_timer.start();
    }
    void stop()
    {
        tick(); // the time since the last tick counts too
        m_timer.stop();
    }

    double worst() const { return m_lateness.empty() ? 0 : *std::max_element(m_lateness.begin(), m_lateness.end()); }
    // The most processor time the thread used within one gap beyond the period: the longest the
    // window's own work kept it from answering.
    double worstBusy() const { return m_busy.empty() ? 0 : *std::max_element(m_busy.begin(), m_busy.end()); }
    double percentile(double p) const
    {
        if (m_lateness.empty())
            return 0;
        std::vector<double> sorted = m_lateness;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(p * double(sorted.size() - 1))];
    }
    int over(double ms) const
    {
        return int(std::count_if(m_lateness.begin(), m_lateness.end(), [ms](double v) { return v > ms; }));
    }
    // The longest stalls over `thresholdMs`: when they ended, how long they were, and how much of
    // them the thread spent working.
    void printLongestStalls(int count, double thresholdMs) const
    {
        std::vector<Stall> stalls;
        for (const Stall &stall : m_stalls)
            if (stall.lateMs > thresholdMs)
                stalls.push_back(stall);
        std::sort(stalls.begin(), stalls.end(), [](const Stall &a, const Stall &b) { return a.lateMs > b.lateMs; });
        for (int i = 0; i < std::min<int>(count, int(stalls.size())); ++i)
            std::printf("  stall of %.0f ms ending %.0f ms after the start; the thread ran %.0f ms of it\n",
                        stalls[size_t(i)].lateMs, stalls[size_t(i)].endMs, stalls[size_t(i)].cpuMs);
    }

    // The gaps in which the thread itself worked longest: when they ended and for how long it ran.
    void printBusiestGaps(int count) const
    {
        std::vector<Stall> gaps = m_stalls;
        std::sort(gaps.begin(), gaps.end(), [](const Stall &a, const Stall &b) { return a.cpuMs > b.cpuMs; });
        for (int i = 0; i < std::min<int>(count, int(gaps.size())); ++i)
            std::printf("  the thread ran %.0f ms in a gap of %.0f ms ending %.0f ms after the start\n",
                        gaps[size_t(i)].cpuMs, gaps[size_t(i)].lateMs + periodMs, gaps[size_t(i)].endMs);
    }

    struct Stall {
        double endMs;
        double lateMs;
        double cpuMs;
    };
    // The gap in which the thread itself worked longest (all zero when none was recorded).
    Stall busiestGap() const
    {
        const auto busiest = std::max_element(m_stalls.begin(), m_stalls.end(),
                                              [](const Stall &a, const Stall &b) { return a.cpuMs < b.cpuMs; });
        return busiest == m_stalls.end() ? Stall{0, 0, 0} : *busiest;
    }

private:
    void tick()
    {
        const double late = std::max(millisecondsOf(m_clock) - periodMs, 0.0);
        m_clock.restart();
        const double cpu = threadCpuMs();
        const double used = cpu - m_cpuAtTick;
        m_cpuAtTick = cpu;
        m_lateness.push_back(late);
        m_busy.push_back(std::max(used - periodMs, 0.0));
        if (late > 10 || used > 10)
            m_stalls.push_back({millisecondsOf(m_since), late, used});
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    double m_cpuAtTick = 0;
    std::vector<double> m_lateness;
    std::vector<double> m_busy;
    std::vector<Stall> m_stalls;
};

} // namespace Measurements
