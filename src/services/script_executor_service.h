#pragma once

#include "models/available_script.h"
#include "models/workspace_validation.h"
#include "platform/errors.h"
#include "platform/workspace_layout.h"
#include "services/execution_process.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

// What one run needs: the run's files, its names, and where its console lines, screenshots and
// end go. Every callback is called on the event loop's thread.
struct ScriptExecutionRequest {
    QString configPath;   // the run's configuration copy, given to the script as CONFIG_PATH
    QString displayName;  // shown in the run's header
    QString evidencePath; // given as EVIDENCE_PATH; made when missing and watched for screenshots
    QString executionId;  // the key of the run in the registry
    QString scriptName;   // selects the compiled script

    std::function<void(const QString &line)> onOutput;           // every console line, in order
    std::function<void(const QString &screenshotPath)> onScreenshot; // each new image file
    std::function<void()> onComplete;                              // the script's process ended
    std::function<void(const std::exception &error)> onError;      // the run failed or timed out
};

// The run went past its time limit and was killed.
class ExecutionTimeoutError : public AppError {
public:
    using AppError::AppError;
};

// The TypeScript compiler could not be started or ended with a failure.
class CompilationError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Finds, checks, compiles, runs and stops the automation scripts of the workspace. The one state
// it keeps is the registry of the runs whose script process is running.
class ScriptExecutorService {
public:
    using OutputCallback = std::function<void(const QString &line)>;
    using Registry = QHash<QString, std::shared_ptr<ExecutionProcess>>;

    explicit ScriptExecutorService(QString applicationDir,
                                   std::chrono::milliseconds inactivityCheckPeriod = std::chrono::seconds(10),
                                   std::chrono::milliseconds inactivityThreshold = std::chrono::minutes(5),
                                   std::chrono::milliseconds timeLimit = std::chrono::seconds(1800),
                                   std::chrono::milliseconds stopKillPause = std::chrono::milliseconds(500));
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

    // Runs one script to its end. Exactly one of onComplete and onError is called. Completes when
    // the process has ended (whatever its exit code) or the time limit has been handled; every
    // other failure is passed to onError and then raised.
    QCoro::Task<void> executeScriptWithId(ScriptExecutionRequest request);
    // Compiles the whole ScriptCompra project; raises CompilationError when the compiler fails.
    QCoro::Task<void> compileTypeScript(OutputCallback onOutput);
    // Terminates a registered run, then kills it after the pause. False when the id is not
    // registered (the run is still being prepared, or is over).
    QCoro::Task<bool> stopExecution(QString executionId);

    const Registry &activeProcesses() const { return m_activeProcesses; }

private:
    struct Run;

    QCoro::Task<void> runScript(std::shared_ptr<Run> run);
    QCoro::Task<void> validateBeforeRun(const Run &run) const;
    QCoro::Task<void> compileIfMissing(const Run &run);
    void prepareEvidenceFolder(const Run &run) const;
    void writeHeader(const Run &run) const;
    void writeEnvironmentBlock(const Run &run) const;
    void prepareProcess(Run &run) const;
    QCoro::Task<void> startProcess(const Run &run) const;
    void startInactivityCheck(const Run &run);
    void finishRun(Run &run);
    void handleTimeLimit(Run &run);
    // Undoes whatever this run set up; a registration of another run under the same id stays.
    void abandonRun(Run &run);
    void unregister(const QString &executionId, const ExecutionProcess *execution);

    WorkspaceLayout m_layout;
    std::chrono::milliseconds m_inactivityCheckPeriod;
    std::chrono::milliseconds m_inactivityThreshold;
    std::chrono::milliseconds m_timeLimit;
    std::chrono::milliseconds m_stopKillPause;
    Registry m_activeProcesses;
};
