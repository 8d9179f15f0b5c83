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

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace Measurements {

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    void startTiming()
    {
        m_costs.clear();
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
        const Kind kind{receiver->metaObject()->className(),
                        receiver->parent() ? receiver->parent()->metaObject()->className() : "", int(event->type())};
        const double before = threadCpuMs();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        Cost &cost = m_costs[kind];
        const double spent = threadCpuMs() - before;
        ++cost.count;
        cost.totalMs += spent;
        if (spent > cost.longestMs) {
            cost.longestMs = spent;
            cost.longestEndedAtMs = millisecondsOf(m_since);
        }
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
                        typeName ? typeName : std::to_string(kind.eventType).c_str(), kind.receiverClass,
                        *kind.parentClass ? kind.parentClass : "-", cost.longestMs, cost.longestEndedAtMs, cost.count,
                        cost.totalMs);
        }
    }

private:
    struct Kind {
        const char *receiverClass; // the meta-objects' names live as long as the program
        const char *parentClass;
        int eventType;
        bool operator<(const Kind &other) const
        {
            return std::tie(receiverClass, parentClass, eventType) < std::tie(other.receiverClass, other.parentClass, other.eventType);
        }
    };
    struct Cost {
        int count = 0;
        double totalMs = 0;
        double longestMs = 0;
        double longestEndedAtMs = 0;
    };

    QElapsedTimer m_since;
    bool m_timing = false;
    int m_depth = 0;
    std::map<Kind, Cost> m_costs;
};

} // namespace Measurements
