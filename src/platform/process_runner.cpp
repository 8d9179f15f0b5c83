#include "platform/process_runner.h"

#include "platform/process_exit_code.h"
#include "platform/windows_command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <QCoroSignal>

#include <memory>

ProcessExitError::ProcessExitError(const QString &text, ProcessResult result)
    : PlatformError(text), m_result(std::move(result))
{
}

namespace {

QString decodeSystemText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::System);
    return decoder.decode(bytes);
}

QString describe(const CommandLine &command)
{
    return command.toLine();
}

} // namespace

QCoro::Task<ProcessResult> ProcessRunner::run(ProcessRequest request)
{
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

    // No input is ever written: the child reads end-of-file instead of waiting for a prompt (a
    // pipe left open would keep a child that reads its input waiting for ever).
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    while (process->state() == QProcess::Starting)
        co_await qCoro(process.get(), &QProcess::stateChanged);
    if (process->error() == QProcess::FailedToStart) {
        throw ProcessStartError(QStringLiteral("ProcessException: %1\n  Command: %2")
                                    .arg(process->errorString(), describe(request.command)));
    }

    if (process->state() != QProcess::NotRunning) {
        const auto limit = request.timeLimit.value_or(std::chrono::milliseconds(-1));
        const auto finished = co_await qCoro(process.get(), &QProcess::finished, limit);
        if (!finished) {
            // The limit passed first: the process would go on running, so it is killed here.
            process->kill();
            co_await qCoro(process.get(), &QProcess::finished, std::chrono::milliseconds(5000));
            throw ProcessTimeoutError(QStringLiteral("TimeoutException after %1 ms: %2")
                                          .arg(limit.count())
                                          .arg(describe(request.command)));
        }
    }

    ProcessResult result;
    result.exitCode = ProcessExitCode::reported(*process);
    result.standardOutput = decodeSystemText(process->readAllStandardOutput());
    result.standardError = decodeSystemText(process->readAllStandardError());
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
                                                  std::optional<std::chrono::milliseconds> timeLimit)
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
    co_return co_await run(std::move(request));
}

bool ProcessRunner::startDetached(const CommandLine &command, const QString &workingDirectory)
{
    return QProcess::startDetached(command.program, command.arguments, workingDirectory);
}
