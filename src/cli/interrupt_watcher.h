#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the requests to end the command line into the interrupted() signal on the event loop's
// thread, for as long as the watcher lives: Ctrl+C (SIGINT), SIGTERM, SIGHUP (the terminal closed,
// the CI session lost) and SIGQUIT where signals exist; the console's Ctrl+C and Ctrl+Break on
// Windows, where a closed console ends the program and its Job Objects end the scripts. The program then ends its work in order instead of dying under it. While it
// lives a write to a pipe whose reader has gone fails instead of ending the program (SIGPIPE).
// Only one watcher may exist at a time.
class InterruptWatcher : public QObject {
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

Q_SIGNALS:
    void interrupted();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
