/*
 * Paints one stacked bar per day, passed runs at the bottom and failed ones on top, scaled so that
 * the tallest day fills the plot. setDays stores the list and its spoken description; sizes are
 * worked out afresh from that list at each paint and tooltip. barRect, paintEvent and event each
 * divide the plot into equal slots with the same formula, so a change to one must be made in all
 * three, or bars, labels and tooltips drift apart.
 */
#include "widgets/runs_per_day_chart.h"

#include "ui/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr double leftMargin = 34;
constexpr double rightMargin = 8;
constexpr double topMargin = 26;    // the legend
constexpr double bottomMargin = 22; // the day labels
} // namespace

RunsPerDayChart::RunsPerDayChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"runsPerDayChart"_s);
    setAccessibleName(u"Ejecuciones por día"_s);
    setMouseTracking(true);
}

QString RunsPerDayChart::dayText(const RunTrends::DayCount &day)
{
    return u"%1: %2 correctas, %3 fallidas"_s.arg(day.day.toString(u"dd/MM"_s)).arg(day.passed).arg(day.failed);
}

QString RunsPerDayChart::daysText(const QList<RunTrends::DayCount> &days)
{
    // Without this, constFirst and constLast below would read from an empty list.
    if (days.isEmpty())
        return {};
    int passed = 0;
    int failed = 0;
    QStringList withRuns;
    for (const RunTrends::DayCount &day : days) {
        passed += day.passed;
        failed += day.failed;
        // Days without runs still lie within the range but are not listed. Passed/failed counts of
        // 4/1, 0/0 and 2/0 give totals of 6 and 1, and two days named.
        if (day.passed + day.failed > 0)
            withRuns.append(dayText(day));
    }
    QString text = u"Del %1 al %2: %3 correctas y %4 fallidas."_s.arg(days.constFirst().day.toString(u"dd/MM/yyyy"_s),
                                                                      days.constLast().day.toString(u"dd/MM/yyyy"_s))
                       .arg(passed)
                       .arg(failed);
    if (!withRuns.isEmpty())
        text += u" "_s + withRuns.join(u". "_s) + u"."_s;
    return text;
}

void RunsPerDayChart::setDays(const QList<RunTrends::DayCount> &days)
{
    m_days = days;
    setAccessibleDescription(daysText(days));
    update();
}

// Zero when there are no days or no runs; barRect raises that to 1 before dividing, while the axis
// label shows the 0.
int RunsPerDayChart::tallestDay() const
{
    int tallest = 0;
    for (const RunTrends::DayCount &day : m_days)
        tallest = std::max(tallest, day.passed + day.failed);
    return tallest;
}

QRectF RunsPerDayChart::plotArea() const
{
    return QRectF(rect()).adjusted(leftMargin, topMargin, -rightMargin, -bottomMargin);
}

// `base` is the count already stacked below this part. With a plot 300 wide and 30 days, a slot is
// 10, the gap 2.5 and the bar 7.5. With a plot 100 high and a tallest day of 5, one run is 20
// high, so 1 failed on a base of 4 spans from 80 to 100 above the floor.
QRectF RunsPerDayChart::barRect(qsizetype index, int value, int base) const
{
    const QRectF area = plotArea();
    // At least one slot, so that an empty list does not divide by zero.
    const double slot = area.width() / double(std::max<qsizetype>(m_days.size(), 1));
    // A quarter of the slot, capped at 6 once slots are wider than 24.
    const double gap = std::min(slot * 0.25, 6.0);
    const double scale = area.height() / double(std::max(tallestDay(), 1));
    const double left = area.left() + slot * double(index) + gap / 2;
    return QRectF(left, area.bottom() - (base + value) * scale, slot - gap, value * scale);
}

void RunsPerDayChart::paintEvent(QPaintEvent *)
{
    const Theme::Colors &colors = Theme::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    const QFontMetricsF metrics(font());

    // Legend, top right.
    double legendRight = area.right();
    // Laid out from right to left, so the first entry ends up rightmost.
    for (const auto &[text, color] : {std::pair{u"Fallidas"_s, colors.error}, std::pair{u"Correctas"_s, colors.success}}) {
        const double textWidth = metrics.horizontalAdvance(text);
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(QPointF(legendRight - textWidth, 14), text);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(legendRight - textWidth - 16, 4, 11, 11), 2, 2);
        // The swatch starts 16 left of the text, so a step of 30 leaves 14 clear before the next
        // entry.
        legendRight -= textWidth + 30;
    }

    // Axis: the floor, and the tallest day's count at the top.
    painter.setPen(QPen(colors.outlineVariant, 1));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.setPen(QPen(colors.outlineVariant, 1, Qt::DashLine));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.setPen(colors.onSurfaceVariant);
    const int tallest = tallestDay();
    // The box is 18 high and centred on the line, which sets the number level with it.
    painter.drawText(QRectF(0, area.top() - 9, leftMargin - 6, 18), Qt::AlignRight | Qt::AlignVCenter, QString::number(tallest));
    painter.drawText(QRectF(0, area.bottom() - 9, leftMargin - 6, 18), Qt::AlignRight | Qt::AlignVCenter, u"0"_s);

    for (qsizetype i = 0; i < m_days.size(); ++i) {
        const RunTrends::DayCount &day = m_days.at(i);
        painter.setPen(Qt::NoPen);
        if (day.passed > 0) {
            painter.setBrush(colors.success);
            painter.drawRect(barRect(i, day.passed, 0));
        }
        if (day.failed > 0) {
            painter.setBrush(colors.error);
            // Starts where the passed part ends.
            painter.drawRect(barRect(i, day.failed, day.passed));
        }
    }

    // Day labels from the last day back, every day, week, fortnight or four weeks: as often as
    // they fit.
    painter.setPen(colors.onSurfaceVariant);
    const double slot = area.width() / double(std::max<qsizetype>(m_days.size(), 1));
    const double labelWidth = metrics.horizontalAdvance(u"00/00"_s) + 8;
    qsizetype step = 1;
    // Takes the first step whose labels fit, or 28 if none does. With slots of 10 and labels of
    // 48, 52 are needed: daily gives 10, weekly 70, so weekly is used.
    for (const qsizetype candidate : {qsizetype(1), qsizetype(7), qsizetype(14), qsizetype(28)}) {
        step = candidate;
        if (slot * double(candidate) >= labelWidth + 4)
            break;
    }
    // Counting back keeps the last day labelled whatever the step: 30 days by week label indices
    // 29, 22, 15, 8 and 1.
    for (qsizetype i = m_days.size() - 1; i >= 0; i -= step) {
        const double centre = area.left() + slot * (double(i) + 0.5);
        const QRectF box(centre - labelWidth / 2, area.bottom() + 3, labelWidth, bottomMargin - 3);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, m_days.at(i).day.toString(u"dd/MM"_s));
    }
}

bool RunsPerDayChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QRectF area = plotArea();
        const double slot = area.width() / double(std::max<qsizetype>(m_days.size(), 1));
        // The conversion cuts towards zero, so a point 4 left of the plot with slots of 10 gives
        // -0.4 and index 0. That is why the left edge is tested separately below. Height is not
        // tested: the whole column answers, its label included.
        const qsizetype index = qsizetype((help->pos().x() - area.left()) / slot);
        if (help->pos().x() >= area.left() && index >= 0 && index < m_days.size())
            QToolTip::showText(help->globalPos(), dayText(m_days.at(index)), this);
        else
            QToolTip::hideText();
        // Handled even when no day is hit, so the default tooltip handling does not run.
        return true;
    }
    return QWidget::event(event);
}
