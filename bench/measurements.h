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

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace Measurements {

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

inline double millisecondsOf(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Turns the event loop until the condition holds; false when the time runs out first.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Ticks every 5 ms on the thread that creates it and records how late each tick comes: the
// longest lateness is the longest time the window could not answer.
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
        m_stalls.clear();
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
    // The longest stalls over `thresholdMs`: when they ended (ms after the start) and how long they were.
    void printLongestStalls(int count, double thresholdMs) const
    {
        std::vector<std::pair<double, double>> stalls;
        for (const auto &[at, late] : m_stalls)
            if (late > thresholdMs)
                stalls.push_back({at, late});
        std::sort(stalls.begin(), stalls.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        for (int i = 0; i < std::min<int>(count, int(stalls.size())); ++i)
            std::printf("  stall of %.0f ms ending %.0f ms after the start\n", stalls[size_t(i)].second,
                        stalls[size_t(i)].first);
    }

private:
    void tick()
    {
        const double late = std::max(millisecondsOf(m_clock) - periodMs, 0.0);
        m_clock.restart();
        m_lateness.push_back(late);
        if (late > 10)
            m_stalls.push_back({millisecondsOf(m_since), late});
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    std::vector<double> m_lateness;
    std::vector<std::pair<double, double>> m_stalls;
};

} // namespace Measurements
