#pragma once

#include "models/console_log.h"
#include "providers/script_run.h"
#include "services/config_service.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

class WorkspaceFixture;

// The services a run uses, over the workspace of a fixture, with test time values: the inactivity
// check every 20 ms and a stop that kills after 100 ms. Credentials stay in memory, preferences in
// a temporary folder, and the repository is unreachable.
class RunServicesFixture {
public:
    explicit RunServicesFixture(const QString &applicationDir,
                                std::chrono::milliseconds timeLimit = std::chrono::minutes(30),
                                std::chrono::milliseconds inactivityThreshold = std::chrono::minutes(10));
    explicit RunServicesFixture(const WorkspaceFixture &workspace,
                                std::chrono::milliseconds timeLimit = std::chrono::minutes(30),
                                std::chrono::milliseconds inactivityThreshold = std::chrono::minutes(10));
    ~RunServicesFixture();

    // The runner's limits of the tests: the inactivity check every 20 ms (a period, not a wait) and
    // a stop that kills after 100 ms, so that stopped runs end quickly.
    static ScriptExecutorService::RunLimits testRunLimits(std::chrono::milliseconds timeLimit,
                                                          std::chrono::milliseconds inactivityThreshold);

    ScriptExecutorService &scripts() { return *m_scripts; }
    ScriptRun::Services services() { return {*m_scripts, *m_configs, *m_git}; }

private:
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<ConfigService> m_configs;
    std::unique_ptr<GitService> m_git;
    std::unique_ptr<ScriptExecutorService> m_scripts;
};

// Starts one run and records everything it reports, so a test can act while the run goes on (stop
// it, start another) and wait for conditions with QTRY. The run's configuration is the default one
// with the execution id as the passenger's name, so a script can tell its run by it.
class ScriptRunRecorder {
public:
    ScriptRunRecorder(RunServicesFixture &services, const QString &executionId, const QString &scriptName,
                      const QString &evidencePath);
    ~ScriptRunRecorder();
    ScriptRunRecorder(const ScriptRunRecorder &) = delete;
    ScriptRunRecorder &operator=(const ScriptRunRecorder &) = delete;

    QStringList lines;                 // the console, in order
    QStringList screenshots;           // screenshotTaken
    std::optional<RunOutcome> outcome; // finished
    int finishedSignals = 0;
    bool finished() const { return outcome.has_value(); }
    // The run, until it frees itself after its end.
    ScriptRun *run() const { return m_run; }
    QString configPath() const { return m_configPath; }

    // Lines written after the environment block: the script's own output and the end.
    QStringList linesAfterEnvironmentBlock() const;
    bool hasLine(const QString &line) const { return lines.contains(line); }

private:
    std::shared_ptr<ConsoleLog> m_log;
    QPointer<ScriptRun> m_run;
    QString m_configPath;
};
