#include "providers/app_state_provider.h"

#include "build_settings.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/keychain_credential_store.h"
#include "platform/preference_store.h"
#include "platform/script_run_marker.h"
#include "providers/git_controller.h"
#include "providers/run_controller.h"
#include "services/config_service.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"
#include "services/update_service.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

AppServices::AppServices() = default;
AppServices::AppServices(AppServices &&) noexcept = default;
AppServices &AppServices::operator=(AppServices &&) noexcept = default;
AppServices::~AppServices() = default;

AppServices AppServices::forApplication(const QString &applicationDir, const QString &repositoryUrl)
{
    AppServices services;
    services.config = std::make_unique<ConfigService>(applicationDir);
    services.git = std::make_unique<GitService>(applicationDir,
                                                repositoryUrl.isEmpty() ? QString::fromUtf8(BuildSettings::repositoryUrl)
                                                                        : repositoryUrl,
                                                QString::fromUtf8(BuildSettings::defaultBranch),
                                                std::make_shared<KeychainCredentialStore>(),
                                                std::make_shared<PreferenceStore>());
    services.scriptExecutor = std::make_unique<ScriptExecutorService>(applicationDir);
    UpdateService::Settings updateSettings;
    updateSettings.applicationDir = applicationDir;
    services.update = std::make_unique<UpdateService>(updateSettings);
    return services;
}

AppStateProvider::AppStateProvider(AppServices services, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_runController(std::make_unique<RunController>(*this)),
      m_runMarker(std::make_unique<ScriptRunMarker>(m_services.git->applicationDir())),
      m_gitController(new GitController(*this, this))
{
}

AppStateProvider::~AppStateProvider() = default;

bool AppStateProvider::canCreateNewExecution() const
{
    return m_executions.size() < size_t(maxExecutions);
}

bool AppStateProvider::hasRunningExecution() const
{
    return std::any_of(m_executions.begin(), m_executions.end(),
                       [](const ExecutionInstance &record) { return record.status() == ExecutionStatus::running; });
}

bool AppStateProvider::isAnyExecutionRunning() const
{
    return hasRunningExecution() || ScriptRunMarker::anyRunning(m_services.git->applicationDir());
}

void AppStateProvider::updateRunMarker()
{
    m_runMarker->setRunning(hasRunningExecution());
    // A run is live until its process group has gone, a stopped one too: its evidence folder is
    // not to be deleted until then, by this process or another.
    QStringList liveFolders;
    for (const ExecutionInstance &record : m_executions) {
        if (record.status() == ExecutionStatus::running || m_runController->isLive(record.executionId()))
            liveFolders.append(record.evidencePath());
    }
    m_runMarker->setLiveEvidenceFolders(liveFolders);
}

QList<ExecutionInstance> AppStateProvider::executionsList() const
{
    QList<ExecutionInstance> list(m_executions.begin(), m_executions.end());
    std::stable_sort(list.begin(), list.end(), [](const ExecutionInstance &a, const ExecutionInstance &b) {
        return a.createdAt() < b.createdAt();
    });
    return list;
}

QCoro::Task<void> AppStateProvider::initialize(StartupCheck startupCheck)
{
    m_isLoading = true;
    Q_EMIT changed();
    try {
        m_currentConfig = m_services.config->readConfig();
        m_isRepositoryCloned = m_services.git->isRepositoryCloned();
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error inicializando app: ") + errorText(error));
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }
    m_isLoading = false;
    Q_EMIT changed();
    // The start-up check runs in the background; initialize does not wait for it.
    if (startupCheck == StartupCheck::nextTurn)
        QTimer::singleShot(0, this, [this] { checkForUpdates(true); });
}

std::optional<QString> AppStateProvider::createNewExecution(const std::optional<ConfigModel> &config,
                                                            const QString &scriptName)
{
    if (!canCreateNewExecution())
        return std::nullopt;
    try {
        const QString workspacePath = m_services.git->getWorkspacePath();
        const QString executionId = ExecutionInstance::generateId();
        const QDateTime createdAt = QDateTime::currentDateTime();
        const ConfigModel executionConfig = config ? *config : m_currentConfig.value_or(ConfigModel::defaultConfig());
        const QString evidencePath =
            ExecutionInstance::generateEvidencePath(executionId, scriptName, createdAt, workspacePath);
        m_executions.emplace_back(executionId, scriptName, createdAt, executionConfig, evidencePath,
                                  ExecutionStatus::idle);
        m_activeExecutionId = executionId;
        Q_EMIT changed();
        return executionId;
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error creando ejecución: ") + errorText(error));
        return std::nullopt;
    }
}

const ExecutionInstance *AppStateProvider::getExecution(const QString &executionId) const
{
    const auto found = std::find_if(m_executions.begin(), m_executions.end(),
                                    [&](const ExecutionInstance &record) { return record.executionId() == executionId; });
    return found == m_executions.end() ? nullptr : &*found;
}

ExecutionInstance *AppStateProvider::findExecution(const QString &executionId)
{
    return const_cast<ExecutionInstance *>(std::as_const(*this).getExecution(executionId));
}

void AppStateProvider::setActiveExecution(const QString &executionId)
{
    if (!getExecution(executionId))
        return;
    m_activeExecutionId = executionId;
    Q_EMIT changed();
}

void AppStateProvider::repairActiveExecution()
{
    if (m_activeExecutionId && !getExecution(*m_activeExecutionId)) {
        if (m_executions.empty())
            m_activeExecutionId.reset();
        else
            m_activeExecutionId = m_executions.front().executionId();
    }
}

bool AppStateProvider::removeExecution(const QString &executionId)
{
    const ExecutionInstance *record = getExecution(executionId);
    if (!record || !isRemovable(*record))
        return false;
    m_services.config->deleteTemporaryConfig(executionId);
    std::erase_if(m_executions, [&](const ExecutionInstance &r) { return r.executionId() == executionId; });
    repairActiveExecution();
    Q_EMIT changed();
    return true;
}

int AppStateProvider::clearCompletedExecutions()
{
    const auto removed =
        std::erase_if(m_executions, [this](const ExecutionInstance &record) { return isRemovable(record); });
    if (removed == 0)
        return 0;
    repairActiveExecution();
    Q_EMIT changed();
    return int(removed);
}

bool AppStateProvider::isRemovable(const ExecutionInstance &record) const
{
    return record.status() != ExecutionStatus::running && !m_runController->isLive(record.executionId());
}

template <typename Change>
void AppStateProvider::changeExecution(const QString &executionId, Change change)
{
    if (ExecutionInstance *record = findExecution(executionId)) {
        change(*record);
        updateRunMarker();
        Q_EMIT changed();
    }
}

void AppStateProvider::markExecutionAsStarted(const QString &executionId)
{
    changeExecution(executionId, [](ExecutionInstance &record) { record.markAsStarted(); });
}

void AppStateProvider::markExecutionAsCompleted(const QString &executionId)
{
    changeExecution(executionId, [](ExecutionInstance &record) { record.markAsCompleted(); });
}

void AppStateProvider::markExecutionAsFailed(const QString &executionId, const QString &error)
{
    changeExecution(executionId, [&](ExecutionInstance &record) { record.markAsFailed(error); });
}

void AppStateProvider::markExecutionAsCancelled(const QString &executionId)
{
    changeExecution(executionId, [](ExecutionInstance &record) { record.markAsCancelled(); });
}

void AppStateProvider::addExecutionLog(const QString &executionId, const QString &message)
{
    addExecutionLogs(executionId, {message});
}

void AppStateProvider::addExecutionLogs(const QString &executionId, const QStringList &messages)
{
    if (!messages.isEmpty())
        changeExecution(executionId, [&](ExecutionInstance &record) { record.addLogs(messages); });
}

void AppStateProvider::clearExecutionLogs(const QString &executionId)
{
    changeExecution(executionId, [](ExecutionInstance &record) { record.clearLogs(); });
}

void AppStateProvider::incrementExecutionScreenshots(const QString &executionId)
{
    changeExecution(executionId, [](ExecutionInstance &record) { record.incrementScreenshots(); });
}

void AppStateProvider::updateExecution(const QString &executionId, const ExecutionInstance &record)
{
    changeExecution(executionId, [&](ExecutionInstance &stored) { stored = record; });
}

void AppStateProvider::setRepositoryCloned(bool cloned)
{
    m_isRepositoryCloned = cloned;
    Q_EMIT changed();
}

QCoro::Task<void> AppStateProvider::checkForUpdates(bool silent)
{
    if (m_isCheckingUpdates)
        co_return;
    m_isCheckingUpdates = true;
    if (!silent)
        Q_EMIT changed();
    try {
        m_updateInfo = co_await m_services.update->checkForUpdates();
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error verificando actualizaciones: ") + errorText(error));
        m_isCheckingUpdates = false;
        if (!silent)
            Q_EMIT changed();
        co_return;
    }
    m_isCheckingUpdates = false;
    Q_EMIT changed();
}
