#include "providers/git_controller.h"

#include "platform/errors.h"
#include "providers/app_state_provider.h"
#include "services/config_service.h"

#include <QFileInfo>

namespace {

void report(const GitController::Progress &progress, const QString &line)
{
    if (progress)
        progress(line);
}

} // namespace

GitController::GitController(AppStateProvider &state, QObject *parent) : QObject(parent), m_state(state) {}

GitService &GitController::git() const
{
    return m_state.gitService();
}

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
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

QString GitController::withDefaultBranch(const QString &branch) const
{
    if (branch.isEmpty() || branch == QLatin1String("master"))
        return git().defaultBranch();
    return branch;
}

std::optional<QString> GitController::refusal(Operation operation, bool hasCredentials) const
{
    // A running script comes first: nothing else would let the operation start meanwhile.
    if (m_state.isAnyExecutionRunning()) {
        switch (operation) {
        case Operation::clone:
            return GitService::runningScriptsMessage(GitService::WorkspaceChange::clone);
        case Operation::pull:
            return GitService::runningScriptsMessage(GitService::WorkspaceChange::pull);
        case Operation::branchSwitch:
            return GitService::runningScriptsMessage(GitService::WorkspaceChange::branchSwitch);
        }
    }
    if (operation == Operation::clone && !hasCredentials)
        return QStringLiteral("Primero configura las credenciales de Git");
    if (operation != Operation::clone && !m_state.isRepositoryCloned())
        return QStringLiteral("Primero debes clonar el repositorio");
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
    if (const std::optional<QString> busy = busyReason())
        return busy;
    return refusal(operation, hasCredentials);
}

QCoro::Task<GitSettings> GitController::loadSettings()
{
    QPointer self{this};
    GitService &git = this->git();
    GitSettings settings;
    settings.hasCredentials = co_await git.hasCredentials();
    if (!self)
        co_return settings;
    const QString remembered = git.getBranch();
    settings.branch = withDefaultBranch(remembered);
    if (settings.branch != remembered)
        git.saveBranch(settings.branch);
    if (settings.hasCredentials)
        settings.credentials = co_await git.getCredentials();
    if (self && m_state.isRepositoryCloned())
        settings.currentBranch = co_await git.getCurrentBranch();
    co_return settings;
}

QCoro::Task<void> GitController::saveSettings(QString username, QString token, QString branch)
{
    GitService &git = this->git();
    co_await git.saveCredentials(username, token);
    git.saveBranch(branch);
}

// Runs on after every screen has gone: the state, which outlives them, still learns the outcome.
QCoro::Task<QString> GitController::clone(QString typedBranch, Progress progress)
{
    QPointer self{this};
    GitService &git = this->git();
    const QString branch = withDefaultBranch(typedBranch.trimmed());
    git.saveBranch(branch);
    report(progress, QStringLiteral("Iniciando clonación del repositorio..."));
    report(progress, QStringLiteral("URL: ") + git.repositoryUrl());
    report(progress, QStringLiteral("Rama: ") + branch);
    report(progress, QString());
    try {
        co_await git.cloneRepository(branch, progress);
    } catch (...) {
        // A failed clone leaves the workspace as it was: it counts as cloned when it still is.
        if (self)
            m_state.setRepositoryCloned(git.isRepositoryCloned());
        throw;
    }
    if (!self)
        co_return branch;
    m_state.setRepositoryCloned(true);
    restoreConfiguration(progress);
    const std::optional<QString> current = co_await git.getCurrentBranch();
    co_return current.value_or(branch);
}

// The clone keeps the user's config.json; a workspace that had none gets the configuration the
// program holds, so that the test data in use stays on disk.
void GitController::restoreConfiguration(const Progress &progress)
{
    const std::optional<ConfigModel> &config = m_state.currentConfig();
    if (!config)
        return;
    try {
        const ConfigService &service = m_state.configService();
        if (QFileInfo::exists(service.getConfigPath()))
            return;
        service.writeConfig(*config);
        report(progress, QStringLiteral("✓ config.json escrito con la configuración actual"));
    } catch (...) {
        report(progress, QStringLiteral("⚠️ No se pudo escribir config.json: ") + currentErrorText());
    }
}

QCoro::Task<std::optional<QString>> GitController::pull(Progress progress)
{
    GitService &git = this->git();
    report(progress, QStringLiteral("Actualizando repositorio..."));
    report(progress, QString());
    co_await git.pullRepository(progress);
    co_return co_await git.getCurrentBranch();
}

QCoro::Task<QString> GitController::switchBranch(QString branch, Progress progress)
{
    GitService &git = this->git();
    report(progress, QStringLiteral("Cambiando a rama: ") + branch);
    report(progress, QString());
    co_await git.checkoutBranch(branch, progress);
    const std::optional<QString> current = co_await git.getCurrentBranch();
    co_return current.value_or(branch);
}
