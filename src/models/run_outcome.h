#pragma once

#include <QString>

#include <optional>

// How one run of a script ended: the one answer that the runner gives for a run, from which the
// execution's status, the command line's exit code and its test report are all taken.
struct RunOutcome {
    enum class Kind {
        succeeded,     // the script ended with exit code 0
        failed,        // the script ended with another code (or a signal that nobody here sent)
        timedOut,      // the script ran past the time limit and was killed
        stopped,       // a stop was asked for and accepted
        couldNotStart, // the run failed before its script ran: workspace, compiler, folder, start
    };

    Kind kind = Kind::couldNotStart;
    std::optional<int> exitCode; // the script's exit code, where its process ended by itself or was stopped
    QString error;               // couldNotStart: the error's text
    // A run that failed (failed, timedOut, couldNotStart): why, as the failure-cause rules name it
    // once the run has ended; empty for the other outcomes and before the end.
    QString failureCause;

    static RunOutcome succeeded() { return {Kind::succeeded, 0, {}, {}}; }
    static RunOutcome failed(int exitCode) { return {Kind::failed, exitCode, {}, {}}; }
    static RunOutcome timedOut() { return {Kind::timedOut, std::nullopt, {}, {}}; }
    static RunOutcome stopped(std::optional<int> exitCode = std::nullopt) { return {Kind::stopped, exitCode, {}, {}}; }
    static RunOutcome couldNotStart(QString error) { return {Kind::couldNotStart, std::nullopt, std::move(error), {}}; }

    bool isFailure() const { return kind == Kind::failed || kind == Kind::timedOut || kind == Kind::couldNotStart; }

    // The error text that an execution ended this way carries; empty for a success or a stop.
    QString errorText() const
    {
        switch (kind) {
        case Kind::failed:
            return QStringLiteral("Ejecución terminó con errores (código: %1)").arg(exitCode.value_or(0));
        case Kind::timedOut:
            return QStringLiteral("Exception: Timeout de ejecución");
        case Kind::couldNotStart:
            return error;
        case Kind::succeeded:
        case Kind::stopped:
            break;
        }
        return {};
    }
};
