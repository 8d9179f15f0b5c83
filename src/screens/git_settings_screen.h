#pragma once

#include "providers/git_controller.h"

#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppStateProvider;
class BusySpinner;
class Card;
class Chip;
class CoalescedRefresh;
class GitLogView;
class GitService;
class InfoRow;
class QFrame;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;

// The Git section of the main window: the GitLab user name, token and branch; clone or re-clone,
// pull and branch switch; and the log of the last operation, line by line. It observes the
// application state for the repository-cloned flag and works through its GitService.
//
// The workflows are the application state's GitController: a clone that is running when the user
// leaves the section runs to its end, its lines are no longer shown, but its outcome still sets
// the state's repository-cloned flag, and the next Git screen stays busy until it has ended.
class GitSettingsScreen : public QWidget {
    Q_OBJECT

public:
    explicit GitSettingsScreen(AppStateProvider &state, QWidget *parent = nullptr);
    ~GitSettingsScreen() override;

    void saveCredentials();
    void cloneRepository();
    void pullRepository();
    void changeBranch();
    void restoreDefaultBranch();
    void showTokenInstructions();

    void addLog(const QString &line);
    void clearLogs();
    void copyLogsToClipboard();
    void scrollToBottom();
    void scrollToLogs();
    void showError(const QString &text);

    bool isLoaded() const { return m_loaded; }
    bool isBusy() const;
    bool hasStoredCredentials() const { return m_hasCredentials; }
    QString currentBranch() const { return m_currentBranch; }
    const QStringList &logLines() const { return m_log; }

Q_SIGNALS:
    void settingsLoaded();

private:
    // False when the operation may not start now; the reason is shown.
    bool mayStart(GitController::Operation operation);
    std::function<void(const QString &)> logProgress();
    void reportFailure(const QString &notificationPrefix, const QString &error);
    QWidget *buildHeader();
    QWidget *buildCredentialsCard();
    QWidget *buildRepositoryCard();
    QWidget *buildActionsCard();
    QWidget *buildLogCard();
    QLineEdit *buildField(QLayout *layout, const QString &objectName, const QString &label, const QString &iconName,
                          const QString &hint);
    InfoRow *buildInfoRow(QLayout *layout, const QString &objectName, const QString &label, const QString &value);

    [[nodiscard]] QCoro::Task<void> loadSettings();
    [[nodiscard]] QCoro::Task<void> runSave();
    [[nodiscard]] QCoro::Task<void> runClone();
    [[nodiscard]] QCoro::Task<void> runPull();
    [[nodiscard]] QCoro::Task<void> runBranchSwitch(QString branch);
    // Empties the log and brings it into view; false when the screen went away meanwhile.
    [[nodiscard]] QCoro::Task<bool> prepareLog();

    GitService &git() const;
    QString defaultBranch() const;
    void showWhyDisabled(QWidget *button, const std::optional<QString> &reason);
    QString withoutToken(QString text) const;
    void setCurrentBranch(const QString &branch);
    void refresh();
    void followLogEnd();

    AppStateProvider &m_state;
    GitController &m_controller;
    CoalescedRefresh *m_refresh;
    bool m_loaded = false;
    bool m_hasCredentials = false;
    QString m_currentBranch;
    QStringList m_log;

    QScrollArea *m_page = nullptr;
    Chip *m_credentialsChip = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_token = nullptr;
    QLineEdit *m_branch = nullptr;
    QToolButton *m_restoreButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    InfoRow *m_statusRow = nullptr;
    InfoRow *m_currentBranchRow = nullptr;
    QPushButton *m_cloneButton = nullptr;
    QLabel *m_recloneNote = nullptr;
    QPushButton *m_pullButton = nullptr;
    QPushButton *m_branchButton = nullptr;
    Card *m_logCard = nullptr;
    GitLogView *m_logView = nullptr;
    QToolButton *m_copyButton = nullptr;
    BusySpinner *m_busyIndicator = nullptr;
    QPropertyAnimation *m_logAnimation = nullptr;
    QPropertyAnimation *m_pageAnimation = nullptr;
    QTimer *m_pageFollow = nullptr;
};
