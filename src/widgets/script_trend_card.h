#pragma once

#include "services/quarantine_list.h"
#include "services/run_trends.h"

#include <QDate>
#include <QFrame>

#include <optional>

class DurationSparkline;
class QLabel;
class RunStrip;

// One script's trend in the history's Tendencias: its name (and profile), whether it is in
// quarantine, the strip of its last runs, its pass rate, flaky runs, median and slowest length
// with their line, and why its runs failed. Every number is a label a screen reader reads; the
// card's description says them all in one sentence.
class ScriptTrendCard : public QFrame {
    Q_OBJECT

public:
    ScriptTrendCard(const RunTrends::ScriptTrend &trend, const std::optional<QuarantineList::Entry> &quarantine,
                    const QDate &today, QWidget *parent = nullptr);

    const RunTrends::ScriptTrend &trend() const { return m_trend; }
    RunStrip *strip() const { return m_strip; }
    DurationSparkline *sparkline() const { return m_sparkline; }

    // "20 ejecuciones; éxito 90 %; 1 inestables; mediana 42 s; más lenta 44 s; causas: …"
    static QString summaryText(const RunTrends::ScriptTrend &trend);

Q_SIGNALS:
    void runOpened(const QString &folderPath);

private:
    QWidget *buildStat(const QString &objectName, const QString &caption, const QString &value);

    RunTrends::ScriptTrend m_trend;
    RunStrip *m_strip = nullptr;
    DurationSparkline *m_sparkline = nullptr;
};
