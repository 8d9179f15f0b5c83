#pragma once

#include <QMainWindow>

class AppStateProvider;

// The application's one window. Closing it while scripts run asks first; a yes stops every run
// (each is recorded as cancelled) and the window closes once their processes have gone.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppStateProvider &state, QWidget *parent = nullptr);

    // The question asked when the window is closed with `liveRuns` runs going on.
    static QString closeQuestion(int liveRuns);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void closeWhenRunsHaveEnded();

    AppStateProvider &m_state;
    bool m_closingAfterRuns = false;
};
