#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl+C (SIGINT, and SIGTERM where signals exist; the console's Ctrl+C and Ctrl+Break on
// Windows) into the interrupted() signal on the event loop's thread, for as long as the watcher
// lives. Only one watcher may exist at a time.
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
