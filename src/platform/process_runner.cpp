#include "platform/process_runner.h"

#include "platform/adopted_processes.h"
#include "platform/async_task.h"
#include "platform/process_exit_code.h"
#include "platform/windows_command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <QCoroSignal>

#include <chrono>
#include <memory>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

ProcessExitError::ProcessExitError(const QString &text, ProcessResult result)
    : PlatformError(text), m_result(std::move(result))
{
}

namespace {

QString describe(const CommandLine &command)
{
    return command.toLine();
}

// The commands that run now, for interruptAll; used on the event loop's thread only.
struct RunningCommands {
    QSet<QProcess *> processes;
    bool interrupted = false;
};

RunningCommands &runningCommands()
{
    static RunningCommands commands;
    return commands;
}

// Kills the command and everything in its process group.
void killCommand(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
#ifndef Q_OS_WIN
    const pid_t leader = pid_t(process.processId());
    // Right after the start the child may not have made its group yet.
    if (leader > 0 && ::kill(-leader, SIGKILL) != 0 && errno == ESRCH)
        ::kill(leader, SIGKILL);
#endif
    process.kill();
}

// Waits (at most a few seconds) for a killed command's end, its whole group's included: a killed
// member (git's helper that holds the connection) may still be exiting when the leader has gone.
// What the group left to the program is reaped.
[[nodiscard]] QCoro::Task<void> awaitKilledCommand(QProcess *process, qint64 group)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process, &QProcess::finished, 5s);
    AdoptedProcesses::reapGroup(group);
#ifndef Q_OS_WIN
    while (group > 0 && !(::kill(pid_t(-group), 0) != 0 && errno == ESRCH)
           && std::chrono::steady_clock::now() < deadline) {
        co_await AsyncTask::sleepFor(5ms);
        AdoptedProcesses::reapGroup(group);
    }
#endif
}

[[noreturn]] void raiseInterrupted(const CommandLine &command)
{
    throw ProcessInterruptedError(QStringLiteral("ProcessException: interrumpido\n  Command: %1").arg(describe(command)));
}

// Registers a started command for interruptAll while it runs.
class RunningCommand {
public:
    explicit RunningCommand(QProcess *process) : m_process(process) { runningCommands().processes.insert(process); }
    ~RunningCommand() { runningCommands().processes.remove(m_process); }
    RunningCommand(const RunningCommand &) = delete;
    RunningCommand &operator=(const RunningCommand &) = delete;

private:
    QProcess *m_process;
};

} // namespace

QCoro::Task<ProcessResult> ProcessRunner::run(ProcessRequest request)
{
    if (runningCommands().interrupted)
        raiseInterrupted(request.command);
    auto process = std::make_unique<QProcess>();
    process->setProgram(request.command.program);
    process->setArguments(request.command.arguments);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    if (!request.extraEnvironment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = request.extraEnvironment.cbegin(); it != request.extraEnvironment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
    }

#ifndef Q_OS_WIN
    // Runs in the child between fork and exec: a group of its own, which an ending takes whole.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif

    // No input is ever written: the child reads end-of-file instead of waiting for a prompt (a
    // pipe left open would keep a child that reads its input waiting for ever).
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    const RunningCommand running(process.get());
    const qint64 group = process->processId();
    while (process->state() == QProcess::Starting)
        co_await qCoro(process.get(), &QProcess::stateChanged);
    if (process->error() == QProcess::FailedToStart) {
        throw ProcessStartError(QStringLiteral("ProcessException: %1\n  Command: %2")
                                    .arg(process->errorString(), describe(request.command)));
    }

    if (process->state() != QProcess::NotRunning) {
        const auto limit = request.timeLimit.value_or(std::chrono::milliseconds(-1));
        const auto finished = co_await qCoro(process.get(), &QProcess::finished, limit);
        if (!finished && !runningCommands().interrupted) {
            // The limit passed first: the process would go on running, so it is killed here.
            killCommand(*process);
            co_await awaitKilledCommand(process.get(), group);
            throw ProcessTimeoutError(QStringLiteral("TimeoutException after %1 ms: %2")
                                          .arg(limit.count())
                                          .arg(describe(request.command)));
        }
    }
    if (runningCommands().interrupted) {
        co_await awaitKilledCommand(process.get(), group);
        raiseInterrupted(request.command);
    }

    ProcessResult result;
    result.exitCode = ProcessExitCode::reported(*process);
    result.standardOutput = decodeOutput(process->readAllStandardOutput(), request.outputEncoding);
    result.standardError = decodeOutput(process->readAllStandardError(), request.outputEncoding);
    if (request.throwOnError && result.exitCode != 0) {
        const QString text = QStringLiteral("ProcessException: %1 terminó con código %2\n%3")
                                 .arg(describe(request.command))
                                 .arg(result.exitCode)
                                 .arg(result.standardError.trimmed());
        throw ProcessExitError(text, std::move(result));
    }
    co_return result;
}

QCoro::Task<ProcessResult> ProcessRunner::runDirect(CommandLine command)
{
    ProcessRequest request;
    request.command = std::move(command);
    co_return co_await run(std::move(request));
}

QCoro::Task<ProcessResult> ProcessRunner::runLine(QString line, QString workingDirectory,
                                                  QMap<QString, QString> extraEnvironment, bool throwOnError,
                                                  std::optional<std::chrono::milliseconds> timeLimit,
                                                  OutputEncoding outputEncoding)
{
    QStringList words = WindowsCommandLine::split(line);
    if (words.isEmpty())
        throw ProcessStartError(QStringLiteral("ProcessException: línea de comando vacía"));
    ProcessRequest request;
    request.command.program = words.takeFirst();
    request.command.arguments = words;
    request.workingDirectory = std::move(workingDirectory);
    request.extraEnvironment = std::move(extraEnvironment);
    request.throwOnError = throwOnError;
    request.timeLimit = timeLimit;
    request.outputEncoding = outputEncoding;
    co_return co_await run(std::move(request));
}

QString ProcessRunner::decodeOutput(const QByteArray &bytes, OutputEncoding encoding)
{
#ifdef Q_OS_WIN
    if (encoding == OutputEncoding::consoleCodePage && !bytes.isEmpty()) {
        // The console the children share, or, for the desktop program that has none, the OEM code
        // page that console programs write in.
        UINT codePage = GetConsoleOutputCP();
        if (codePage == 0)
            codePage = GetOEMCP();
        const int length = MultiByteToWideChar(codePage, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
        QString text(length, Qt::Uninitialized);
        MultiByteToWideChar(codePage, 0, bytes.constData(), int(bytes.size()), reinterpret_cast<wchar_t *>(text.data()),
                            length);
        return text;
    }
#else
    Q_UNUSED(encoding);
#endif
    return QString::fromUtf8(bytes);
}

bool ProcessRunner::startDetached(const CommandLine &command, const QString &workingDirectory)
{
    qint64 processId = 0;
    if (!QProcess::startDetached(command.program, command.arguments, workingDirectory, &processId))
        return false;
    // Where the program adopts orphans, this one becomes its child as soon as it is started.
    AdoptedProcesses::reapWhenEnded(processId);
    return true;
}

void ProcessRunner::interruptAll()
{
    RunningCommands &commands = runningCommands();
    commands.interrupted = true;
    for (QProcess *process : std::as_const(commands.processes))
        killCommand(*process);
}
