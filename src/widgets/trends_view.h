#pragma once

#include "services/quarantine_list.h"
#include "services/run_trends.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <array>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QVBoxLayout;
class RunsPerDayChart;
class ScriptTrendCard;

// Tendencias, the history's second view: the period (7, 30 or 90 days), a summary of its runs,
// the runs of each day as a chart, and one card per script with its last runs, pass rate, flaky
// runs, lengths and failure causes. It shows the trends it is given; choosing a period or a run
// is told to its owner, which computes them.
class TrendsView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array periods{7, 30, 90};

    explicit TrendsView(QWidget *parent = nullptr);

    void setTrends(const RunTrends::Trends &trends, const QuarantineList &quarantine, const QDate &today);
    const RunTrends::Trends &trends() const { return m_trends; }
    int days() const { return m_days; }
    RunsPerDayChart *dayChart() const { return m_dayChart; }
    QList<ScriptTrendCard *> scriptCards() const;

    // "44 ejecuciones en 30 días: 84 % correctas, 4 inestables, 3 scripts"
    static QString summaryText(const RunTrends::Trends &trends);

Q_SIGNALS:
    void periodChosen(int days);
    void runOpened(const QString &folderPath);

private:
    QWidget *buildPeriodBar();
    QWidget *buildStripLegend();

    RunTrends::Trends m_trends;
    int m_days = 30;
    QButtonGroup *m_periodGroup = nullptr;
    QLabel *m_summary = nullptr;
    RunsPerDayChart *m_dayChart = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
};
