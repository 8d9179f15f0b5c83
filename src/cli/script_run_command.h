#pragma once

#include "cli/cli_arguments.h"
#include "models/available_script.h"
#include "models/config_model.h"
#include "models/execution_instance.h"
#include "models/run_outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class AppStateProvider;

// `run SCRIPT... [--config FILE] [--jobs N] [--junit FILE]`: runs each script as its own execution
// of the application state through the same run controller as an execution tab, up to N at once.
// Prints every stamped console line, then one summary line per execution, and writes the JUnit
// report when asked; the verdicts and the exit code come from the runs' outcomes. interrupt()
// stops every live run the way the stop button does (each script's whole process group ends and
// the execution is cancelled); no further script starts.
class ScriptRunCommand {
public:
    struct Options {
        QStringList scripts;
        std::optional<QString> configFile;
        int jobs = 1;
        std::optional<QString> junitFile;
    };

    static constexpr int maxJobs = 10;
    // Raises UsageError on a missing script or a --jobs outside 1 to 10.
    static Options parseOptions(const CliArguments &arguments);

    ScriptRunCommand(AppStateProvider &state, Options options);

    // The exit code: 0 when every script ran and ended with exit code 0.
    QCoro::Task<int> execute();
    void interrupt();

private:
    // One requested script and, once it ran, what became of it.
    struct Run {
        AvailableScript script;
        QString executionId;
        std::optional<ExecutionInstance> record; // taken when the run is over
        QStringList screenshots;
        std::optional<RunOutcome> outcome;
    };

    QCoro::Task<bool> resolveScripts();
    bool loadConfig();
    QCoro::Task<void> worker();
    QCoro::Task<void> runOne(int index);
    void printLine(int index, const QString &line) const;
    void finishRecord(int index);
    void printSummary() const;
    bool writeJunit() const;
    bool succeeded() const;

    AppStateProvider &m_state;
    Options m_options;
    ConfigModel m_config;
    QList<Run> m_runs;
    int m_nextRun = 0;
    bool m_prefixLines = false;
    bool m_interrupted = false;
};
