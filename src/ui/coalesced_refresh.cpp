#include "ui/coalesced_refresh.h"

CoalescedRefresh::CoalescedRefresh(QObject *parent, std::function<void()> refresh, int frameMs)
    : QObject(parent), m_refresh(std::move(refresh))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_refresh(); });
}

void CoalescedRefresh::request()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void CoalescedRefresh::flush()
{
    if (m_timer.isActive()) {
        m_timer.stop();
        m_refresh();
    }
}
