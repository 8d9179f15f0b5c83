#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// The processes of the machine as Linux's /proc shows them, for finding everything that a run
// started. Empty on other systems.
namespace ProcessTable {

struct Entry {
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 group = 0;
    qint64 session = 0;
    char state = 0;
    quint64 startTime = 0; // since boot: with the id, it names one process for good

    // A dead process that nobody has reaped yet runs no code and holds nothing: it counts as gone.
    bool isAlive() const { return state != 'Z' && state != 'X'; }
    bool isSameProcess(const Entry &other) const { return pid == other.pid && startTime == other.startTime; }
};

std::vector<Entry> list();

// Whether the environment that the process was started with holds `entry` ("NAME=value").
// Children inherit it, whatever session or parent they end up with; a dead process has none.
bool environmentHolds(qint64 pid, const QByteArray &entry);

} // namespace ProcessTable
