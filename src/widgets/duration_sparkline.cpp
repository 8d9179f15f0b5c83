#include "widgets/duration_sparkline.h"

#include "services/evidence_scanner.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

DurationSparkline::DurationSparkline(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"durationSparkline"_s);
    setAccessibleName(u"Duración de las ejecuciones correctas"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString DurationSparkline::durationsText(const QList<qint64> &durationsMs, std::optional<qint64> medianMs)
{
    if (durationsMs.isEmpty())
        return u"Sin ejecuciones correctas"_s;
    QStringList lengths;
    for (qint64 ms : durationsMs)
        lengths.append(EvidenceScanner::formatDuration(ms));
    QString text;
    if (medianMs)
        text += u"Mediana %1; "_s.arg(EvidenceScanner::formatDuration(*medianMs));
    text += u"más lenta %1; "_s.arg(EvidenceScanner::formatDuration(*std::max_element(durationsMs.cbegin(), durationsMs.cend())));
    return text + lengths.join(u", "_s);
}

void DurationSparkline::setDurations(const QList<qint64> &durationsMs, std::optional<qint64> medianMs)
{
    m_durations = durationsMs;
    m_median = medianMs;
    setAccessibleDescription(durationsText(durationsMs, medianMs));
    setToolTip(accessibleDescription());
    update();
}

void DurationSparkline::paintEvent(QPaintEvent *)
{
    if (m_durations.isEmpty())
        return;
    const Theme::Colors &colors = Theme::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(4, 5, -5, -5);
    const auto [low, high] = std::minmax_element(m_durations.cbegin(), m_durations.cend());
    // A flat series sits in the middle instead of on the floor.
    const double bottom = double(*low);
    const double span = std::max<double>(double(*high - *low), 1.0);
    const auto yOf = [&](qint64 value) {
        return *high == *low ? area.center().y() : area.bottom() - (double(value) - bottom) / span * area.height();
    };
    const auto xOf = [&](qsizetype index) {
        return m_durations.size() == 1 ? area.center().x()
                                       : area.left() + area.width() * double(index) / double(m_durations.size() - 1);
    };
    if (m_median && *high != *low) {
        painter.setPen(QPen(colors.outline, 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), yOf(*m_median)), QPointF(area.right(), yOf(*m_median)));
    }
    QPainterPath line;
    for (qsizetype i = 0; i < m_durations.size(); ++i) {
        const QPointF point(xOf(i), yOf(m_durations.at(i)));
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    painter.setPen(QPen(colors.primary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
    // The last run stands out, as the one the user compares with the others.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.primary);
    painter.drawEllipse(QPointF(xOf(m_durations.size() - 1), yOf(m_durations.constLast())), 3, 3);
}
