#include "platform/script_process.h"

#include "platform/adopted_processes.h"
#include "platform/diagnostics.h"
#include "platform/process_exit_code.h"
#include "platform/process_line_reader.h"
#include "platform/process_table.h"
#include "platform/turn_queue.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <vector>
#else
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
constexpr std::chrono::milliseconds groupPollPeriod{10};
} // namespace

#ifdef Q_OS_WIN

// The Job Object that holds the script and everything it starts. The script is placed in it as it
// is created (a process attribute), so not even its first child can escape; closing the handle
// kills whatever is left.
struct ScriptProcess::PlatformGroup {
    HANDLE job = nullptr;
    std::vector<char> attributeBuffer;
    STARTUPINFOEXW startupInfo{};
    bool assignedAtCreation = false;

    PlatformGroup()
    {
        job = CreateJobObjectW(nullptr, nullptr);
        if (!job)
            return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    ~PlatformGroup()
    {
        releaseAttributes();
        if (job)
            CloseHandle(job); // kills what is still in the job
    }

    // Called by QProcess just before CreateProcess.
    void prepareCreation(QProcess::CreateProcessArguments *arguments)
    {
        arguments->flags |= BELOW_NORMAL_PRIORITY_CLASS;
        if (!job)
            return;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeBuffer.assign(size, 0);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            attributeBuffer.clear();
            return;
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr, nullptr)) {
            releaseAttributes();
            return;
        }
        startupInfo = {};
        startupInfo.StartupInfo = *arguments->startupInfo;
        startupInfo.StartupInfo.cb = sizeof startupInfo;
        startupInfo.lpAttributeList = list;
        arguments->startupInfo = &startupInfo.StartupInfo;
        arguments->flags |= EXTENDED_STARTUPINFO_PRESENT;
        assignedAtCreation = true;
    }

    // Systems without the creation attribute: the script joins the job right after its start.
    void joinAfterStart(qint64 processId)
    {
        releaseAttributes();
        if (!job || assignedAtCreation || processId <= 0)
            return;
        HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(processId));
        if (!process)
            return;
        AssignProcessToJobObject(job, process);
        CloseHandle(process);
    }

    void releaseAttributes()
    {
        if (attributeBuffer.empty())
            return;
        DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data()));
        attributeBuffer.clear();
    }

    void kill()
    {
        if (job)
            TerminateJobObject(job, 1);
    }

    bool hasLiveMembers() const
    {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!job
            || !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                          nullptr))
            return false;
        return accounting.ActiveProcesses > 0;
    }
};

#else

// The processes of the run: the script's group; every descendant seen, even one that made a
// session of its own (a browser that its driver starts detached); and, on Linux, every process
// that the program adopted from the run (a detached child whose parent has ended is handed to the
// program, its subreaper), told apart by the marker that the run's environment carries and every
// child inherits.
struct ScriptProcess::PlatformGroup {
    pid_t group = 0;
    QByteArray marker; // "NAME=value" in the script's environment
    std::vector<ProcessTable::Entry> known;

    // Adds the script's group, what the program adopted from the run, and their descendants as
    // they are now.
    void remember()
    {
        const std::vector<ProcessTable::Entry> all = ProcessTable::list();
        const qint64 self = ::getpid();
        std::vector<qint64> parents;
        // A dead process is walked through too: while the other threads of a process that is
        // ending still run, its children stay with it, though its main thread shows it dead.
        const auto add = [&](const ProcessTable::Entry &process) {
            if (process.isAlive() && !isKnown(process))
                known.push_back(process);
            parents.push_back(process.pid);
        };
        for (const ProcessTable::Entry &process : all) {
            const bool inGroup = process.pid == group || process.group == group;
            const bool adopted = process.parent == self && process.pid != group && process.isAlive()
                && !marker.isEmpty() && ProcessTable::environmentHolds(process.pid, marker);
            if (inGroup || adopted)
                add(process);
        }
        for (size_t next = 0; next < parents.size(); ++next) {
            for (const ProcessTable::Entry &process : all) {
                const bool seen = std::find(parents.begin(), parents.end(), process.pid) != parents.end();
                if (process.parent == parents[next] && !seen)
                    add(process);
            }
        }
    }

    bool isKnown(const ProcessTable::Entry &process) const
    {
        return std::any_of(known.begin(), known.end(),
                           [&](const ProcessTable::Entry &seen) { return seen.isSameProcess(process); });
    }

    // Signals the group and every known process that is still the same process (its start time
    // tells a reused id apart). Right after the start the child may not have made its group yet;
    // while its own process has not been reaped, it is then signalled alone.
    void signal(int signalNumber, bool leaderReaped) const
    {
        if (group <= 0)
            return;
        if (::kill(-group, signalNumber) != 0 && errno == ESRCH && !leaderReaped)
            ::kill(group, signalNumber);
        if (known.empty())
            return;
        for (const ProcessTable::Entry &process : ProcessTable::list()) {
            if (isKnown(process) && process.pid != group && process.isAlive())
                ::kill(pid_t(process.pid), signalNumber);
        }
    }

    bool hasLiveMembers() const
    {
        if (group <= 0)
            return false;
        const bool groupGone = ::kill(-group, 0) != 0 && errno == ESRCH;
        if (groupGone && known.empty())
            return false;
#ifdef Q_OS_LINUX
        const std::vector<ProcessTable::Entry> all = ProcessTable::list();
        return std::any_of(all.begin(), all.end(), [&](const ProcessTable::Entry &process) {
            return process.isAlive() && (process.group == group || isKnown(process));
        });
#else
        return !groupGone;
#endif
    }

    // Reaps the dead processes that the program adopted from the run. The script's own process
    // is Qt's to reap; any other dead process of the run (known, or of its group or session,
    // which a dead process still shows) comes to the program. True while one is left: a process
    // whose other threads are still ending can be reaped only once they have, and its children
    // come to the program only then.
    bool reapAdopted() const
    {
        if (group <= 0 || !AdoptedProcesses::isSubreaper())
            return false;
        const qint64 self = ::getpid();
        bool left = false;
        for (const ProcessTable::Entry &process : ProcessTable::list()) {
            const bool ofTheRun = isKnown(process) || process.group == group || process.session == group;
            if (process.pid == group || !ofTheRun || process.isAlive())
                continue;
            if (process.parent != self || !AdoptedProcesses::reap(process.pid))
                left = true;
        }
        return left;
    }
};

#endif

ScriptProcess::ScriptProcess(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_process(new QProcess(this)),
      m_group(std::make_unique<PlatformGroup>())
{
    m_process->setProgram(m_settings.command.program);
    m_process->setArguments(m_settings.command.arguments);
    if (!m_settings.workingDirectory.isEmpty())
        m_process->setWorkingDirectory(m_settings.workingDirectory);
#ifndef Q_OS_WIN
    // Every process of the run inherits the marker, whatever session or parent it ends up with.
    const QString marker = QStringLiteral("%1-%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(qulonglong(QRandomGenerator::system()->generate64()), 16, 16, QLatin1Char('0'));
    m_settings.environment.insert(runMarkerVariable(), marker);
    m_group->marker = (runMarkerVariable() + u'=' + marker).toLocal8Bit();
#endif
    m_process->setProcessEnvironment(m_settings.environment);
#ifdef Q_OS_WIN
    PlatformGroup *group = m_group.get();
    m_process->setCreateProcessArgumentsModifier(
        [group](QProcess::CreateProcessArguments *arguments) { group->prepareCreation(arguments); });
#else
    // Runs in the child between fork and exec: only async-signal-safe calls.
    m_process->setChildProcessModifier([] {
        ::setsid();
        [[maybe_unused]] const int niceness = ::nice(niceIncrement);
        // Where the kernel shares the processor between sessions before it looks at nice values
        // (Linux with automatic session groups), the new session is a group of its own at nice 0:
        // its group is lowered as well, or ten busy scripts would each weigh as much as the whole
        // program. Elsewhere the file does not exist.
        static_assert(niceIncrement >= 0 && niceIncrement <= 9);
        const int group = ::open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
        if (group >= 0) {
            const char value = char('0' + niceIncrement);
            [[maybe_unused]] const ssize_t written = ::write(group, &value, 1);
            ::close(group);
        }
    });
#endif

    // The reader hands over the last lines before anything else hears of the end.
    new ProcessLineReader(m_process, m_settings.onStandardOutputLines, m_settings.onStandardErrorLines);
    connect(m_process, &QProcess::finished, this, [this] {
        m_leaderEnded = true; // Qt has reaped it: its id is never signalled on its own again
        m_limitTimer.stop();
        // The rest (a look through the process table, then the run's end) waits for its turn:
        // runs that end together end one per turn of the event loop, the window answering between.
        TurnQueue::post(this, [this] { onLeaderFinished(); });
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || hasEnded())
            return;
        ProcessEnding ending;
        ending.kind = ProcessEnding::Kind::failedToStart;
        ending.errorText = QStringLiteral("ProcessException: %1\n  Command: %2")
                               .arg(m_process->errorString(), m_settings.command.toLine());
        finish(ending);
    });
    connect(m_process, &QProcess::started, this, [this] {
        setProcessId(m_process->processId());
#ifdef Q_OS_WIN
        m_group->joinAfterStart(m_processId);
#endif
    });

    m_limitTimer.setSingleShot(true);
    connect(&m_limitTimer, &QTimer::timeout, this, &ScriptProcess::onTimeLimit);
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, &ScriptProcess::killGroup);
    m_groupPoll.setInterval(groupPollPeriod);
    connect(&m_groupPoll, &QTimer::timeout, this, &ScriptProcess::tryFinish);
}

ScriptProcess::~ScriptProcess()
{
    endNow();
}

QString ScriptProcess::runMarkerVariable()
{
    return QStringLiteral("SENDALUZ_RUN_MARKER");
}

void ScriptProcess::start()
{
    // What the script leaves without a parent comes to the program, not to the system.
    AdoptedProcesses::becomeSubreaper();
    // No input is ever written: the script reads end-of-file instead of waiting for it (a pipe
    // left open would keep a script that reads its input waiting for ever).
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(QIODevice::ReadOnly);
    if (m_process->processId() > 0)
        setProcessId(m_process->processId());
    if (m_settings.timeLimit)
        m_limitTimer.start(*m_settings.timeLimit);
}

void ScriptProcess::setProcessId(qint64 processId)
{
    m_processId = processId;
#ifndef Q_OS_WIN
    m_group->group = pid_t(processId); // the script leads a session and a group of its own
#endif
}

void ScriptProcess::stop()
{
    if (hasEnded() || m_requestedEnd)
        return;
    m_requestedEnd = ProcessEnding::Kind::stopped;
    m_limitTimer.stop();
    askGroupToEnd();
    m_pauseTimer.start(m_settings.stopPause);
    tryFinish();
}

void ScriptProcess::endNow()
{
    if (hasEnded())
        return;
    m_ending = ProcessEnding{ProcessEnding::Kind::stopped, 0, {}};
    m_limitTimer.stop();
    m_pauseTimer.stop();
    m_groupPoll.stop();
    killGroup();
    // Nobody hears of this end, not even the line reader: its listeners may be going away too.
    m_process->disconnect();
    // QProcess's destructor would wait for the end anyway; after the kill it comes at once.
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(int(groupEndWait.count()));
}

void ScriptProcess::onTimeLimit()
{
    if (hasEnded() || m_requestedEnd)
        return;
    m_requestedEnd = ProcessEnding::Kind::timedOut;
    killGroup();
}

void ScriptProcess::onLeaderFinished()
{
#ifndef Q_OS_WIN
    m_group->remember(); // what the script left running, the detached children it orphaned too
#endif
    if (!m_requestedEnd && groupHasLiveMembers()) {
        // The script ended but left processes behind: they go the way a stop would send them.
        askGroupToEnd();
        m_pauseTimer.start(m_settings.stopPause);
    }
    tryFinish();
}

void ScriptProcess::askGroupToEnd()
{
#ifdef Q_OS_WIN
    // Windows has no polite signal for a console program; the pause ends with the job's kill.
    if (!m_leaderEnded)
        m_process->terminate();
#else
    m_group->remember();
    m_group->signal(SIGTERM, m_leaderEnded);
#endif
}

void ScriptProcess::killGroup()
{
    m_groupKilled = true;
    m_sinceKill.start();
#ifdef Q_OS_WIN
    m_group->kill();
#else
    m_group->remember();
    m_group->signal(SIGKILL, m_leaderEnded);
#endif
    tryFinish();
}

bool ScriptProcess::groupHasLiveMembers() const
{
    return m_group->hasLiveMembers();
}

void ScriptProcess::tryFinish()
{
    if (hasEnded() || !m_leaderEnded)
        return;
#ifndef Q_OS_WIN
    if (m_groupKilled) {
        // A process that a member started just before the kill is found and killed as well.
        m_group->remember();
        m_group->signal(SIGKILL, true);
    }
#endif
    if (groupHasLiveMembers()) {
        if (m_groupKilled && m_sinceKill.hasExpired(groupEndWait.count())) {
            Diagnostics::line(QStringLiteral("El grupo de procesos %1 sigue vivo tras terminarlo").arg(m_processId));
        } else {
            if (!m_groupPoll.isActive())
                m_groupPoll.start();
            return;
        }
    }
#ifndef Q_OS_WIN
    if (!m_sinceGroupGone.isValid())
        m_sinceGroupGone.start();
    if (m_group->reapAdopted() && !m_sinceGroupGone.hasExpired(groupEndWait.count())) {
        if (!m_groupPoll.isActive())
            m_groupPoll.start();
        return;
    }
#endif
    ProcessEnding ending;
    ending.exitCode = ProcessExitCode::reported(*m_process);
    if (m_requestedEnd)
        ending.kind = *m_requestedEnd;
    else
        ending.kind = m_process->exitStatus() == QProcess::NormalExit ? ProcessEnding::Kind::finished
                                                                      : ProcessEnding::Kind::crashed;
    finish(ending);
}

void ScriptProcess::finish(ProcessEnding ending)
{
    m_limitTimer.stop();
    m_pauseTimer.stop();
    m_groupPoll.stop();
    m_ending = ending;
    Q_EMIT done(ending);
}
