#pragma once

#include "platform/command_lines.h"
#include "platform/errors.h"

#include <QMap>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

struct ProcessResult {
    int exitCode = 0; // as ProcessExitCode::reported gives it: a signal's number negated
    QString standardOutput;
    QString standardError;
};

// What to run and how. Direct starts use the application's folder and environment; line starts
// name a working folder, extra variables, the error flag and a time limit.
struct ProcessRequest {
    CommandLine command;
    QString workingDirectory;                  // empty: the application's current folder
    QMap<QString, QString> extraEnvironment;   // added to (or replacing in) the inherited environment
    bool throwOnError = false;                 // a non-zero exit code raises ProcessExitError
    std::optional<std::chrono::milliseconds> timeLimit; // the process is killed when it passes
};

// The program could not be started (not found, not executable).
class ProcessStartError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The process ran past its time limit and was killed.
class ProcessTimeoutError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The command was ended, or never started, because the program is being interrupted.
class ProcessInterruptedError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The process ended with a non-zero exit code while the error flag was on.
class ProcessExitError : public PlatformError {
public:
    ProcessExitError(const QString &text, ProcessResult result);
    const ProcessResult &result() const { return m_result; }

private:
    ProcessResult m_result;
};

// Runs outside programs to their end and hands back exit code and output texts, decoded in the
// system's code page. Every run ends in exactly one way: a result, or one of the errors above.
// On POSIX each command runs in a process group of its own, and a command that is ended (time
// limit, interruption) ends with everything it started (git's transport helpers, for one).
namespace ProcessRunner {
[[nodiscard]] QCoro::Task<ProcessResult> run(ProcessRequest request);
// Program and arguments, no shell, the application's folder and environment.
[[nodiscard]] QCoro::Task<ProcessResult> runDirect(CommandLine command);
// One text line split by Windows rules, the first word being the program, found on PATH.
[[nodiscard]] QCoro::Task<ProcessResult> runLine(QString line, QString workingDirectory,
                                   QMap<QString, QString> extraEnvironment = {}, bool throwOnError = false,
                                   std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
// Starts the program on its own; it outlives the application. False when it cannot start.
bool startDetached(const CommandLine &command, const QString &workingDirectory = {});
// The program is ending on a signal (an interrupted command line): every command that runs is
// ended now, with all it started, and raises ProcessInterruptedError; so does every later one,
// without starting.
void interruptAll();
} // namespace ProcessRunner
