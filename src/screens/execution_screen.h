#pragma once

#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class AppStateProvider;
class CoalescedRefresh;
class ExecutionTabContent;
class QHBoxLayout;
class QPushButton;
class QStackedLayout;
class QTabBar;
class QToolButton;
class QVBoxLayout;

// "Ejecutar": one tab per open execution, an add button (at most ten), a button that opens one tab
// per chosen test-data profile for one script, and a button that closes every execution not
// running. Only the selected tab's content exists; the executions, their
// logs and their runs live in the application state and outlive this screen.
class ExecutionScreen : public QWidget {
    Q_OBJECT

public:
    explicit ExecutionScreen(AppStateProvider &state, QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<void> createNewTab();
    // The chosen script's name; nothing when the catalogue is empty or the user cancelled.
    [[nodiscard]] QCoro::Task<std::optional<QString>> selectScriptDialog();
    // "Ejecutar con perfiles…": one new tab per chosen profile, all for one chosen script; none
    // when they would pass the limit of ten.
    [[nodiscard]] QCoro::Task<void> openTabsWithProfiles();
    void closeTab(const QString &executionId);
    void closeFinished();
    void rebuildTabController();

    QTabBar *tabBar() const { return m_tabBar; }
    // The ids of the tabs, in tab order (as they were when the tab bar was made).
    const QStringList &tabIds() const { return m_tabIds; }
    ExecutionTabContent *currentContent() const { return m_content; }
    // Redraws now what a pending notification would redraw on the next frame.
    void refreshNow();

protected:
    // Coming back to the screen with no execution open starts the first one, as opening it does.
    void showEvent(QShowEvent *event) override;

private:
    // A script chosen in the script dialog, with the profile chosen there (empty for none).
    struct ScriptChoice {
        QString scriptName;
        QString profileName;
    };

    QWidget *buildEmptyState();
    [[nodiscard]] QCoro::Task<std::optional<ScriptChoice>> chooseScript();
    void startTabsWithProfiles();
    // False, with the reason shown, when a new tab cannot be opened (ten already, or no repository).
    bool mayOpenTab();
    QWidget *buildTabsPage();
    void initializeWithFirstTab();
    void refresh();
    void refreshTabLabels();
    void refreshTopBar();
    void selectTab(int index);
    void showContent(const QString &executionId);
    void startNewTab();

    AppStateProvider &m_state;
    CoalescedRefresh *m_refresh = nullptr;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_tabsPage = nullptr;
    QHBoxLayout *m_topBar = nullptr;
    QVBoxLayout *m_tabsLayout = nullptr;
    QPushButton *m_emptyStateButton = nullptr;
    QPushButton *m_emptyStateProfilesButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_profilesButton = nullptr;
    QToolButton *m_closeFinishedButton = nullptr;
    QTabBar *m_tabBar = nullptr;
    QStringList m_tabIds;
    ExecutionTabContent *m_content = nullptr;
    QWidget *m_contentHost = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    bool m_waitingForLoad = false;
    bool m_shownBefore = false;
};
