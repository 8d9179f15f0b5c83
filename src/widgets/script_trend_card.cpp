/*
 * Turns one script's trend into a card whose labels are filled once, in the constructor; showing
 * other figures takes a new card. The strip and the sparkline are both fed from the trend's last
 * runs, but the sparkline gets only part of them. The same text helpers serve the visible labels
 * and summaryText(), so the description read aloud agrees with what is drawn.
 */
#include "widgets/script_trend_card.h"

#include "services/evidence_scanner.h"
#include "ui/style_role.h"
#include "ui/theme.h"
#include "widgets/chip.h"
#include "widgets/duration_sparkline.h"
#include "widgets/run_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A missing length gives a dash, which keeps it apart from a measured length of zero.
QString lengthText(const std::optional<qint64> &ms)
{
    return ms ? EvidenceScanner::formatDuration(*ms) : u"—"_s;
}

} // namespace

QString ScriptTrendCard::summaryText(const RunTrends::ScriptTrend &trend)
{
    // Each single arg() fills the lowest marker left, so the calls must follow the order %1 to %3;
    // the last one fills %4 and %5 together.
    QString text = u"%1 ejecuciones; éxito %2; %3 inestables; mediana %4; más lenta %5"_s.arg(trend.runs)
                       .arg(RunTrends::passRateText(trend.passRatePercent))
                       .arg(trend.flaky)
                       .arg(lengthText(trend.medianMs), lengthText(trend.slowestMs));
    if (!trend.causes.isEmpty())
        text += u"; causas: "_s + RunTrends::causesText(trend.causes);
    return text;
}

ScriptTrendCard::ScriptTrendCard(const RunTrends::ScriptTrend &trend, const std::optional<QuarantineList::Entry> &quarantine,
                                 const QDate &today, QWidget *parent)
    : QFrame(parent), m_trend(trend)
{
    setObjectName(u"scriptTrend"_s);
    // The object name is the same for each card, so the key is what tells one from another.
    setProperty("trendKey", trend.key);
    StyleRoles::set(this, StyleRole::card);
    setAccessibleName(trend.key);
    setAccessibleDescription(summaryText(trend));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *title = new QLabel(trend.key, this);
    title->setObjectName(u"trendTitle"_s);
    StyleRoles::set(title, StyleRole::strong);
    titleRow->addWidget(title);
    // An entry that does not apply on `today` shows no chip. The date comes from the caller rather
    // than the clock, so the card depends on its arguments alone.
    if (quarantine && quarantine->appliesOn(today)) {
        auto *chip = new Chip(this);
        chip->setObjectName(u"trendQuarantineChip"_s);
        chip->set(u"block"_s, Theme::colors().warning,
                  u"En cuarentena hasta %1"_s.arg(quarantine->until.toString(u"dd/MM/yyyy"_s)), u"warning"_s);
        chip->setToolTip(quarantine->reason);
        titleRow->addWidget(chip);
    }
    // Pushes the run count to the right edge, away from the title and chip.
    titleRow->addStretch();
    auto *runs = new QLabel(u"%1 ejecuciones"_s.arg(trend.runs), this);
    runs->setObjectName(u"trendRuns"_s);
    StyleRoles::set(runs, StyleRole::caption);
    titleRow->addWidget(runs);
    column->addLayout(titleRow);

    m_strip = new RunStrip(this);
    m_strip->setRuns(trend.key, trend.lastRuns);
    // Signal to signal: the card passes on the path of the run opened in the strip.
    connect(m_strip, &RunStrip::runOpened, this, &ScriptTrendCard::runOpened);
    column->addWidget(m_strip);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(28);
    stats->addWidget(buildStat(u"trendPassRate"_s, u"Éxito"_s, RunTrends::passRateText(trend.passRatePercent)));
    stats->addWidget(buildStat(u"trendFlaky"_s, u"Inestables"_s, QString::number(trend.flaky)));
    stats->addWidget(buildStat(u"trendMedian"_s, u"Mediana"_s, lengthText(trend.medianMs)));
    stats->addWidget(buildStat(u"trendSlowest"_s, u"Más lenta"_s, lengthText(trend.slowestMs)));
    m_sparkline = new DurationSparkline(this);
    QList<qint64> lengths;
    for (const RunTrends::StripRun &run : trend.lastRuns) {
        // Runs with another outcome or without a length are dropped, not left as gaps: passed in
        // 40 s, failed in 5 s, flaky in 44 s gives 40000 and 44000. Points of the line therefore
        // need not match cells of the strip by position.
        if ((run.cell == RunTrends::Cell::passed || run.cell == RunTrends::Cell::flaky) && run.durationMs)
            lengths.append(*run.durationMs);
    }
    // The median is the trend's own figure, the same as in the label, not one worked out from
    // these lengths.
    m_sparkline->setDurations(lengths, trend.medianMs);
    stats->addWidget(m_sparkline, 0, Qt::AlignBottom);
    stats->addStretch();
    column->addLayout(stats);

    if (!trend.causes.isEmpty()) {
        auto *causes = new QLabel(u"Causas de fallo: "_s + RunTrends::causesText(trend.causes), this);
        causes->setObjectName(u"trendCauses"_s);
        causes->setWordWrap(true);
        StyleRoles::set(causes, StyleRole::secondary);
        column->addWidget(causes);
    }
}

QWidget *ScriptTrendCard::buildStat(const QString &objectName, const QString &caption, const QString &value)
{
    auto *stat = new QWidget(this);
    auto *column = new QVBoxLayout(stat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *number = new QLabel(value, stat);
    // The name goes on the value's label, so a lookup of "trendMedian" finds the figure and not
    // the box around it.
    number->setObjectName(objectName);
    StyleRoles::set(number, StyleRole::statValue);
    // Read as one phrase: "Éxito 90 %", not a bare number.
    number->setAccessibleName(caption + u' ' + value);
    auto *label = new QLabel(caption, stat);
    StyleRoles::set(label, StyleRole::caption);
    column->addWidget(number);
    column->addWidget(label);
    return stat;
}
