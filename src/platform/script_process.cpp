#include "platform/script_process.h"

#include "platform/diagnostics.h"
#include "platform/process_exit_code.h"
#include "platform/process_line_reader.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <vector>
#else
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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

namespace {

// One process as /proc shows it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = 0;
    unsigned long long startTime = 0; // since boot: with the id, it names one process for good
};

// Every process of the system; empty where /proc does not exist.
std::vector<ProcessEntry> listProcesses()
{
    std::vector<ProcessEntry> entries;
#ifdef Q_OS_LINUX
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return entries;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        char text[1024];
        const ssize_t size = ::read(file, text, sizeof text - 1);
        ::close(file);
        if (size <= 0)
            continue;
        text[size] = '\0';
        // "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
        // stime cutime cstime priority nice threads itrealvalue starttime ...": the name may hold
        // blanks and brackets.
        const char *end = std::strrchr(text, ')');
        ProcessEntry process;
        process.pid = pid_t(std::atoi(entry->d_name));
        if (end
            && std::sscanf(end + 1,
                           " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                           &process.state, &process.parent, &process.group, &process.startTime)
                == 4)
            entries.push_back(process);
    }
    ::closedir(proc);
#endif
    return entries;
}

// Dead processes that nobody has reaped yet (orphans wait for the system's first process, which in
// some containers never reaps them) run no code and hold nothing: they count as gone.
bool isAlive(const ProcessEntry &process)
{
    return process.state != 'Z' && process.state != 'X';
}

} // namespace

// The processes of the script: its group, and every descendant seen while the script lived, even
// one that made a session of its own (a browser that its driver starts detached).
struct ScriptProcess::PlatformGroup {
    pid_t group = 0;
    std::vector<ProcessEntry> known;

    // Adds the script's group and its descendants as they are now. Only useful while the script
    // lives: once it has ended, its children belong to the system's first process.
    void remember()
    {
        const std::vector<ProcessEntry> all = listProcesses();
        std::vector<pid_t> parents;
        const auto add = [&](const ProcessEntry &process) {
            if (!isKnown(process))
                known.push_back(process);
            parents.push_back(process.pid);
        };
        for (const ProcessEntry &process : all) {
            if (isAlive(process) && (process.pid == group || process.group == group))
                add(process);
        }
        for (size_t next = 0; next < parents.size(); ++next) {
            for (const ProcessEntry &process : all) {
                const bool seen = std::find(parents.begin(), parents.end(), process.pid) != parents.end();
                if (process.parent == parents[next] && isAlive(process) && !seen)
                    add(process);
            }
        }
    }

    bool isKnown(const ProcessEntry &process) const
    {
        return std::any_of(known.begin(), known.end(), [&](const ProcessEntry &seen) {
            return seen.pid == process.pid && seen.startTime == process.startTime;
        });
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
        for (const ProcessEntry &process : listProcesses()) {
            if (isKnown(process) && process.pid != group && isAlive(process))
                ::kill(process.pid, signalNumber);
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
        const std::vector<ProcessEntry> all = listProcesses();
        return std::any_of(all.begin(), all.end(), [&](const ProcessEntry &process) {
            return isAlive(process) && (process.group == group || isKnown(process));
        });
#else
        return !groupGone;
#endif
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
    connect(m_process, &QProcess::finished, this, &ScriptProcess::onLeaderFinished);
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

void ScriptProcess::start()
{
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
    m_leaderEnded = true;
    m_limitTimer.stop();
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
    if (!m_leaderEnded)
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
    if (!m_leaderEnded)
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
    if (groupHasLiveMembers()) {
        if (m_groupKilled && m_sinceKill.hasExpired(groupEndWait.count())) {
            Diagnostics::line(QStringLiteral("El grupo de procesos %1 sigue vivo tras terminarlo").arg(m_processId));
        } else {
            if (!m_groupPoll.isActive())
                m_groupPoll.start();
            return;
        }
    }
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
