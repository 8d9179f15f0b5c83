#pragma once

#include "services/run_trends.h"

#include <QList>
#include <QWidget>

// The runs of each day of the period as stacked bars: passed (flaky ones included) at the bottom,
// failed on top, oldest day on the left, with the tallest day's count on the axis and a legend.
// A bar's tooltip and the chart's accessible description give the numbers as text.
class RunsPerDayChart : public QWidget {
    Q_OBJECT

public:
    explicit RunsPerDayChart(QWidget *parent = nullptr);

    void setDays(const QList<RunTrends::DayCount> &days);
    const QList<RunTrends::DayCount> &days() const { return m_days; }

    QSize sizeHint() const override { return {640, 180}; }
    QSize minimumSizeHint() const override { return {240, 150}; }

    // "Del 14/02/2024 al 14/03/2024: 37 correctas y 7 fallidas. 24/02: 1 correctas, 0 fallidas. …"
    // (days without runs are left out of the list).
    static QString daysText(const QList<RunTrends::DayCount> &days);
    static QString dayText(const RunTrends::DayCount &day);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF plotArea() const;
    QRectF barRect(qsizetype index, int value, int base) const;
    int tallestDay() const;

    QList<RunTrends::DayCount> m_days;
};
