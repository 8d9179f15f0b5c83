/*
 * Writes a fixed history of script runs as evidence folders, each with a record and a console
 * file, dated relative to a given day so that the result is the same whenever the tests run. The
 * runs of three scripts are first gathered in a list, and their place in it gives their ids. A
 * retry, a run in progress and a folder without a record follow. The order of the list matters,
 * because the retry picks its first attempt by position.
 */
#include "seeded_history.h"

#include "models/run_record.h"
#include "platform/file_io.h"
#include "services/run_records.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// The lists below fill this by position, so a new or moved field means changing each of them.
struct SeedRun {
    QString script;
    QDateTime startedAt;
    ExecutionStatus status = ExecutionStatus::completed;
    std::optional<int> exitCode;
    qint64 durationMs = 0;
    QString commit;
    QByteArray console;
    std::optional<QString> failureCause; // as recorded in run.json
    int attempt = 1;
    QString firstAttemptId;
};

// Eight hexadecimal digits with leading zeros: 10 gives "0000000a".
QString idOf(int index)
{
    return u"%1"_s.arg(index, 8, 16, QChar(u'0'));
}

// The folder name joins script, start time and id: today's boletoSencillo run, the twentieth, ends
// in "_10-00-00_00000014".
void writeRun(const QString &root, int index, const SeedRun &run)
{
    const QString folder = root + u'/' + run.script + u'_' + run.startedAt.toString(u"yyyy-MM-dd_HH-mm-ss"_s) + u'_' + idOf(index);
    QDir().mkpath(folder);
    RunRecord record;
    record.executionId = idOf(index);
    record.scriptName = run.script;
    record.status = run.status;
    // A completed run is recorded with exit code 0 whatever the seed says; the retry below relies
    // on this, as it is copied from a run with code 1.
    record.exitCode = run.status == ExecutionStatus::completed ? std::optional<int>(0) : run.exitCode;
    record.startedAt = run.startedAt;
    record.endedAt = run.startedAt.addMSecs(run.durationMs);
    record.durationMs = run.durationMs;
    record.branch = u"main"_s;
    record.commit = run.commit;
    record.failureCause = run.failureCause;
    record.attempt = run.attempt;
    record.firstAttemptId = run.firstAttemptId;
    RunRecords::writeRecord(folder, record);
    FileIo::writeAll(folder + u'/' + RunRecord::consoleFileName(), "[10:00:00] Abriendo el sitio\n" + run.console);
}

QDateTime at(const QDate &day, int hour, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute));
}

} // namespace

void SeededHistory::write(const QString &evidenceRoot, const QDate &today)
{
    QList<SeedRun> runs;
    // The period is 30 days long with today as its last.
    const QDate periodStart = today.addDays(-29);

    // boletoSencillo: the last 20 days, today included.
    for (int i = 0; i < 20; ++i) {
        const QDate day = today.addDays(i - 19);
        SeedRun run{u"boletoSencillo"_s, at(day, 10), ExecutionStatus::completed, 0, 40'000 + i * 1'000, u"s%1"_s.arg(i), {}, {}, 1, {}};
        // Fails at i = 4, 9, 14 and 19, so today's run is one of the four failures.
        if (i % 5 == 4) {
            run.status = ExecutionStatus::failed;
            run.exitCode = 1;
            run.console = "[10:00:30] ERROR: La tarjeta fue declinada por el banco\n";
        }
        runs.append(run);
    }

    // boletoRedondo: two runs a day for the nine days before today.
    for (int d = 0; d < 9; ++d) {
        // d = 0 is nine days ago and d = 8 is yesterday.
        const QDate day = today.addDays(d - 9);
        const QString commit = u"r%1"_s.arg(d);
        SeedRun morning{u"boletoRedondo"_s, at(day, 9), ExecutionStatus::completed, 0, 60'000 + d * 2'000, commit, {}, {}, 1, {}};
        SeedRun afternoon{u"boletoRedondo"_s, at(day, 15), ExecutionStatus::completed, 0, 70'000 + d * 2'000, commit, {}, {}, 1, {}};
        // The afternoon run passes on the same commit, so these two days hold a failure and a pass
        // of unchanged code.
        if (d == 0 || d == 1) {
            morning.status = ExecutionStatus::failed;
            morning.exitCode = 1;
            morning.console = "[09:01:00] ERROR: page.goto: Timeout 30000ms exceeded.\n";
        } else if (d == 2) {
            morning.status = ExecutionStatus::cancelled;
            // A cancelled run has no exit code, unlike a failed one.
            morning.exitCode = std::nullopt;
        } else if (d == 3) {
            morning.status = ExecutionStatus::failed;
            morning.exitCode = 1;
            // The one seed with a cause in its record; the other failures show theirs in the
            // console alone. The afternoon's pass comes from another commit, r3b.
            morning.failureCause = u"Sitio no disponible"_s;
            afternoon.commit = u"r3b"_s;
        }
        runs.append(morning);
        runs.append(afternoon);
    }

    // boletoAbierto: before the period, then the first ten days of it.
    for (int w = 0; w < 4; ++w)
        runs.append({u"boletoAbierto"_s, at(periodStart.addDays(-25 + w), 8), ExecutionStatus::completed, 0, 30'000, u"a-old"_s, {}, {}, 1, {}});
    // Fails at 23:00 on the last day before the period, on commit a0; the run at 8:00 the next
    // morning passes on the same commit, so the pair straddles the boundary.
    runs.append({u"boletoAbierto"_s, at(periodStart.addDays(-1), 23), ExecutionStatus::failed, 1, 31'000, u"a0"_s,
                 "[23:00:10] ERROR: waiting for locator('#asiento-12')\n", {}, 1, {}});
    for (int d = 0; d < 10; ++d) {
        SeedRun run{u"boletoAbierto"_s, at(periodStart.addDays(d), 8), ExecutionStatus::completed, 0, 30'000 + d * 500,
                    d == 0 ? u"a0"_s : u"a%1"_s.arg(d), {}, {}, 1, {}};
        if (d == 6) {
            run.status = ExecutionStatus::failed;
            run.exitCode = 3;
            run.console = "[08:00:05] ERROR: TypeError: Cannot read properties of undefined (reading 'precio')\n";
        }
        runs.append(run);
    }

    int index = 0;
    // Ids count from 1 in list order: 1 to 20 are boletoSencillo, 21 to 38 boletoRedondo and 39 to
    // 53 boletoAbierto.
    for (const SeedRun &run : std::as_const(runs))
        writeRun(evidenceRoot, ++index, run);

    // The tenth run of boletoSencillo was run again by the command line, and passed.
    const int failedFirstAttempt = 10;
    // A copy of the run at i = 9, which failed, so script and commit stay the same while the
    // fields below change.
    SeedRun retry = runs.at(failedFirstAttempt - 1);
    retry.startedAt = retry.startedAt.addSecs(5 * 60);
    retry.status = ExecutionStatus::completed;
    retry.durationMs = 45'500;
    retry.console = "[10:05:30] Compra confirmada\n";
    retry.attempt = 2;
    retry.firstAttemptId = idOf(failedFirstAttempt);
    writeRun(evidenceRoot, ++index, retry);
    // 53 listed runs and the retry make 54; adding or dropping a seed means changing recordCount
    // too.
    Q_ASSERT(index == recordCount);

    // Left out of the trends: a run still going on, and an older folder without a record.
    SeedRun live{u"boletoSencillo"_s, at(today, 11), ExecutionStatus::running, {}, 0, u"s19"_s, {}, {}, 1, {}};
    // Written after the check, so recordCount leaves it out.
    writeRun(evidenceRoot, ++index, live);
    QDir().mkpath(evidenceRoot + u"/boletoSencillo_"_s + at(today.addDays(-3), 12).toString(u"yyyy-MM-dd_HH-mm-ss"_s) + u"_ffffffff"_s);
}
