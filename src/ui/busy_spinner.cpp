/*
 * Draws a turning three-quarter arc: a timer advances a shared angle and asks for a repaint, and
 * the paint handler reads that angle. The timer runs only between the show and hide events, so a
 * hidden spinner causes no wake-ups.
 */
#include "ui/busy_spinner.h"

#include "ui/theme.h"

#include <QPainter>

#include <algorithm>

BusySpinner::BusySpinner(QWidget *parent, int diameter) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Procesando"));
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Steps of 6 degrees every 16 ms make a full turn in 60 ticks, about 0.96 s.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int penWidth = std::max(2, width() / 9); // a thin stroke on the small ones
    QPen pen(Theme::colors().primary, penWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on its path, so the inset keeps the stroke inside the widget: at 36 px
    // the pen is 4 and the circle 28 wide.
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
