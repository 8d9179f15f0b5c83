#include "ui/coalesced_refresh.h"

CoalescedRefresh::CoalescedRefresh(QObject *parent, std::function<void()> refresh, int frameMs)
    : QObject(parent), m_refresh(std::move(refresh))
{
    // Named after its screen, so a profile of the event loop tells the refreshes apart.
    m_timer.setObjectName(QStringLiteral("refresh of ") + QLatin1String(parent ? parent->metaObject()->className() : "-"));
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
