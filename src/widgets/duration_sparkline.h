#pragma once

#include <QList>
#include <QWidget>

#include <optional>

// A small line chart of the lengths of a script's last passing runs, oldest on the left, with
// its median as a dashed line. Its accessible description reads every length, the median and the
// longest, so that a screen reader gets what the line shows.
class DurationSparkline : public QWidget {
    Q_OBJECT

public:
    explicit DurationSparkline(QWidget *parent = nullptr);

    void setDurations(const QList<qint64> &durationsMs, std::optional<qint64> medianMs);
    const QList<qint64> &durations() const { return m_durations; }

    QSize sizeHint() const override { return {150, 34}; }
    QSize minimumSizeHint() const override { return {80, 28}; }

    // "Mediana 42 s; más lenta 44 s; 40 s, 41 s, …"
    static QString durationsText(const QList<qint64> &durationsMs, std::optional<qint64> medianMs);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<qint64> m_durations;
    std::optional<qint64> m_median;
};
