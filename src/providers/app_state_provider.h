#pragma once

#include "models/config_model.h"
#include "models/execution_instance.h"
#include "models/update_info_model.h"
#include "providers/execution_records.h"
#include "providers/workspace_state.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class ConfigService;
class ExecutionsModel;
class GitController;
class GitService;
class ProfileService;
class RunController;
class ScriptRunMarker;
class ScriptExecutorService;
class UpdateService;

// The four services that the application state owns for the life of the application.
struct AppServices {
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<GitService> git;
    std::unique_ptr<ScriptExecutorService> scriptExecutor;
    std::unique_ptr<UpdateService> update;

    // The services of the running program: its folder, the built-in addresses, the platform's
    // credential and preference stores. A non-empty `repositoryUrl` replaces the built-in test
    // repository (staging and test machines).
    static AppServices forApplication(const QString &applicationDir, const QString &repositoryUrl = {});

    AppServices();
    AppServices(AppServices &&) noexcept;
    AppServices &operator=(AppServices &&) noexcept;
    ~AppServices();
};

// The one observable state of the application: the configuration read at start-up, the flags
// that the main window shows, the newer release found, and every open execution with the one
// whose tab is selected. Emits changed() once after each change that its operations announce;
// it never raises: failures go to standard output and show through its fields.
class AppStateProvider : public QObject, public ExecutionRecords, public WorkspaceState {
    Q_OBJECT

public:
    static constexpr int maxExecutions = 10;

    explicit AppStateProvider(AppServices services, QObject *parent = nullptr);
    ~AppStateProvider() override;

    ConfigService &configService() const { return *m_services.config; }
    GitService &gitService() const { return *m_services.git; }
    ScriptExecutorService &scriptExecutorService() const { return *m_services.scriptExecutor; }
    UpdateService &updateService() const { return *m_services.update; }
    // The test-data profiles beside the workspace.
    ProfileService &profileService() const { return *m_profileService; }
    // The steps of every run of a script, for the tab and the command line alike.
    RunController &runController() const { return *m_runController; }
    GitController &gitController() const { return *m_gitController; }

    // The open executions as a list model: one row's change at a time, for the views that follow them.
    ExecutionsModel &executionsModel() const { return *m_executionsModel; }

    const std::optional<ConfigModel> &currentConfig() const override { return m_currentConfig; }
    bool isLoading() const { return m_isLoading; }
    bool isRepositoryCloned() const override { return m_isRepositoryCloned; }
    const std::optional<UpdateInfo> &updateInfo() const { return m_updateInfo; }
    bool isCheckingUpdates() const { return m_isCheckingUpdates; }
    const std::optional<QString> &activeExecutionId() const { return m_activeExecutionId; }

    bool canCreateNewExecution() const;
    // Every execution, earliest created first (insertion order among equal times): a new list.
    QList<ExecutionInstance> executionsList() const;
    int executionCount() const { return int(m_executions.size()); }
    // Whether an execution of this state is running.
    bool hasRunningExecution() const;
    // Whether scripts run on this workspace, in this process or in another one of the program.
    bool isAnyExecutionRunning() const override;

    // When the silent start-up update check starts: on the next turn of the event loop, or when
    // the caller starts it (the application does so after the window's first frame, so that
    // setting up the network does not delay it).
    enum class StartupCheck { nextTurn, byCaller };
    // The silent check of a start-up that loaded; nothing when loading failed or has not ended.
    void startStartupUpdateCheck();
    [[nodiscard]] QCoro::Task<void> initialize(StartupCheck startupCheck = StartupCheck::nextTurn);
    // The new execution's id, or nothing when ten exist already or the creation failed.
    // `profileName` names the test-data profile that `config` comes from, if any.
    std::optional<QString> createNewExecution(const std::optional<ConfigModel> &config, const QString &scriptName,
                                              const QString &profileName = {});
    // The stored record, valid until the next change of the state; nullptr when unknown.
    const ExecutionInstance *getExecution(const QString &executionId) const override;
    void setActiveExecution(const QString &executionId);
    // Removes an execution and its configuration copy; refused while it runs or while its last
    // run's script is still being ended (its copy is in use until then).
    bool removeExecution(const QString &executionId);
    // Removes every execution that removeExecution would remove; answers how many went.
    int clearCompletedExecutions();

    void markExecutionAsStarted(const QString &executionId) override;
    void markExecutionAsCompleted(const QString &executionId) override;
    void markExecutionAsFailed(const QString &executionId, const QString &error) override;
    void markExecutionAsCancelled(const QString &executionId) override;
    void addExecutionLog(const QString &executionId, const QString &message);
    // Several lines at once, as a read of a script's output brings them: one change, one notice.
    void addExecutionLogs(const QString &executionId, const QStringList &messages);
    // Empties the log before a new run (the list stays shared with copies of the record).
    void clearExecutionLogs(const QString &executionId) override;
    std::shared_ptr<ConsoleLog> executionLog(const QString &executionId) override;
    void incrementExecutionScreenshots(const QString &executionId) override;
    void executionLogsAppended(const QString &executionId, qsizetype first, qsizetype count) override;
    void updateExecution(const QString &executionId, const ExecutionInstance &record);
    void setRepositoryCloned(bool cloned) override;

    [[nodiscard]] QCoro::Task<void> checkForUpdates(bool silent);

Q_SIGNALS:
    void changed();
    // Start-up loading began or ended (besides changed()).
    void loadingChanged();

private:
    ExecutionInstance *findExecution(const QString &executionId);
    template <typename Change>
    void changeExecution(const QString &executionId, const QList<int> &roles, Change change);
    void repairActiveExecution();
    // The other processes learn through the marker whether an execution of this state runs.
    void updateRunMarker();

    bool isRemovable(const ExecutionInstance &record) const;

    AppServices m_services;
    std::vector<ExecutionInstance> m_executions; // insertion order
    ExecutionsModel *m_executionsModel;
    std::unique_ptr<RunController> m_runController; // ends before the services it uses
    std::unique_ptr<ScriptRunMarker> m_runMarker;
    std::unique_ptr<ProfileService> m_profileService;
    GitController *m_gitController = nullptr;
    std::optional<ConfigModel> m_currentConfig;
    bool m_isLoading = false;
    bool m_isLoaded = false; // start-up loading ended without a failure
    bool m_isRepositoryCloned = false;
    std::optional<UpdateInfo> m_updateInfo;
    bool m_isCheckingUpdates = false;
    std::optional<QString> m_activeExecutionId;
};
