/*
 * Shows the run trends of a chosen period as a toolbar, a chart of the days and a list of cards,
 * one per script. The constructor builds the fixed parts once; setTrends() then refreshes their
 * texts and replaces the cards. A click on a period stores it and emits periodChosen() but changes
 * no figures: they stay as they are until setTrends() is called again.
 */
#include "widgets/trends_view.h"

#include "ui/card.h"
#include "ui/style_role.h"
#include "widgets/run_strip.h"
#include "widgets/runs_per_day_chart.h"
#include "widgets/script_trend_card.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TrendsView::TrendsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"trendsView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildPeriodBar());

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"trendsScroll"_s);
    scroll->setAccessibleName(u"Tendencias por script"_s);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has to exist before the chart card, the empty text and the legend, which are created as its
    // children; the scroll area takes it over in setWidget().
    m_content = new QWidget;
    m_content->setObjectName(u"trendsContent"_s);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    auto *chartCard = new Card(u"dayChartCard"_s, m_content);
    chartCard->setHeader(u"Ejecuciones por día"_s);
    m_dayChart = new RunsPerDayChart(chartCard);
    chartCard->contentLayout()->addWidget(m_dayChart);
    column->addWidget(chartCard);

    m_empty = new QLabel(m_content);
    m_empty->setObjectName(u"trendsEmptyText"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    StyleRoles::set(m_empty, StyleRole::secondary);
    column->addWidget(m_empty);

    column->addWidget(buildStripLegend());

    // The cards get a layout of their own, so setTrends() can append to it and they still stay
    // between the legend and the final stretch, which pushes them to the top.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(8);
    column->addLayout(m_cardsLayout);
    column->addStretch();
    scroll->setWidget(m_content);
    layout->addWidget(scroll, 1);
}

QWidget *TrendsView::buildPeriodBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(u"trendsToolbar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(new QLabel(u"Periodo:"_s, bar));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_periodGroup = new QButtonGroup(this);
    m_periodGroup->setExclusive(true);
    for (size_t i = 0; i < periods.size(); ++i) {
        const int days = periods[i];
        auto *segment = new QPushButton(u"%1 días"_s.arg(days), bar);
        segment->setObjectName(u"trendPeriod%1"_s.arg(days));
        StyleRoles::set(segment, StyleRole::segment);
        // Gives the two end segments names of their own, so they can be told from those between
        // them; with three periods the 30-day segment is "middle".
        segment->setProperty("position", i == 0 ? u"first"_s : i == periods.size() - 1 ? u"last"_s : u"middle"_s);
        segment->setCheckable(true);
        segment->setChecked(days == m_days);
        segment->setAccessibleName(u"Periodo de %1 días"_s.arg(days));
        // The number of days is the button's id, so the click handler receives the days directly
        // and setTrends() can find the button by them.
        m_periodGroup->addButton(segment, days);
        segments->addWidget(segment);
    }
    // idClicked comes from clicks and not from setChecked(), so setTrends() can mark a period
    // without asking the owner for it again.
    connect(m_periodGroup, &QButtonGroup::idClicked, this, [this](int days) {
        m_days = days;
        Q_EMIT periodChosen(days);
    });
    row->addLayout(segments);
    row->addSpacing(12);
    m_summary = new QLabel(bar);
    m_summary->setObjectName(u"trendsSummary"_s);
    StyleRoles::set(m_summary, StyleRole::secondary);
    row->addWidget(m_summary, 1);
    return bar;
}

// What the colours of the strips mean, in words beside each colour.
QWidget *TrendsView::buildStripLegend()
{
    auto *legend = new QWidget(m_content);
    legend->setObjectName(u"stripLegend"_s);
    auto *row = new QHBoxLayout(legend);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    auto *title = new QLabel(u"Últimas %1 ejecuciones de cada script:"_s.arg(RunTrends::stripLength), legend);
    StyleRoles::set(title, StyleRole::caption);
    row->addWidget(title);
    // Colours and words both come from RunStrip, so the legend agrees with its definitions. An
    // outcome missing from this list gets no entry.
    for (const RunTrends::Cell cell : {RunTrends::Cell::passed, RunTrends::Cell::flaky, RunTrends::Cell::failed, RunTrends::Cell::cancelled}) {
        QPixmap swatch(10, 10);
        swatch.fill(RunStrip::colorOf(cell));
        auto *colour = new QLabel(legend);
        colour->setPixmap(swatch);
        // A pixmap has no text to read out, so the swatch carries the outcome's name for assistive
        // tools.
        colour->setAccessibleName(RunStrip::outcomeText(cell));
        auto *text = new QLabel(RunStrip::outcomeText(cell), legend);
        StyleRoles::set(text, StyleRole::caption);
        row->addSpacing(6);
        row->addWidget(colour);
        row->addWidget(text);
    }
    row->addStretch();
    return legend;
}

QString TrendsView::summaryText(const RunTrends::Trends &trends)
{
    int runs = 0;
    int passed = 0;
    int failed = 0;
    int flaky = 0;
    for (const RunTrends::ScriptTrend &script : trends.scripts) {
        runs += script.runs;
        passed += script.passed;
        failed += script.failed;
        flaky += script.flaky;
    }
    // The rate leaves out runs that neither passed nor failed: of 46 runs with 37 passed and 7
    // failed it is 100 * 37 / 44, rounded to 84. With no passed or failed run there is no rate,
    // which also avoids a division by zero.
    const std::optional<int> rate = passed + failed > 0 ? std::optional<int>(qRound(100.0 * passed / (passed + failed))) : std::nullopt;
    return u"%1 ejecuciones en %2 días: %3 correctas, %4 inestables, %5 scripts"_s.arg(runs)
        .arg(trends.days)
        .arg(RunTrends::passRateText(rate))
        .arg(flaky)
        .arg(trends.scripts.size());
}

void TrendsView::setTrends(const RunTrends::Trends &trends, const QuarantineList &quarantine, const QDate &today)
{
    m_trends = trends;
    m_days = trends.days;
    // A period that is not on the bar has no button; the earlier choice then stays marked, though
    // m_days has changed.
    if (QAbstractButton *chosen = m_periodGroup->button(trends.days))
        chosen->setChecked(true);
    m_summary->setText(summaryText(trends));
    m_dayChart->setDays(trends.perDay);
    // Deleting a card also takes it out of the layout. The loop runs over a separate list, so the
    // shrinking layout does not disturb it.
    for (ScriptTrendCard *card : scriptCards())
        delete card;
    for (const RunTrends::ScriptTrend &script : trends.scripts) {
        auto *card = new ScriptTrendCard(script, quarantine.entryFor(script.scriptName), today, m_content);
        connect(card, &ScriptTrendCard::runOpened, this, &TrendsView::runOpened);
        m_cardsLayout->addWidget(card);
    }
    m_empty->setText(u"No hay ejecuciones registradas en los últimos %1 días"_s.arg(trends.days));
    m_empty->setVisible(trends.scripts.isEmpty());
}

// Reads the cards back from the layout, which is the one record of them, in the order of the
// scripts they were made from.
QList<ScriptTrendCard *> TrendsView::scriptCards() const
{
    QList<ScriptTrendCard *> cards;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        if (auto *card = qobject_cast<ScriptTrendCard *>(m_cardsLayout->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}
