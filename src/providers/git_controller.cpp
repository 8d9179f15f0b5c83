/*
 * Carries out clone, pull, branch switch and settings as coroutines over the git service, and
 * answers whether an operation or a script may start. The three repository operations first wrap
 * the caller's callback with maskedProgress, so git's lines lose the known token on their way out.
 * They neither consult refusal nor set the busy flag themselves: that is the caller's part, with
 * disabledReason and a Busy object. While the flag is set, runRefusal turns scripts away, in other
 * processes too by way of the marker.
 */
#include "providers/git_controller.h"

#include "platform/async_task.h"
#include "models/secret_masking.h"
#include "platform/errors.h"
#include "platform/script_run_marker.h"
#include "providers/workspace_state.h"
#include "services/config_service.h"

#include <QFileInfo>

namespace {

void report(const GitController::Progress &progress, const QString &line)
{
    // A caller may pass an empty callback; its lines are then dropped.
    if (progress)
        progress(line);
}

} // namespace

GitController::GitController(WorkspaceState &workspace, GitService &git, ConfigService &configs, QObject *parent)
    : QObject(parent),
      m_workspace(workspace),
      m_git(git),
      m_configs(configs),
      m_operationMarker(
          std::make_unique<ScriptRunMarker>(git.applicationDir(), ScriptRunMarker::Activity::repositoryOperation))
{
}

GitController::~GitController() = default;

// Holds the busy flag for the lifetime of the object, so an operation that ends with an exception
// releases it as well. Use one at a time: the flag is not a count, and the first of two to end
// would clear it.
GitController::Busy::Busy(GitController &controller) : m_controller(&controller)
{
    controller.setBusy(true);
}

GitController::Busy::~Busy()
{
    if (m_controller)
        m_controller->setBusy(false);
}

void GitController::setBusy(bool busy)
{
    // Setting the same value again touches neither the marker nor the listeners. On a real change
    // the marker goes first, so a listener of busyChanged finds it already up to date.
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_operationMarker->setRunning(busy);
    Q_EMIT busyChanged(busy);
}

QString GitController::withDefaultBranch(const QString &branch) const
{
    // "master" is treated like no choice at all: both it and an empty name give the service's
    // default branch, while any other name is kept.
    if (branch.isEmpty() || branch == QLatin1String("master"))
        return git().defaultBranch();
    return branch;
}

std::optional<QString> GitController::refusal(Operation operation, bool hasCredentials) const
{
    // A running script comes first: nothing else would let the operation start meanwhile.
    if (m_workspace.isAnyExecutionRunning()) {
        switch (operation) {
        case Operation::clone:
            return GitService::runningScriptsMessage(GitService::WorkspaceChange::clone);
        case Operation::pull:
            return GitService::runningScriptsMessage(GitService::WorkspaceChange::pull);
        case Operation::branchSwitch:
            return GitService::runningScriptsMessage(GitService::WorkspaceChange::branchSwitch);
        }
    }
    // Credentials matter only for a clone and an existing clone only for the other two, so a pull
    // without credentials is not refused here.
    if (operation == Operation::clone && !hasCredentials)
        return QStringLiteral("Primero configura las credenciales de Git");
    if (operation != Operation::clone && !m_workspace.isRepositoryCloned())
        return QStringLiteral("Primero debes clonar el repositorio");
    return std::nullopt;
}

std::optional<QString> GitController::runRefusal() const
{
    // m_busy covers this process; the marker adds operations under way in other processes on the
    // same folder.
    if (m_busy || ScriptRunMarker::anyRunning(m_git.applicationDir(), ScriptRunMarker::Activity::repositoryOperation))
        return QStringLiteral("Hay una operación de Git en curso: espera a que termine para ejecutar scripts");
    return std::nullopt;
}

std::optional<QString> GitController::busyReason() const
{
    if (m_busy)
        return QStringLiteral("Hay una operación de Git en curso");
    return std::nullopt;
}

std::optional<QString> GitController::disabledReason(Operation operation, bool hasCredentials) const
{
    // Busy is reported ahead of the other reasons, so during an operation the answer does not
    // depend on credentials or on the clone.
    if (const std::optional<QString> busy = busyReason())
        return busy;
    return refusal(operation, hasCredentials);
}

QString GitController::masked(const QString &text) const
{
    return SecretMasking::withoutToken(text, m_knownToken);
}

// The returned callback holds its own copies of the caller's callback and of the token, so it does
// not need the controller to outlive it, and saving another token midway does not alter it. If the
// store cannot be read, a token learnt earlier is still used.
QCoro::Task<GitController::Progress> GitController::maskedProgress(Progress progress)
{
    const AsyncTask::Guard alive(this);
    try {
        const GitCredentials credentials = co_await m_git.getCredentials();
        if (!alive.gone() && credentials.password)
            m_knownToken = *credentials.password;
    } catch (...) {
        // No store to ask: git will refuse without credentials anyway.
    }
    // git's output reaches the screen and the command line only through this.
    const QString token = !alive.gone() ? m_knownToken : QString();
    co_return [progress = std::move(progress), token](const QString &line) {
        if (progress)
            progress(SecretMasking::withoutToken(line, token));
    };
}

QCoro::Task<GitSettings> GitController::loadSettings()
{
    const AsyncTask::Guard alive(this);
    GitService &git = this->git();
    GitSettings settings;
    settings.hasCredentials = co_await git.hasCredentials();
    if (alive.gone())
        co_return settings;
    const QString remembered = git.getBranch();
    settings.branch = withDefaultBranch(remembered);
    // A remembered branch that was replaced by the default is written back, so later readers of
    // the setting get the same name.
    if (settings.branch != remembered)
        git.saveBranch(settings.branch);
    // The credentials are fetched only when the store reported some; reading them also teaches the
    // controller which token to mask.
    if (settings.hasCredentials) {
        settings.credentials = co_await git.getCredentials();
        if (!alive.gone())
            m_knownToken = settings.credentials.password.value_or(QString());
    }
    if (!alive.gone() && m_workspace.isRepositoryCloned())
        settings.currentBranch = co_await git.getCurrentBranch();
    co_return settings;
}

// The parameters are taken by value because the coroutine suspends while saving, and references to
// the caller's strings might not last that long. If saving the credentials throws, neither the
// branch nor the known token changes.
QCoro::Task<void> GitController::saveSettings(QString username, QString token, QString branch)
{
    const AsyncTask::Guard alive(this);
    GitService &git = this->git();
    co_await git.saveCredentials(username, token);
    git.saveBranch(branch);
    if (!alive.gone())
        m_knownToken = token;
}

// Runs on after every screen has gone: the state, which outlives them, still learns the outcome.
QCoro::Task<QString> GitController::clone(QString typedBranch, Progress unmasked)
{
    const AsyncTask::Guard alive(this);
    GitService &git = this->git();
    const Progress progress = co_await maskedProgress(std::move(unmasked));
    const QString branch = withDefaultBranch(typedBranch.trimmed());
    // Saved before the clone starts, so the choice is remembered even when cloning fails.
    git.saveBranch(branch);
    report(progress, QStringLiteral("Iniciando clonación del repositorio..."));
    report(progress, QStringLiteral("URL: ") + git.repositoryUrl());
    report(progress, QStringLiteral("Rama: ") + branch);
    report(progress, QString());
    try {
        co_await git.cloneRepository(branch, progress);
    } catch (...) {
        // A failed clone leaves the workspace as it was: it counts as cloned when it still is.
        if (!alive.gone())
            m_workspace.setRepositoryCloned(git.isRepositoryCloned());
        // Passed on after the flag is corrected, so the caller still gets the error itself.
        throw;
    }
    // Without the controller the workspace must not be touched, so the requested branch is the
    // answer.
    if (alive.gone())
        co_return branch;
    m_workspace.setRepositoryCloned(true);
    restoreConfiguration(progress);
    // The branch git reports takes precedence over the requested one, which serves only when git
    // names none.
    const std::optional<QString> current = co_await git.getCurrentBranch();
    co_return current.value_or(branch);
}

// The clone keeps the user's config.json; a workspace that had none gets the configuration the
// program holds, so that the test data in use stays on disk.
void GitController::restoreConfiguration(const Progress &progress)
{
    const std::optional<ConfigModel> &config = m_workspace.currentConfig();
    if (!config)
        return;
    try {
        const ConfigService &service = m_configs;
        // An existing file wins over the configuration in memory and is never overwritten here.
        if (QFileInfo::exists(service.getConfigPath()))
            return;
        service.writeConfig(*config);
        report(progress, QStringLiteral("✓ config.json escrito con la configuración actual"));
    } catch (...) {
        // Only reported, not raised: the clone itself has succeeded and must not look failed
        // because of this file.
        report(progress, QStringLiteral("⚠️ No se pudo escribir config.json: ") + currentErrorText());
    }
}

QCoro::Task<std::optional<QString>> GitController::pull(Progress unmasked)
{
    GitService &git = this->git();
    const Progress progress = co_await maskedProgress(std::move(unmasked));
    report(progress, QStringLiteral("Actualizando repositorio..."));
    report(progress, QString());
    // An error here goes to the caller, and the workspace's cloned flag is left as it is.
    co_await git.pullRepository(progress);
    co_return co_await git.getCurrentBranch();
}

QCoro::Task<QString> GitController::switchBranch(QString branch, Progress unmasked)
{
    GitService &git = this->git();
    const Progress progress = co_await maskedProgress(std::move(unmasked));
    report(progress, QStringLiteral("Cambiando a rama: ") + branch);
    report(progress, QString());
    co_await git.checkoutBranch(branch, progress);
    // Asked after the checkout, so the caller shows the branch git is really on, with the
    // requested name as the fallback.
    const std::optional<QString> current = co_await git.getCurrentBranch();
    co_return current.value_or(branch);
}
