#include "platform/adopted_processes.h"

#include "platform/process_table.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
bool s_subreaper = false;
} // namespace

void AdoptedProcesses::becomeSubreaper()
{
#ifdef Q_OS_LINUX
    if (!s_subreaper)
        s_subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
#endif
}

bool AdoptedProcesses::isSubreaper()
{
    return s_subreaper;
}

bool AdoptedProcesses::reap(qint64 pid)
{
#ifdef Q_OS_LINUX
    return s_subreaper && pid > 0 && ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid);
#else
    Q_UNUSED(pid);
    return false;
#endif
}

void AdoptedProcesses::reapGroup(qint64 group)
{
#ifdef Q_OS_LINUX
    if (!s_subreaper || group <= 0)
        return;
    const qint64 self = ::getpid();
    for (const ProcessTable::Entry &process : ProcessTable::list()) {
        if (process.parent == self && process.group == group && process.pid != group && !process.isAlive())
            reap(process.pid);
    }
#else
    Q_UNUSED(group);
#endif
}

void AdoptedProcesses::reapWhenEnded(qint64 pid)
{
#ifdef Q_OS_LINUX
    if (!s_subreaper || pid <= 0 || !QCoreApplication::instance())
        return;
    // A process descriptor names this one process however its id is reused later.
    const int descriptor = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (descriptor < 0)
        return;
    // Owned by the application: the watch lasts until the process ends or the program does.
    auto *watch = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(watch, &QSocketNotifier::activated, watch, [watch, descriptor] {
        siginfo_t info{};
        // Not the program's child (its parent still lives): nothing to reap, ECHILD.
        ::waitid(P_PIDFD, id_t(descriptor), &info, WEXITED | WNOHANG);
        watch->setEnabled(false);
        ::close(descriptor);
        watch->deleteLater();
    });
#else
    Q_UNUSED(pid);
#endif
}
