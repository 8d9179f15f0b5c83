#pragma once

#include "services/git_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class AppStateProvider;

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
    explicit GitController(AppStateProvider &state, QObject *parent = nullptr);

    GitService &git() const;

    // One repository operation at a time, however many screens come and go meanwhile.
    bool isBusy() const { return m_busy; }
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
    QCoro::Task<GitSettings> loadSettings();
    QCoro::Task<void> saveSettings(QString username, QString token, QString branch);

    // The sequences log their lines through `progress` and raise after the service has logged
    // its failure. Each returns the branch checked out afterwards (pull: nothing when git
    // names none).
    QCoro::Task<QString> clone(QString typedBranch, Progress progress);
    QCoro::Task<std::optional<QString>> pull(Progress progress);
    QCoro::Task<QString> switchBranch(QString branch, Progress progress);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);
    void restoreConfiguration(const Progress &progress);

    AppStateProvider &m_state;
    bool m_busy = false;
};
