#include "widgets/busy_spinner.h"

#include "ui/theme.h"

#include <QPainter>

BusySpinner::BusySpinner(QWidget *parent, int diameter) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Procesando"));
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int penWidth = 4;
    QPen pen(Theme::colors().primary, penWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF circle = QRectF(rect()).adjusted(penWidth, penWidth, -penWidth, -penWidth);
    // Qt counts angles in sixteenths of a degree, counter-clockwise.
    painter.drawArc(circle, -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
