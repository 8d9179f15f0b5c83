#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Turns a burst of state notifications into at most one redraw per frame: request() may be
// called any number of times; the refresh runs once, on the next frame.
class CoalescedRefresh : public QObject {
    Q_OBJECT

public:
    CoalescedRefresh(QObject *parent, std::function<void()> refresh, int frameMs = 16);

    void request();
    // Runs a pending refresh now (tests, and before reading what the view shows).
    void flush();

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
};
