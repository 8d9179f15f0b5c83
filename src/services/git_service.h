#pragma once

#include "platform/credential_store.h"
#include "platform/preference_store.h"
#include "platform/process_runner.h"
#include "platform/workspace_layout.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class WorkspaceReplacement;

// The Git credentials as handed to callers; an entry that was never stored is nothing.
struct GitCredentials {
    std::optional<QString> username;
    std::optional<QString> password;
};

// The application's one door to the test repository: the stored credentials and branch, the
// quick environment probes, and the long operations (clone, pull, branch switch) that report
// one line at a time through a progress callback and raise on failure after logging it.
class GitService {
public:
    using Progress = std::function<void(const QString &)>;
    // The operations that replace or change the workspace's files.
    enum class WorkspaceChange { clone, pull, branchSwitch };

    static constexpr std::chrono::milliseconds defaultCloneTimeLimit{300'000};
    static constexpr std::chrono::milliseconds defaultPullTimeLimit{120'000};
    static QString usernameKey();  // git_username
    static QString passwordKey();  // git_password
    static QString branchKey();    // git_branch

    GitService(QString applicationDir, QString repositoryUrl, QString defaultBranch,
               std::shared_ptr<CredentialStore> credentials, std::shared_ptr<PreferenceStore> preferences,
               std::chrono::milliseconds cloneTimeLimit = defaultCloneTimeLimit,
               std::chrono::milliseconds pullTimeLimit = defaultPullTimeLimit);

    QString applicationDir() const { return m_layout.applicationDir(); }
    QString repositoryUrl() const { return m_repositoryUrl; }
    QString defaultBranch() const { return m_defaultBranch; }

    QString getWorkspacePath() const;
    bool isRepositoryCloned() const;

    [[nodiscard]] QCoro::Task<GitCredentials> getCredentials() const;
    [[nodiscard]] QCoro::Task<void> saveCredentials(QString username, QString token) const;
    [[nodiscard]] QCoro::Task<bool> hasCredentials() const;
    QString getBranch() const;
    void saveBranch(const QString &branch) const;

    // The probes never raise: every failure answers false.
    [[nodiscard]] QCoro::Task<bool> isGitInstalled() const;
    [[nodiscard]] QCoro::Task<bool> isVpnConnected() const;
    [[nodiscard]] QCoro::Task<bool> canReachGitLabServer() const;

    // A script that runs loses its files when the workspace changes under it: while any process
    // of the program runs scripts on this workspace, clone, pull and branch switch raise this
    // message before they log or touch anything.
    static QString runningScriptsMessage(WorkspaceChange change);
    bool areScriptsRunning() const;

    // Returns the workspace path.
    [[nodiscard]] QCoro::Task<QString> cloneRepository(QString branch, Progress progress) const;
    // Never raises: every failure only adds warning lines.
    [[nodiscard]] QCoro::Task<void> compileTypeScriptAfterClone(QString workspacePath, Progress progress) const;
    [[nodiscard]] QCoro::Task<void> pullRepository(Progress progress) const;
    // Nothing when there is no workspace or git fails; never raises.
    [[nodiscard]] QCoro::Task<std::optional<QString>> getCurrentBranch() const;
    // The workspace's branch and short commit id, for the run records; empty texts (and no
    // diagnostic) where the workspace is no repository.
    struct Revision {
        QString branch;
        QString commit;
    };
    [[nodiscard]] QCoro::Task<Revision> getCurrentRevision() const;
    [[nodiscard]] QCoro::Task<void> checkoutBranch(QString branch, Progress progress) const;

private:
    [[nodiscard]] QCoro::Task<QString> cloneSteps(QString branch, Progress progress) const;
    [[nodiscard]] QCoro::Task<void> pullSteps(Progress progress) const;
    [[nodiscard]] QCoro::Task<void> checkoutSteps(QString branch, Progress progress) const;
    [[nodiscard]] QCoro::Task<void> compileSteps(QString workspacePath, Progress progress) const;

    [[nodiscard]] QCoro::Task<void> requireValidBranchName(QString branch) const;
    void requireNoRunningScripts(WorkspaceChange change) const;
    [[nodiscard]] QCoro::Task<GitCredentials> requireCredentials() const;
    void replaceWorkspace(const WorkspaceReplacement &replacement, const Progress &progress) const;
    void logStructure(const QString &workspacePath, const Progress &progress) const;
    // A git command in the workspace; the one that talks to the server gets the credentials.
    ProcessRequest workspaceRequest(CommandLine command) const;
    [[nodiscard]] QCoro::Task<ProcessResult> runWithCredentials(ProcessRequest request, GitCredentials credentials) const;

    WorkspaceLayout m_layout;
    QString m_repositoryUrl;
    bool m_repositoryUrlCarriedCredentials = false;
    QString m_defaultBranch;
    std::shared_ptr<CredentialStore> m_credentials;
    std::shared_ptr<PreferenceStore> m_preferences;
    std::chrono::milliseconds m_cloneTimeLimit;
    std::chrono::milliseconds m_pullTimeLimit;
};
