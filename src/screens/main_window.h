#pragma once

#include "ui/desktop_notification.h"

#include <QMainWindow>

class AppStateProvider;
class ExecutionInstance;
struct RunOutcome;

// The application's one window. Closing it while scripts run asks first; a yes stops every run
// (each is recorded as cancelled) and the window closes once their processes have gone. A run
// that ends while the user is in another window is told by a desktop notification.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppStateProvider &state, QWidget *parent = nullptr);

    // The question asked when the window is closed with `liveRuns` runs going on.
    static QString closeQuestion(int liveRuns);
    // The desktop notification of a run that ended this way.
    static DesktopNotification::Message runEndedMessage(const ExecutionInstance &execution, const RunOutcome &outcome);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void closeWhenRunsHaveEnded();
    void notifyRunEnded(const QString &executionId, const RunOutcome &outcome);

    AppStateProvider &m_state;
    bool m_closingAfterRuns = false;
};
