// labels: unit
#include "seeded_history.h"

#include "services/run_history.h"
#include "services/run_trends.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A fixed day keeps every expected number independent of when the test runs. Globals in one file
// are initialised in the order they are written, so this has to stay above noon, which is built
// from it.
const QDate today(2024, 3, 14);
const QDateTime noon(today, QTime(12, 0));

// The defaults describe a first attempt of one script on one revision, so each row below names
// just what differs. Passing {} as the revision gives an empty string, which stands for an unknown
// revision.
RunTrends::TrendRun trendRun(ExecutionStatus status, const QDateTime &at, const QString &revision = u"main@1a2b3c4"_s,
                             int attempt = 1, const QString &script = u"boletoSencillo"_s)
{
    RunTrends::TrendRun run;
    run.scriptName = script;
    run.status = status;
    run.at = at;
    run.revision = revision;
    run.attempt = attempt;
    return run;
}

using Cell = RunTrends::Cell;

// Reduces a strip to its cells in the same order, so a whole sequence can be compared in one
// check.
QList<Cell> cellsOf(const RunTrends::ScriptTrend &trend)
{
    QList<Cell> cells;
    for (const RunTrends::StripRun &run : trend.lastRuns)
        cells.append(run.cell);
    return cells;
}

} // namespace

// The expected figures of the seeded tests belong to what SeededHistory writes: a run added or
// changed there shifts counts, medians and strip positions here.
class TestRunTrends : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The one definition of a flaky run, case by case.
    void flakyDefinition_data()
    {
        QTest::addColumn<RunTrends::TrendRun>("run");
        QTest::addColumn<QList<RunTrends::TrendRun>>("others");
        QTest::addColumn<bool>("flaky");
        const auto completed = ExecutionStatus::completed;
        const auto failed = ExecutionStatus::failed;
        const QList<RunTrends::TrendRun> none;
        QTest::newRow("passed at once, alone") << trendRun(completed, noon) << none << false;
        // The revision is left empty so that no commit comparison can play a part: the attempt
        // number alone makes this pass flaky.
        QTest::newRow("passed in a later attempt") << trendRun(completed, noon, {}, 2) << none << true;
        QTest::newRow("failed in a later attempt") << trendRun(failed, noon, {}, 2) << none << false;
        QTest::newRow("same commit failed 23 h before") << trendRun(completed, noon)
                                                        << QList{trendRun(failed, noon.addSecs(-23 * 3600))} << true;
        // The limit itself counts: 24 * 3600 seconds apart is still flaky, while the 25 h row
        // below is not.
        QTest::newRow("same commit failed exactly 24 h before") << trendRun(completed, noon)
                                                                << QList{trendRun(failed, noon.addSecs(-24 * 3600))} << true;
        QTest::newRow("same commit failed 25 h before") << trendRun(completed, noon)
                                                        << QList{trendRun(failed, noon.addSecs(-25 * 3600))} << false;
        // The window reaches both ways, so a pass can become flaky through a failure that comes
        // after it.
        QTest::newRow("same commit failed 3 h later") << trendRun(completed, noon) << QList{trendRun(failed, noon.addSecs(3 * 3600))}
                                                      << true;
        QTest::newRow("another commit failed") << trendRun(completed, noon)
                                               << QList{trendRun(failed, noon.addSecs(-3600), u"main@9f9f9f9"_s)} << false;
        // The revision is compared as a whole, branch and commit together, so the same commit on
        // another branch is no match.
        QTest::newRow("another branch, same commit failed")
            << trendRun(completed, noon) << QList{trendRun(failed, noon.addSecs(-3600), u"feature/pago@1a2b3c4"_s)} << false;
        QTest::newRow("another script failed on the commit")
            << trendRun(completed, noon) << QList{trendRun(failed, noon.addSecs(-3600), u"main@1a2b3c4"_s, 1, u"boletoRedondo"_s)}
            << false;
        QTest::newRow("a cancelled run is no failure")
            << trendRun(completed, noon) << QList{trendRun(ExecutionStatus::cancelled, noon.addSecs(-3600))} << false;
        // Two empty revisions are equal as strings but must not count as the same commit.
        QTest::newRow("unknown revision on both") << trendRun(completed, noon, {}) << QList{trendRun(failed, noon.addSecs(-3600), {})}
                                                  << false;
        QTest::newRow("a failure is never flaky") << trendRun(failed, noon) << QList{trendRun(completed, noon.addSecs(-3600))}
                                                  << false;
        QTest::newRow("script names differ only in case")
            << trendRun(completed, noon) << QList{trendRun(failed, noon.addSecs(-3600), u"main@1a2b3c4"_s, 1, u"BOLETOSENCILLO"_s)}
            << true;
    }

    void flakyDefinition()
    {
        QFETCH(RunTrends::TrendRun, run);
        QFETCH(QList<RunTrends::TrendRun>, others);
        QFETCH(bool, flaky);
        // The run itself is added to the list, as it would be in a full history. The "alone" row
        // shows that its own presence does not make it flaky.
        QCOMPARE(RunTrends::isFlaky(run, others + QList{run}), flaky);
    }

    // The seeded history gives the same numbers every time: counts, pass rates, flaky runs,
    // lengths, causes (the refused cards' read from their consoles), strips and days.
    void seededHistoryOverThirtyDays()
    {
        QTemporaryDir dir;
        SeededHistory::write(dir.path(), today);
        const RunHistory::Scan scan = RunHistory::scan(dir.path(), dir.path());
        QVERIFY2(scan.skipped.isEmpty(), qPrintable(scan.skipped.join(u'\n')));
        QVERIFY(scan.rulesWarning.isEmpty());
        // The scan returns two folders more than there are seeded records, and none of them may
        // end up in skipped.
        QCOMPARE(scan.folders.size(), SeededHistory::recordCount + 2);

        const RunTrends::Trends trends = RunTrends::compute(scan.folders, today, 30);
        // Both ends belong to the period: 14 to 29 February are 16 days in this leap year, and 1
        // to 14 March are 14, which makes 30.
        QCOMPARE(trends.from, QDate(2024, 2, 14));
        QCOMPARE(trends.to, today);
        QCOMPARE(trends.scripts.size(), 3);

        // The positions 0, 1 and 2 rely on the scripts coming in the order of their keys.
        const RunTrends::ScriptTrend &abierto = trends.scripts.at(0);
        QCOMPARE(abierto.key, u"boletoAbierto"_s);
        QCOMPARE(abierto.runs, 10);
        QCOMPARE(abierto.passed, 9);
        QCOMPARE(abierto.failed, 1);
        QCOMPARE(abierto.flaky, 1);
        QCOMPARE(abierto.passRatePercent, 90);
        QCOMPARE(abierto.medianMs, 32'000);
        QCOMPARE(abierto.slowestMs, 34'500);
        QCOMPARE(abierto.causes, (QList<std::pair<QString, int>>{{u"Error del script"_s, 1}}));
        QCOMPARE(cellsOf(abierto).first(), Cell::flaky); // its commit failed the evening before the period

        const RunTrends::ScriptTrend &redondo = trends.scripts.at(1);
        QCOMPARE(redondo.key, u"boletoRedondo"_s);
        // Flaky runs are a part of the passed ones and not a group of their own: 14 passed + 3
        // failed + 1 cancelled = 18, with the 2 flaky among the 14.
        QCOMPARE(redondo.runs, 18);
        QCOMPARE(redondo.passed, 14);
        QCOMPARE(redondo.failed, 3);
        QCOMPARE(redondo.cancelled, 1);
        QCOMPARE(redondo.flaky, 2);
        // The cancelled run stays out of the rate: 14 / (14 + 3) is 82.4 %, shown as 82. Dividing
        // by all 18 runs would give 77.8 %.
        QCOMPARE(redondo.passRatePercent, 82);
        QCOMPARE(redondo.medianMs, 75'000);
        QCOMPARE(redondo.slowestMs, 86'000);
        // The counts add up to the 3 failures, with the more frequent cause first.
        QCOMPARE(redondo.causes,
                 (QList<std::pair<QString, int>>{{u"Tiempo de espera agotado"_s, 2}, {u"Sitio no disponible"_s, 1}}));
        // These are the nine oldest runs. All 3 failures, both flaky passes and the cancelled run
        // lie here, so by the counts above the other nine cells can only be plain passes.
        QCOMPARE(cellsOf(redondo).mid(0, 9), (QList<Cell>{Cell::failed, Cell::flaky, Cell::failed, Cell::flaky, Cell::cancelled,
                                                           Cell::passed, Cell::failed, Cell::passed, Cell::passed}));

        const RunTrends::ScriptTrend &sencillo = trends.scripts.at(2);
        QCOMPARE(sencillo.key, u"boletoSencillo"_s);
        QCOMPARE(sencillo.runs, 20); // the retried run counts once, as its last attempt
        QCOMPARE(sencillo.passed, 17);
        QCOMPARE(sencillo.failed, 3);
        QCOMPARE(sencillo.flaky, 1);
        QCOMPARE(sencillo.passRatePercent, 85);
        QCOMPARE(sencillo.medianMs, 48'000);
        QCOMPARE(sencillo.slowestMs, 58'000);
        QCOMPARE(sencillo.causes, (QList<std::pair<QString, int>>{{u"Pago rechazado"_s, 3}}));
        QCOMPARE(sencillo.lastRuns.size(), 20);
        QCOMPARE(sencillo.lastRuns.at(9).cell, Cell::flaky);
        QCOMPARE(sencillo.lastRuns.at(9).durationMs, 45'500);
        QCOMPARE(sencillo.lastRuns.last().cell, Cell::failed);
        QCOMPARE(sencillo.lastRuns.last().failureCause, u"Pago rechazado"_s);

        // One entry per day, oldest first, so the day n days before today is at index 29 - n: nine
        // days ago is index 20.
        QCOMPARE(trends.perDay.size(), 30);
        QCOMPARE(trends.perDay.first(), (RunTrends::DayCount{QDate(2024, 2, 14), 1, 0}));
        QCOMPARE(trends.perDay.at(29), (RunTrends::DayCount{today, 0, 1}));
        QCOMPARE(trends.perDay.at(28), (RunTrends::DayCount{today.addDays(-1), 3, 0}));
        QCOMPARE(trends.perDay.at(20), (RunTrends::DayCount{today.addDays(-9), 2, 1}));
        int passed = 0, failed = 0;
        for (const RunTrends::DayCount &day : trends.perDay) {
            passed += day.passed;
            failed += day.failed;
        }
        // The days must agree with the scripts: 9 + 14 + 17 = 40 passed and 1 + 3 + 3 = 7 failed.
        // The cancelled run is in neither sum, which is why 48 runs give 47 here.
        QCOMPARE(passed, 40);
        QCOMPARE(failed, 7);

        // A second scan of the same history, with the rules file now in place, says the same.
        QCOMPARE(RunTrends::compute(RunHistory::scan(dir.path(), dir.path()).folders, today, 30), trends);
    }

    void seededHistoryOverAWeek()
    {
        QTemporaryDir dir;
        SeededHistory::write(dir.path(), today);
        const RunTrends::Trends trends = RunTrends::compute(RunHistory::scan(dir.path(), dir.path()).folders, today, 7);
        QCOMPARE(trends.perDay.size(), 7);
        QCOMPARE(trends.scripts.size(), 2); // boletoAbierto ran before the week
        // With boletoAbierto out of the period, the two others move up one position compared with
        // the thirty-day test.
        const RunTrends::ScriptTrend &redondo = trends.scripts.at(0);
        QCOMPARE(redondo.runs, 12);
        QCOMPARE(redondo.passed, 11);
        QCOMPARE(redondo.flaky, 0); // the pass after the site was down came from another commit
        QCOMPARE(redondo.causes, (QList<std::pair<QString, int>>{{u"Sitio no disponible"_s, 1}}));
        const RunTrends::ScriptTrend &sencillo = trends.scripts.at(1);
        QCOMPARE(sencillo.runs, 7);
        QCOMPARE(sencillo.passed, 5);
        // 5 of 7 is 71.4 %, which comes out as 71.
        QCOMPARE(sencillo.passRatePercent, 71);
    }

    // The strip holds the last 30 runs of the period, oldest first.
    void stripKeepsTheLastThirtyRuns()
    {
        // The folders are built in memory and no file is read, so compute is tested here without a
        // scan.
        QList<EvidenceFolder> folders;
        for (int i = 0; i < 45; ++i) {
            RunRecord record;
            record.executionId = u"run%1"_s.arg(i);
            record.scriptName = u"boletoSencillo"_s;
            record.status = i == 44 ? ExecutionStatus::failed : ExecutionStatus::completed;
            // Run i starts i minutes after midnight, which puts the runs in order by time. The
            // loop has to stay below 60, because QTime(0, 60) is not a valid time.
            record.startedAt = QDateTime(today, QTime(0, i));
            record.durationMs = 1'000 * i;
            // The number in the path tells the runs apart, so the ends of the strip can be checked
            // below.
            folders.append(EvidenceFolder(u"/h/%1"_s.arg(i), u"boletoSencillo"_s, record.startedAt, 0, 0, {}, record));
        }
        const RunTrends::Trends trends = RunTrends::compute(folders, today, 7);
        const RunTrends::ScriptTrend &trend = trends.scripts.at(0);
        QCOMPARE(trend.runs, 45);
        // Of the runs 0 to 44 the strip drops the 15 oldest and keeps 15 to 44. The count of runs
        // above is not cut and stays at 45.
        QCOMPARE(trend.lastRuns.size(), RunTrends::stripLength);
        QCOMPARE(trend.lastRuns.first().folderPath, u"/h/15"_s);
        QCOMPARE(trend.lastRuns.last().folderPath, u"/h/44"_s);
        QCOMPARE(trend.lastRuns.last().cell, Cell::failed);
        QCOMPARE(trend.causes, (QList<std::pair<QString, int>>{{u"Error del script"_s, 1}})); // no cause known: the fallback
    }
};

QTEST_GUILESS_MAIN(TestRunTrends)
#include "tst_run_trends.moc"
