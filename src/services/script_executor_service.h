#pragma once

#include "models/available_script.h"
#include "models/run_outcome.h"
#include "models/workspace_validation.h"
#include "platform/errors.h"
#include "platform/script_process.h"
#include "platform/workspace_layout.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <functional>
#include <memory>

// The TypeScript compiler could not be started or ended with a failure.
class CompilationError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Finds, checks and compiles the automation scripts of the workspace, and says how a script and
// the compiler are started and for how long a run may go on. Each run itself is a ScriptRun.
class ScriptExecutorService {
public:
    using OutputCallback = std::function<void(const QStringList &lines)>;

    // How long a run may go on and how it is watched; the product's values are the defaults.
    struct RunLimits {
        std::chrono::milliseconds inactivityCheckPeriod = std::chrono::seconds(10);
        std::chrono::milliseconds inactivityThreshold = std::chrono::minutes(5);
        std::chrono::milliseconds timeLimit = std::chrono::seconds(1800);
        std::chrono::milliseconds stopKillPause = std::chrono::milliseconds(500);
    };

    explicit ScriptExecutorService(QString applicationDir);
    ScriptExecutorService(QString applicationDir, RunLimits limits);

    const RunLimits &runLimits() const { return m_limits; }
    // The runtime in the workspace's Node folder, and the compiled script of a name.
    QString getNodePath() const;
    QString getScriptPath(const QString &scriptName) const;
    // Why the compiled script of a name may be neither run nor compiled over: it is a link or a
    // special file (the compiler would write where a link points). Nothing when it is a regular
    // file or missing.
    std::optional<QString> compiledScriptProblem(const QString &scriptName) const;

    // The scripts of ScriptCompra, sorted by display name. Never raises: a failure gives an empty
    // list and one diagnostic line.
    [[nodiscard]] QCoro::Task<QList<AvailableScript>> getAvailableScripts() const;
    static QString formatScriptName(const QString &scriptName);
    // Tests only that things exist; never raises: a failure is one more error.
    [[nodiscard]] QCoro::Task<WorkspaceValidation> validateWorkspace() const;
    WorkspaceValidation validateWorkspaceNow() const;

    // The script as a process of its own, with the run's evidence folder and configuration copy
    // in its environment and the run's time limit and stop pause.
    ScriptProcess::Settings scriptProcess(const QString &scriptName, const QString &evidencePath,
                                          const QString &configPath) const;

    // The TypeScript compiler over the whole ScriptCompra project, as a process of its own (its
    // output is gathered and written when it ends).
    ScriptProcess::Settings compilerProcess() const;
    static QStringList compilerStartLines();
    // What a compiler run that ended this way writes, and its failure (none when it succeeded).
    struct CompilerReport {
        QStringList lines;
        std::optional<QString> failure;
    };
    CompilerReport compilerReport(const ProcessEnding &ending, const QStringList &output,
                                  const QStringList &errors) const;
    // Compiles the whole project and waits for the end; raises CompilationError when the compiler
    // fails.
    [[nodiscard]] QCoro::Task<void> compileTypeScript(OutputCallback onOutput);

private:
    QString compileCommandLine() const;

    WorkspaceLayout m_layout;
    RunLimits m_limits;
};
