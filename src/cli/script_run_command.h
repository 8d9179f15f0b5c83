#pragma once

#include "cli/cli_arguments.h"
#include "cli/script_shard.h"
#include "models/available_script.h"
#include "models/config_model.h"
#include "models/execution_instance.h"
#include "models/run_outcome.h"
#include "models/test_profile.h"
#include "services/quarantine_list.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class AppStateProvider;
class ConsoleLog;

// `run SCRIPT... [--config FILE | --profile NAME...] [--jobs N] [--junit FILE] [--shard I/N]
// [--retries N]`: runs each script, with each profile when profiles are named (every script with
// every profile), as its own execution of the application state through the same run controller
// as an execution tab, up to N at once. Prints every stamped console line, then one summary line per
// execution, and writes the JUnit report when asked; the verdicts and the exit code come from the
// runs' outcomes. interrupt() stops every live run the way the stop button does (each script's
// whole process group ends and the execution is cancelled); no further script starts.
// A script in quarantine runs and is recorded as any other, but its failure does not fail the
// command (its JUnit case is skipped with the quarantine's reason); a quarantine past its end
// date no longer applies, and the summary says so. `--notify URL` posts a summary to a chat
// tool's webhook when everything has ended; a failed post is a warning only.
class ScriptRunCommand {
public:
    struct Options {
        QStringList scripts;
        std::optional<QString> configFile;
        // Test-data profiles: each script runs once with each of them. Never with configFile.
        QStringList profiles;
        int jobs = 1;
        std::optional<QString> junitFile;
        // Only this slice of the scripts (of the script and profile pairs) runs; with no script
        // named, of every script there is.
        std::optional<ScriptShard> shard;
        // A script that fails runs again, up to this many more times, each attempt as an
        // execution of its own with its own evidence folder.
        int retries = 0;
        // The webhook that gets the summary (`--notify URL`, or `--notify -` to read it from
        // standard input, out of the process list, when it carries a token).
        std::optional<QUrl> notifyUrl;
    };

    static constexpr int maxJobs = 10;
    static constexpr int maxRetries = 10;
    // Raises UsageError on a missing script, a --jobs outside 1 to 10, a --shard that is not I/N,
    // --config with --profile, a profile named twice, a JUnit report that could not be written, or
    // a --notify address that is not HTTPS (or HTTP to this machine).
    static Options parseOptions(const CliArguments &arguments);

    ScriptRunCommand(AppStateProvider &state, Options options);

    // The exit code: 0 when every script ran and ended with exit code 0 in one of its attempts, or
    // failed while in quarantine.
    [[nodiscard]] QCoro::Task<int> execute();
    void interrupt();

private:
    // A failed attempt of a script that was run again.
    struct FailedAttempt {
        ExecutionInstance record;
        RunOutcome outcome;
    };

    // One requested script (with one profile) and, once it ran, what became of its last attempt.
    struct Run {
        AvailableScript script;
        QString profileName; // empty when the run takes the configuration file
        ConfigModel config;
        QString executionId;
        std::optional<ExecutionInstance> record; // taken when the run is over
        QStringList screenshots;
        std::optional<RunOutcome> outcome;
        QList<FailedAttempt> failedAttempts; // oldest first
        // The script's quarantine entry, when it has one (in force or past its end date).
        std::optional<QuarantineList::Entry> quarantine;
    };

    [[nodiscard]] QCoro::Task<bool> resolveScripts();
    bool loadConfig();
    bool loadProfiles();
    // "script" or "script [profile]": how a run is named in the summary and the report.
    static QString runName(const Run &run);
    [[nodiscard]] QCoro::Task<void> worker();
    [[nodiscard]] QCoro::Task<void> runWithRetries(int index);
    [[nodiscard]] QCoro::Task<void> runOne(int index);
    void loadQuarantine();
    [[nodiscard]] QCoro::Task<void> notify(int exitCode);
    void printLines(int index, const ConsoleLog &log, qsizetype first, qsizetype count) const;
    void finishRecord(int index);
    void printSummary() const;
    void printCounts() const;
    bool writeJunit() const;
    bool succeeded() const;
    static bool passed(const Run &run);
    // A failure that does not count: the script is in quarantine today.
    bool isQuarantinedFailure(const Run &run) const;
    bool quarantineApplies(const Run &run) const;

    AppStateProvider &m_state;
    Options m_options;
    ConfigModel m_config;
    QList<TestProfile> m_profiles; // in the order named
    QList<Run> m_runs;
    int m_nextRun = 0;
    bool m_prefixLines = false;
    bool m_interrupted = false;
    QDate m_today;
    QDateTime m_startedAt;
};
