#pragma once

// The application object of the widget benchmarks: it times every event the user-interface
// thread handles (processor time, so other processes holding the cores do not count) and prints
// the costliest kinds of event, by receiver and event type. A stall's own work then has a name:
// a pipe read of a run, a timer of the terminal, a paint of the window.

#include "measurements.h"

#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace Measurements {

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    void startTiming()
    {
        m_costs.clear();
        m_longEvents.clear();
        m_since.start();
        m_timing = true;
    }
    void stopTiming() { m_timing = false; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        // An event sent from within another counts as part of it; paints are also counted on their
        // own, to tell which widget's drawing a window's update spends its time on.
        if (!m_timing || (m_depth > 0 && event->type() != QEvent::Paint)) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        // Named before delivery: the receiver may be gone after it.
        const Kind kind{receiver->metaObject()->className(), receiver->objectName(),
                        receiver->parent() ? receiver->parent()->metaObject()->className() : "", int(event->type())};
        const double before = threadCpuMs();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        Cost &cost = m_costs[kind];
        const double spent = threadCpuMs() - before;
        ++cost.count;
        cost.totalMs += spent;
        const double endedAtMs = millisecondsOf(m_since);
        if (spent > cost.longestMs) {
            cost.longestMs = spent;
            cost.longestEndedAtMs = endedAtMs;
        }
        if (spent >= longEventMs)
            m_longEvents.push_back({endedAtMs, spent, kind});
        return handled;
    }

    // The kinds of event with the longest single delivery, longest first.
    void printCostliest(int count) const
    {
        std::vector<std::pair<Kind, Cost>> costs(m_costs.begin(), m_costs.end());
        std::sort(costs.begin(), costs.end(), [](const auto &a, const auto &b) { return a.second.longestMs > b.second.longestMs; });
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        for (int i = 0; i < std::min<int>(count, int(costs.size())); ++i) {
            const auto &[kind, cost] = costs[size_t(i)];
            const char *typeName = types.valueToKey(kind.eventType);
            std::printf("  event %s to %s (in %s): longest %.1f ms (ending %.0f ms after the start), %d times, %.0f ms in all\n",
                        typeName ? typeName : std::to_string(kind.eventType).c_str(), kind.receiver().c_str(),
                        *kind.parentClass ? kind.parentClass : "-", cost.longestMs, cost.longestEndedAtMs, cost.count,
                        cost.totalMs);
        }
    }

    // The events of at least longEventMs that ended within the gap ending at `endMs`: what the
    // thread's work in it was made of.
    void printEventsInGap(double endMs, double gapMs) const
    {
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        std::printf("  in the busiest gap (%.0f ms ending %.0f ms after the start):\n", gapMs, endMs);
        for (const LongEvent &event : m_longEvents) {
            if (event.endedAtMs <= endMs - gapMs - 1 || event.endedAtMs > endMs + 1)
                continue;
            const char *typeName = types.valueToKey(event.kind.eventType);
            std::printf("    %.1f ms: %s to %s (in %s), ending at %.0f ms\n", event.costMs,
                        typeName ? typeName : std::to_string(event.kind.eventType).c_str(), event.kind.receiver().c_str(),
                        *event.kind.parentClass ? event.kind.parentClass : "-", event.endedAtMs);
        }
    }

private:
    static constexpr double longEventMs = 0.5;

    // The receiver by its class and, where it has one, its name: the parentless timers of the
    // terminal, the log and the refreshes are told apart by it. Nothing is allocated per event
    // (the names are the meta-objects', which live as long as the program, and a shared QString).
    struct Kind {
        const char *receiverClass;
        QString receiverName;
        const char *parentClass;
        int eventType;
        bool operator<(const Kind &other) const
        {
            return std::tie(receiverClass, receiverName, parentClass, eventType)
                < std::tie(other.receiverClass, other.receiverName, other.parentClass, other.eventType);
        }
        std::string receiver() const
        {
            return receiverName.isEmpty() ? std::string(receiverClass) : std::string(receiverClass) + " " + receiverName.toStdString();
        }
    };
    struct Cost {
        int count = 0;
        double totalMs = 0;
        double longestMs = 0;
        double longestEndedAtMs = 0;
    };

    struct LongEvent {
        double endedAtMs;
        double costMs;
        Kind kind;
    };

    QElapsedTimer m_since;
    std::vector<LongEvent> m_longEvents;
    bool m_timing = false;
    int m_depth = 0;
    std::map<Kind, Cost> m_costs;
};

} // namespace Measurements
