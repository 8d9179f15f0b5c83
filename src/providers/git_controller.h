#pragma once

#include "services/git_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class ConfigService;
class ScriptRunMarker;
class WorkspaceState;

// What the Git screen shows when it opens.
struct GitSettings {
    bool hasCredentials = false;
    QString branch;                        // the remembered branch, the default in place of empty or master
    GitCredentials credentials;            // read only when stored
    std::optional<QString> currentBranch;  // git's branch, asked only when the repository counts as cloned
};

// The repository workflows that the Git screen and the command line share: the one busy flag,
// the branch rule, when an operation may start, and the clone, pull and branch switch sequences
// with the lines they log and what they change in the application state. No widgets: callers
// show the lines and the outcome their own way.
class GitController : public QObject {
    Q_OBJECT

public:
    using Progress = GitService::Progress;
    enum class Operation { clone, pull, branchSwitch };

    // The state owns the controller and outlives it.
    GitController(WorkspaceState &workspace, GitService &git, ConfigService &configs, QObject *parent = nullptr);
    ~GitController() override;

    GitService &git() const { return m_git; }

    // One repository operation at a time, however many screens come and go meanwhile. While it
    // runs, the other processes of the program see it too and start no script.
    bool isBusy() const { return m_busy; }
    // Why no script may start now: a repository operation of this or another process replaces
    // the workspace. Nothing when scripts may start.
    std::optional<QString> runRefusal() const;
    // Raises the busy flag for its life; it may outlive the controller.
    class Busy {
    public:
        explicit Busy(GitController &controller);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        QPointer<GitController> m_controller;
    };

    // The branch rule: an empty branch or `master` means the default branch.
    QString withDefaultBranch(const QString &branch) const;

    // Why the operation cannot start now, or nothing when it can (the busy flag aside).
    std::optional<QString> refusal(Operation operation, bool hasCredentials) const;
    // "An operation runs" while the busy flag is raised.
    std::optional<QString> busyReason() const;
    // Why its button is off: the busy flag first, then the refusal.
    std::optional<QString> disabledReason(Operation operation, bool hasCredentials) const;

    // The stored settings with the branch rule applied; a replaced branch is stored back.
    // The text with the stored token hidden, as every line of the operations is: for errors that
    // the callers show.
    QString masked(const QString &text) const;

    [[nodiscard]] QCoro::Task<GitSettings> loadSettings();
    [[nodiscard]] QCoro::Task<void> saveSettings(QString username, QString token, QString branch);

    // The sequences log their lines through `progress` and raise after the service has logged
    // its failure. Each returns the branch checked out afterwards (pull: nothing when git
    // names none).
    [[nodiscard]] QCoro::Task<QString> clone(QString typedBranch, Progress progress);
    [[nodiscard]] QCoro::Task<std::optional<QString>> pull(Progress progress);
    [[nodiscard]] QCoro::Task<QString> switchBranch(QString branch, Progress progress);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);
    // Learns the stored token (when a store answers) and hands back `progress` with it hidden.
    [[nodiscard]] QCoro::Task<Progress> maskedProgress(Progress progress);
    void restoreConfiguration(const Progress &progress);

    WorkspaceState &m_workspace;
    GitService &m_git;
    ConfigService &m_configs;
    std::unique_ptr<ScriptRunMarker> m_operationMarker;
    bool m_busy = false;
    QString m_knownToken; // the stored token, hidden in every line and error shown
};
