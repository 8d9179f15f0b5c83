#pragma once

#include <QtGlobal>

// On Linux the program becomes the subreaper of the processes that its scripts start: a process
// whose parent ends is handed to the program instead of the system's first process, so that a
// run can still find and end what it left behind (see ScriptProcess). The program must then also
// reap what it adopts once it has died; only processes known to be adopted are reaped, never a
// child that a QProcess waits for (Qt reaps those). Elsewhere every call does nothing.
namespace AdoptedProcesses {

// Once for the life of the program; the first script's start asks for it.
void becomeSubreaper();
bool isSubreaper();

// Reaps a dead process that the program adopted (the caller knows it is no QProcess's child);
// false when it could not be reaped (yet).
bool reap(qint64 pid);
// Reaps the dead processes of a process group (an outside command that was ended with its whole
// group) that came to the program when their parents died. The group's leader is Qt's to reap.
void reapGroup(qint64 group);
// A program started detached (a file manager, the updater) is adopted as soon as its short-lived
// parent ends: it is reaped when it ends.
void reapWhenEnded(qint64 pid);

} // namespace AdoptedProcesses
