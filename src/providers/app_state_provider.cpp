/*
 * Keeps the open executions and the start-up state in memory and announces their changes. Status
 * marks, screenshot counts and added log lines pass through changeExecution, which alters the
 * record, refreshes the run marker, tells the list model which roles changed and then emits
 * changed(). The model reads the same vector through a callback, so adding and removing records
 * happens between its begin and end calls. The run controller asks the git controller before a run
 * starts, and its runEnded signal brings the marker up to date again. The start-up update check
 * depends on initialize having succeeded.
 */
#include "providers/app_state_provider.h"

#include "build_settings.h"
#include "platform/async_task.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/keychain_credential_store.h"
#include "platform/preference_store.h"
#include "platform/script_run_marker.h"
#include "providers/executions_model.h"
#include "providers/git_controller.h"
#include "providers/run_controller.h"
#include "services/config_service.h"
#include "services/git_service.h"
#include "services/profile_service.h"
#include "services/script_executor_service.h"
#include "services/update_service.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>

// Defaulted here and not in the header, because the header only forward-declares the services and
// a unique_ptr needs the complete type to destroy what it owns.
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

// Members are initialised in the order the header declares them: m_services comes first because
// the initialisers after it dereference its pointers, and `services` is empty once moved from. The
// model's callback spells out its reference return type, since without it the lambda would return
// a copy of the vector and the model would hold a reference to a dead temporary.
AppStateProvider::AppStateProvider(AppServices services, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_executionsModel(new ExecutionsModel([this]() -> const std::vector<ExecutionInstance> & { return m_executions; },
                                            this)),
      m_runController(std::make_unique<RunController>(
          *this, ScriptRun::Services{*m_services.scriptExecutor, *m_services.config, *m_services.git})),
      m_runMarker(std::make_unique<ScriptRunMarker>(m_services.git->applicationDir())),
      m_profileService(std::make_unique<ProfileService>(m_services.git->applicationDir())),
      m_gitController(new GitController(*this, *m_services.git, *m_services.config, this))
{
    // A repository operation replaces the workspace: no script starts meanwhile.
    m_runController->setStartGate([this] { return m_gitController->runRefusal(); });
    // A stopped run's end changes no status, but its folder is no longer a live run's.
    connect(m_runController.get(), &RunController::runEnded, this, [this] { updateRunMarker(); });
}

// Members go in reverse order of declaration, so the run controller ends while the records and the
// services it refers to still exist. Moving m_runController above them in the header would break
// that.
AppStateProvider::~AppStateProvider() = default;

bool AppStateProvider::canCreateNewExecution() const
{
    // With nine records a tenth may be created; with ten the answer is no.
    return m_executions.size() < size_t(maxExecutions);
}

bool AppStateProvider::hasRunningExecution() const
{
    return std::any_of(m_executions.begin(), m_executions.end(),
                       [](const ExecutionInstance &record) { return record.status() == ExecutionStatus::running; });
}

bool AppStateProvider::isAnyExecutionRunning() const
{
    // The records of this process are looked at first; the marker is asked only when none of them
    // runs.
    return hasRunningExecution() || ScriptRunMarker::anyRunning(m_services.git->applicationDir());
}

void AppStateProvider::updateRunMarker()
{
    // Both values are worked out afresh from the records, so calling this again without a change
    // is harmless. With one running execution and one cancelled whose process group still lives,
    // the flag is true and two folders are listed; if only the cancelled one is left, the flag is
    // false but its folder stays listed until runEnded.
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
    // Sorts a copy: the order of m_executions must stay as it is, because a model row is an index
    // into it.
    QList<ExecutionInstance> list(m_executions.begin(), m_executions.end());
    std::stable_sort(list.begin(), list.end(), [](const ExecutionInstance &a, const ExecutionInstance &b) {
        return a.createdAt() < b.createdAt();
    });
    return list;
}

// Nothing here is awaited, so the work is done without suspending. When reading fails, the error
// is logged, m_isLoaded is not set and no check is scheduled. The zero timer is bound to this
// object, so it does not fire once the state has gone.
QCoro::Task<void> AppStateProvider::initialize(StartupCheck startupCheck)
{
    m_isLoading = true;
    Q_EMIT loadingChanged();
    Q_EMIT changed();
    try {
        m_currentConfig = m_services.config->readConfig();
        m_isRepositoryCloned = m_services.git->isRepositoryCloned();
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error inicializando app: ") + errorText(error));
        m_isLoading = false;
        Q_EMIT loadingChanged();
        Q_EMIT changed();
        co_return;
    }
    // Both flags change before the signals, so a listener that reads the state during either one
    // finds loading finished.
    m_isLoading = false;
    m_isLoaded = true;
    Q_EMIT loadingChanged();
    Q_EMIT changed();
    // The start-up check runs in the background; initialize does not wait for it.
    if (startupCheck == StartupCheck::nextTurn)
        QTimer::singleShot(0, this, [this] { startStartupUpdateCheck(); });
}

// The flag is tested when the check is due, not when it was scheduled, so the timer and a caller
// that starts the check itself meet the same condition.
void AppStateProvider::startStartupUpdateCheck()
{
    // A start-up that failed starts no check.
    if (m_isLoaded)
        AsyncTask::start(checkForUpdates(true), this);
}

std::optional<QString> AppStateProvider::createNewExecution(const std::optional<ConfigModel> &config,
                                                            const QString &scriptName, const QString &profileName)
{
    if (!canCreateNewExecution())
        return std::nullopt;
    try {
        const QString workspacePath = m_services.git->getWorkspacePath();
        const QString executionId = ExecutionInstance::generateId();
        const QDateTime createdAt = QDateTime::currentDateTime();
        // The first one present wins: the configuration passed in, then the one read at start-up,
        // then the defaults.
        const ConfigModel executionConfig = config ? *config : m_currentConfig.value_or(ConfigModel::defaultConfig());
        const QString evidencePath =
            ExecutionInstance::generateEvidencePath(executionId, scriptName, createdAt, workspacePath);
        // The id, configuration and evidence path are ready by now, so a failure while preparing
        // them returns before the model has an insertion open.
        m_executionsModel->beginAppend();
        // Growing the vector may move every record, so pointers obtained earlier from getExecution
        // or findExecution must not be used after this.
        m_executions.emplace_back(executionId, scriptName, createdAt, executionConfig, evidencePath,
                                  ExecutionStatus::idle, std::nullopt, std::nullopt, nullptr, 0, std::nullopt,
                                  profileName);
        m_executionsModel->endAppend();
        // Set after endAppend: a view that reacts to the inserted row still sees the previous
        // selection, and learns of the new one through changed().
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
    // A linear search is enough, as createNewExecution stops at maxExecutions records.
    const auto found = std::find_if(m_executions.begin(), m_executions.end(),
                                    [&](const ExecutionInstance &record) { return record.executionId() == executionId; });
    return found == m_executions.end() ? nullptr : &*found;
}

ExecutionInstance *AppStateProvider::findExecution(const QString &executionId)
{
    // Casting const away is sound because this method is not const, so the records it reaches are
    // not const either. It saves a second copy of the search.
    return const_cast<ExecutionInstance *>(std::as_const(*this).getExecution(executionId));
}

void AppStateProvider::setActiveExecution(const QString &executionId)
{
    // An unknown id leaves the selection alone and sends no notice.
    if (!getExecution(executionId))
        return;
    m_activeExecutionId = executionId;
    Q_EMIT changed();
}

// Call it after records were erased and before changed(); it sends no notice itself. With A, B and
// C open and B selected, removing B selects A, while removing C keeps B. When the last record
// goes, the selection becomes empty.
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
    // Done before the model and the vector are touched, so an exception from here leaves the
    // execution and its row in place.
    m_services.config->deleteTemporaryConfig(executionId);
    // The row doubles as the index into m_executions, so it has to be found before the erase and
    // used for both the model and the vector.
    const int row = m_executionsModel->rowOf(executionId);
    m_executionsModel->beginRemove(row);
    m_executions.erase(m_executions.begin() + row);
    m_executionsModel->endRemove();
    repairActiveExecution();
    Q_EMIT changed();
    return true;
}

int AppStateProvider::clearCompletedExecutions()
{
    // Counted first so that views are not reset for nothing. A reset makes them drop what they
    // hold about rows, and it has to be opened before the vector changes. It covers removals
    // scattered over the list in one step: of completed, running, failed, the first and third go
    // and the answer is 2, provided neither is still live.
    const auto removable = std::count_if(m_executions.begin(), m_executions.end(),
                                         [this](const ExecutionInstance &record) { return isRemovable(record); });
    if (removable == 0)
        return 0;
    m_executionsModel->beginReset();
    const auto removed =
        std::erase_if(m_executions, [this](const ExecutionInstance &record) { return isRemovable(record); });
    m_executionsModel->endReset();
    repairActiveExecution();
    Q_EMIT changed();
    return int(removed);
}

// Status alone does not decide: a cancelled record has left the running status while its script
// may still be ending. An idle execution that has no live run is removable as well, so
// clearCompletedExecutions also takes those that never started.
bool AppStateProvider::isRemovable(const ExecutionInstance &record) const
{
    return record.status() != ExecutionStatus::running && !m_runController->isLive(record.executionId());
}

// The single path for altering a stored record; an unknown id changes nothing and sends nothing.
// The marker is refreshed before the notices, so listeners find it in step with the records. The
// pointer is not used after the change, because a listener may add or remove executions. Being a
// template defined here, it can be instantiated only in this source file.
template <typename Change>
void AppStateProvider::changeExecution(const QString &executionId, const QList<int> &roles, Change change)
{
    if (ExecutionInstance *record = findExecution(executionId)) {
        change(*record);
        updateRunMarker();
        m_executionsModel->executionChanged(executionId, roles);
        Q_EMIT changed();
    }
}

namespace {
// What a status mark changes of an execution's row.
const QList<int> statusRoles{ExecutionsModel::statusRole, ExecutionsModel::symbolRole, ExecutionsModel::durationRole};
} // namespace

void AppStateProvider::markExecutionAsStarted(const QString &executionId)
{
    changeExecution(executionId, statusRoles, [](ExecutionInstance &record) { record.markAsStarted(); });
}

void AppStateProvider::markExecutionAsCompleted(const QString &executionId)
{
    changeExecution(executionId, statusRoles, [](ExecutionInstance &record) { record.markAsCompleted(); });
}

void AppStateProvider::markExecutionAsFailed(const QString &executionId, const QString &error)
{
    // Capturing `error` by reference is fine because changeExecution calls the lambda before it
    // returns.
    changeExecution(executionId, statusRoles, [&](ExecutionInstance &record) { record.markAsFailed(error); });
}

void AppStateProvider::markExecutionAsCancelled(const QString &executionId)
{
    changeExecution(executionId, statusRoles, [](ExecutionInstance &record) { record.markAsCancelled(); });
}

void AppStateProvider::addExecutionLog(const QString &executionId, const QString &message)
{
    addExecutionLogs(executionId, {message});
}

void AppStateProvider::addExecutionLogs(const QString &executionId, const QStringList &messages)
{
    // An empty batch would otherwise cost a marker refresh and a redraw for no new line.
    if (!messages.isEmpty())
        changeExecution(executionId, {ExecutionsModel::logSizeRole},
                        [&](ExecutionInstance &record) { record.addLogs(messages); });
}

void AppStateProvider::clearExecutionLogs(const QString &executionId)
{
    changeExecution(executionId, {ExecutionsModel::logSizeRole}, [](ExecutionInstance &record) { record.clearLogs(); });
}

// The run has already written the lines into the log it got from executionLog, so only the notices
// are left to send. It bypasses changeExecution because new lines affect neither status nor
// liveness, and so not the marker.
void AppStateProvider::executionLogsAppended(const QString &executionId, qsizetype, qsizetype count)
{
    if (count > 0 && getExecution(executionId)) {
        m_executionsModel->executionChanged(executionId, {ExecutionsModel::logSizeRole});
        Q_EMIT changed();
    }
}

std::shared_ptr<ConsoleLog> AppStateProvider::executionLog(const QString &executionId)
{
    ExecutionInstance *record = findExecution(executionId);
    // Shared ownership lets a run hold on to the log when the vector moves its records or the
    // execution is removed.
    return record ? record->writableLog() : nullptr;
}

void AppStateProvider::incrementExecutionScreenshots(const QString &executionId)
{
    changeExecution(executionId, {ExecutionsModel::screenshotsRole},
                    [](ExecutionInstance &record) { record.incrementScreenshots(); });
}

void AppStateProvider::updateExecution(const QString &executionId, const ExecutionInstance &record)
{
    // An empty role list tells views that any role may have changed. The replacement should carry
    // the same id, because the row is looked up again by `executionId` after the assignment.
    changeExecution(executionId, {}, [&](ExecutionInstance &stored) { stored = record; });
}

void AppStateProvider::setRepositoryCloned(bool cloned)
{
    m_isRepositoryCloned = cloned;
    Q_EMIT changed();
}

// A call made while another check is waiting returns at once, even if it is not silent. Silence
// suppresses only the notices of the start and of a failure; a successful check always emits
// changed(). A failed one keeps the update information found earlier.
QCoro::Task<void> AppStateProvider::checkForUpdates(bool silent)
{
    if (m_isCheckingUpdates)
        co_return;
    m_isCheckingUpdates = true;
    if (!silent)
        Q_EMIT changed();
    // The answer may come after the state has gone (a test ends, the window closes): it is then
    // dropped without touching it.
    const AsyncTask::Guard alive(this);
    try {
        // The answer lands in a local first, since members may be written only once the guard
        // shows that the state still exists. An empty answer replaces an earlier find.
        std::optional<UpdateInfo> found = co_await m_services.update->checkForUpdates();
        if (alive.gone())
            co_return;
        m_updateInfo = std::move(found);
    } catch (const std::exception &error) {
        if (alive.gone())
            co_return;
        Diagnostics::line(QStringLiteral("Error verificando actualizaciones: ") + errorText(error));
        m_isCheckingUpdates = false;
        if (!silent)
            Q_EMIT changed();
        co_return;
    }
    m_isCheckingUpdates = false;
    Q_EMIT changed();
}
