#pragma once

#include "cli/cli_arguments.h"
#include "cli/script_shard.h"
#include "models/available_script.h"
#include "models/config_model.h"
#include "models/execution_instance.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppStateProvider;
struct ScriptExecutionRequest;

// `run SCRIPT... [--config FILE] [--jobs N] [--junit FILE] [--shard I/N]`: runs each script as its own execution
// of the application state, exactly as an execution tab does (started mark and empty log,
// temporary configuration, the runner with the state's log, screenshot and end operations), up to
// N at once. Prints every stamped console line, then one summary line per execution, and writes
// the JUnit report when asked. interrupt() stops every running script the way the stop button
// does and marks it cancelled; no further script starts.
class ScriptRunCommand {
public:
    struct Options {
        QStringList scripts;
        std::optional<QString> configFile;
        int jobs = 1;
        std::optional<QString> junitFile;
        // Only this slice of the scripts runs; with no script named, of every script there is.
        std::optional<ScriptShard> shard;
        // A script that fails runs again, up to this many more times, each attempt as an
        // execution of its own with its own evidence folder.
        int retries = 0;
    };

    static constexpr int maxJobs = 10;
    static constexpr int maxRetries = 10;
    // Raises UsageError on a missing script, a --jobs outside 1 to 10, a --shard that is not I/N,
    // or a JUnit report that could not be written.
    static Options parseOptions(const CliArguments &arguments);

    ScriptRunCommand(AppStateProvider &state, Options options);

    // The exit code: 0 when every script ran and ended with exit code 0 in one of its attempts.
    QCoro::Task<int> execute();
    void interrupt();
    // Asked before a run's end is recorded: true when Ctrl+C has arrived but interrupt() has not
    // been called yet.
    void setInterruptProbe(std::function<bool()> probe) { m_interruptProbe = std::move(probe); }

private:
    // A failed attempt of a script that was run again.
    struct FailedAttempt {
        ExecutionInstance record;
        std::optional<int> exitCode;
    };

    // One requested script and, once it ran, what became of its last attempt.
    struct Run {
        AvailableScript script;
        QString executionId;
        std::optional<ExecutionInstance> record; // taken when the run is over
        QStringList screenshots;
        QStringList recentLines;  // the last two raw console lines
        std::optional<int> exitCode; // from the runner's end block
        bool processEnded = false;
        bool stopAsked = false;
        QList<FailedAttempt> failedAttempts; // oldest first
    };

    void takePendingInterrupt();
    QCoro::Task<bool> resolveScripts();
    bool loadConfig();
    QCoro::Task<void> worker();
    QCoro::Task<void> runWithRetries(int index);
    QCoro::Task<void> runOne(int index);
    ScriptExecutionRequest makeRequest(int index, const QString &configPath);
    void onOutput(int index, const QString &line);
    void onComplete(int index);
    void finishRecord(int index);
    QCoro::Task<void> stopRunning();
    QCoro::Task<void> stopOne(int index);
    bool hasEnded(const Run &run) const;
    void printSummary() const;
    bool writeJunit() const;
    bool succeeded() const;
    static bool passed(const Run &run);
    void printCounts() const;

    AppStateProvider &m_state;
    Options m_options;
    ConfigModel m_config;
    QList<Run> m_runs;
    int m_nextRun = 0;
    bool m_prefixLines = false;
    bool m_interrupted = false;
    QSet<QString> m_stopping;
    std::optional<QCoro::Task<void>> m_stopTask;
    std::function<bool()> m_interruptProbe;
};
