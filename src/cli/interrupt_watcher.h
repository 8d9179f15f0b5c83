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

    // True from the moment the signal arrived, before interrupted() reaches the event loop. In a
    // terminal Ctrl+C reaches the child processes too, and the end of one of them can be seen
    // before interrupted() is delivered; its handler asks this to know the end came from Ctrl+C.
    static bool wasInterrupted();

Q_SIGNALS:
    void interrupted();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
