#pragma once

#include "models/available_script.h"
#include "models/run_outcome.h"
#include "models/workspace_validation.h"
#include "platform/errors.h"
#include "platform/script_process.h"
#include "platform/workspace_layout.h"
#include "services/execution_process.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

// What one run needs: the run's files, its names, and where its console lines and screenshots go.
// Every callback is called on the event loop's thread; the run's end is its outcome.
struct ScriptExecutionRequest {
    QString configPath;   // the run's configuration copy, given to the script as CONFIG_PATH
    QString displayName;  // shown in the run's header
    QString evidencePath; // given as EVIDENCE_PATH; made when missing and watched for screenshots
    QString executionId;  // the key of the run in the registry
    QString scriptName;   // selects the compiled script

    // The console lines in order; the lines that one read of the script's output completes come
    // in one call.
    std::function<void(const QStringList &lines)> onOutput;
    std::function<void(const QString &screenshotPath)> onScreenshot; // each new image file
};

// The TypeScript compiler could not be started or ended with a failure.
class CompilationError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Finds, checks, compiles, runs and stops the automation scripts of the workspace. The one state
// it keeps is the registry of the runs that are going on, from their first step until their
// script's process group has gone. Destroying the service ends every script still running.
class ScriptExecutorService {
public:
    using OutputCallback = std::function<void(const QStringList &lines)>;
    using Registry = QHash<QString, std::shared_ptr<ExecutionProcess>>;

    explicit ScriptExecutorService(QString applicationDir,
                                   std::chrono::milliseconds inactivityCheckPeriod = std::chrono::seconds(10),
                                   std::chrono::milliseconds inactivityThreshold = std::chrono::minutes(5),
                                   std::chrono::milliseconds timeLimit = std::chrono::seconds(1800),
                                   std::chrono::milliseconds stopKillPause = std::chrono::milliseconds(500));
    ~ScriptExecutorService();
    ScriptExecutorService(const ScriptExecutorService &) = delete;
    ScriptExecutorService &operator=(const ScriptExecutorService &) = delete;

    // The runtime in the workspace's Node folder, and the compiled script of a name.
    QString getNodePath() const;
    QString getScriptPath(const QString &scriptName) const;

    // The scripts of ScriptCompra, sorted by display name. Never raises: a failure gives an empty
    // list and one diagnostic line.
    QCoro::Task<QList<AvailableScript>> getAvailableScripts() const;
    static QString formatScriptName(const QString &scriptName);
    // Tests only that things exist; never raises: a failure is one more error.
    QCoro::Task<WorkspaceValidation> validateWorkspace() const;

    // Runs one script to its end and answers how it ended, once its process group has gone. Never
    // raises: a failure before the script ran is the outcome couldNotStart.
    QCoro::Task<RunOutcome> executeScriptWithId(ScriptExecutionRequest request);
    // Compiles the whole ScriptCompra project; raises CompilationError when the compiler fails.
    QCoro::Task<void> compileTypeScript(OutputCallback onOutput);
    // Stops a run that is going on: a script that runs is asked to end with its whole group and
    // killed after the pause; a run still validating or compiling ends before its script starts.
    // Its outcome is then `stopped`. False when no run goes on under the id.
    bool stopExecution(const QString &executionId);

    const Registry &activeProcesses() const { return m_activeProcesses; }
    bool hasActiveRun(const QString &executionId) const { return m_activeProcesses.contains(executionId); }

private:
    struct Run;

    QCoro::Task<RunOutcome> runScript(std::shared_ptr<Run> run);
    QCoro::Task<void> validateBeforeRun(const Run &run) const;
    QCoro::Task<void> compileIfMissing(const Run &run);
    void prepareEvidenceFolder(const Run &run) const;
    void writeHeader(const Run &run) const;
    void writeEnvironmentBlock(const Run &run) const;
    ScriptProcess *startScript(Run &run) const;
    void startInactivityCheck(const Run &run);
    RunOutcome finishRun(const Run &run, const ProcessEnding &ending) const;
    void unregister(const QString &executionId, const ExecutionProcess *execution);

    WorkspaceLayout m_layout;
    std::chrono::milliseconds m_inactivityCheckPeriod;
    std::chrono::milliseconds m_inactivityThreshold;
    std::chrono::milliseconds m_timeLimit;
    std::chrono::milliseconds m_stopKillPause;
    Registry m_activeProcesses;
};
