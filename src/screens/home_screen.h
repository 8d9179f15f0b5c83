#pragma once

#include <QWidget>

#include <array>

class AppStateProvider;
class BottomNavigationBar;
class Chip;
class IconButton;
class CoalescedRefresh;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The main window's content: title bar with the update button, the menu and the repository chip;
// a progress indicator while the state loads; then the workspace health banner over the screen
// of the selected destination; and the bottom navigation. Each screen is made the first time it
// is chosen and then stays, with its view state, while the user moves between them.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    enum Destination { execution = 0, history = 1, git = 2 };

    explicit HomeScreen(AppStateProvider &state, QWidget *parent = nullptr);

    int selectedDestination() const { return m_selected; }
    void selectDestination(int index);
    QWidget *currentScreen() const { return m_screen; }

    void checkForUpdates();
    void showUpdateDialog();
    void showAboutDialog();

protected:
    // Tab follows the reading order: title bar, banner, the screen shown, navigation.
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTitleBar();
    QWidget *buildLoadingPage();
    QWidget *buildContentPage();
    QWidget *screenAt(int index);
    static void focusFirstControlOf(QWidget *screen);
    void keepFocusInWindow();
    void focusScreenAtStart();
    void refresh();
    void refreshUpdateButton();

    AppStateProvider &m_state;
    CoalescedRefresh *m_refresh;
    int m_selected = execution;
    IconButton *m_updateButton = nullptr;
    QWidget *m_updateDot = nullptr;
    Chip *m_repositoryChip = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_contentPage = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_healthBanner = nullptr;
    QWidget *m_screen = nullptr; // the one shown
    QStackedWidget *m_screens = nullptr;
    std::array<QWidget *, 3> m_screenAt{};
    BottomNavigationBar *m_navigation = nullptr;
    QWidget *m_watchedWindow = nullptr;
};
