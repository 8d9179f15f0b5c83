/*
 * Turns one scan of evidence folders into figures per script and per day. The folders first pass
 * through runsOf, which keeps finished runs, folds repeated attempts into one and sorts by start
 * time. compute then groups those runs by case-folded key and tallies the ones inside the period,
 * while isFlaky judges each of them against its whole group. That time order matters later: the
 * last run of a group names its trend, and the tail of the list becomes the strip. Nothing is kept
 * between calls.
 */
#include "services/run_trends.h"

#include "services/failure_cause_rules.h"
#include "services/run_search.h"

#include <QHash>
#include <QMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool passed(const RunTrends::TrendRun &run)
{
    return run.status == ExecutionStatus::completed;
}

// The runs of one script run again by the command line share the first attempt's execution id.
QString attemptGroupOf(const RunRecord &record)
{
    // A first attempt with id A and a second one whose firstAttemptId is A both yield A. A later
    // attempt that lacks firstAttemptId falls back to its own id and so stands alone.
    return record.attempt > 1 && !record.firstAttemptId.isEmpty() ? record.firstAttemptId : record.executionId;
}

// The test-data profile a run used, which splits a script's trend by profile; empty for a run
// with the configuration file.
QString profileOf(const RunRecord &record)
{
    return record.profileName;
}

// Takes the list by value, so sorting leaves the caller's order alone.
std::optional<qint64> median(QList<qint64> values)
{
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values.at(middle);
    // For 10, 20, 31, 40 the middle index is 2, so this gives (20 + 31) / 2 = 25 in whole numbers.
    return (values.at(middle - 1) + values.at(middle)) / 2;
}

RunTrends::Cell cellOf(const RunTrends::TrendRun &run, bool flaky)
{
    switch (run.status) {
    case ExecutionStatus::completed:
        return flaky ? RunTrends::Cell::flaky : RunTrends::Cell::passed;
    case ExecutionStatus::cancelled:
        return RunTrends::Cell::cancelled;
    // runsOf lets only three statuses through, so for its runs this branch means failed.
    default:
        return RunTrends::Cell::failed;
    }
}

} // namespace

QString RunTrends::keyOf(const QString &scriptName, const QString &profileName)
{
    // The two-argument arg() fills both places in one pass, so a script name that itself contains
    // %2 stays as it is.
    return profileName.isEmpty() ? scriptName : u"%1 [%2]"_s.arg(scriptName, profileName);
}

QString RunTrends::keyOf(const TrendRun &run)
{
    return keyOf(run.scriptName, run.profileName);
}

QList<RunTrends::TrendRun> RunTrends::runsOf(const QList<EvidenceFolder> &folders)
{
    QList<TrendRun> runs;
    // The last attempt of each group of attempts, by the index of its run in `runs`.
    QHash<QString, qsizetype> lastAttemptOfGroup;
    QList<QString> groups;
    for (const EvidenceFolder &folder : folders) {
        const std::optional<RunRecord> &record = folder.record();
        if (!record)
            continue;
        if (record->status != ExecutionStatus::completed && record->status != ExecutionStatus::failed
            && record->status != ExecutionStatus::cancelled)
            continue;
        TrendRun run;
        run.folderPath = folder.path();
        run.executionId = record->executionId;
        run.scriptName = RunSearch::scriptOf(folder);
        run.profileName = profileOf(*record);
        run.at = record->startedAt.isValid() ? record->startedAt : folder.date();
        run.status = record->status;
        run.attempt = record->attempt;
        // With either part absent the revision stays empty, which isFlaky takes as unknown rather
        // than as a match.
        if (!record->branch.isEmpty() && !record->commit.isEmpty())
            run.revision = record->revisionText();
        run.durationMs = record->durationMs;
        if (record->status == ExecutionStatus::failed)
            run.failureCause = record->failureCause.value_or(QString());
        const QString group = attemptGroupOf(*record);
        // A run without any id can't be tied to others and is kept as its own entry.
        if (!group.isEmpty()) {
            const auto known = lastAttemptOfGroup.constFind(group);
            if (known != lastAttemptOfGroup.cend()) {
                // Folders may come in any order. Attempts met as 2, 1, 3 keep 2, skip 1, then
                // replace 2 with 3; on equal numbers the first one met stays.
                if (runs.at(*known).attempt >= run.attempt)
                    continue; // an earlier attempt of a script that was run again
                // Overwriting in place keeps the stored indexes valid.
                runs[*known] = run;
                continue;
            }
            lastAttemptOfGroup.insert(group, runs.size());
        }
        runs.append(run);
    }
    // Sorting has to wait until the loop ends, since it moves runs away from the indexes in
    // lastAttemptOfGroup.
    std::stable_sort(runs.begin(), runs.end(), [](const TrendRun &a, const TrendRun &b) { return a.at < b.at; });
    return runs;
}

bool RunTrends::isFlaky(const TrendRun &run, const QList<TrendRun> &sameScriptRuns)
{
    if (!passed(run))
        return false;
    // The command line runs a script again only after it failed.
    if (run.attempt > 1)
        return true;
    if (run.revision.isEmpty() || !run.at.isValid())
        return false;
    // The limit is inclusive: a failure exactly 86400 seconds away still counts, one second more
    // does not.
    return std::any_of(sameScriptRuns.cbegin(), sameScriptRuns.cend(), [&run](const TrendRun &other) {
        return other.status == ExecutionStatus::failed && other.revision == run.revision && other.at.isValid()
            && keyOf(other).compare(keyOf(run), Qt::CaseInsensitive) == 0 && qAbs(other.at.secsTo(run.at)) <= flakyWindowSecs;
    });
}

RunTrends::Trends RunTrends::compute(const QList<EvidenceFolder> &folders, const QDate &today, int days)
{
    Trends trends;
    // Zero or a negative number becomes a period of one day, today.
    trends.days = std::max(days, 1);
    trends.to = today;
    trends.from = today.addDays(-(trends.days - 1));
    // One entry per day without gaps lets a run's distance from the first day serve as its index
    // below.
    for (QDate day = trends.from; day <= trends.to; day = day.addDays(1))
        trends.perDay.append({day, 0, 0});

    // Every run of the history by key, oldest first: flakiness looks beyond the period. Keys are
    // compared without regard to case, as the history's script filter does.
    QMap<QString, QList<TrendRun>> byKey;
    for (const TrendRun &run : runsOf(folders))
        byKey[keyOf(run).toCaseFolded()].append(run);

    QList<ScriptTrend> scripts;
    for (auto entry = byKey.cbegin(); entry != byKey.cend(); ++entry) {
        const QList<TrendRun> &all = entry.value();
        ScriptTrend trend;
        trend.key = keyOf(all.constLast());
        trend.scriptName = all.constLast().scriptName;
        trend.profileName = all.constLast().profileName;
        QList<qint64> passedDurations;
        QMap<QString, int> causes;
        QList<StripRun> inPeriod;
        for (const TrendRun &run : all) {
            const QDate day = run.at.date();
            // Also guards the perDay index; a run without a valid time has a null date, which
            // compares below the period's start.
            if (day < trends.from || day > trends.to)
                continue;
            const bool flaky = isFlaky(run, all);
            ++trend.runs;
            if (run.status == ExecutionStatus::completed) {
                ++trend.passed;
                trend.flaky += flaky ? 1 : 0;
                if (run.durationMs)
                    passedDurations.append(*run.durationMs);
                ++trends.perDay[trends.from.daysTo(day)].passed;
            } else if (run.status == ExecutionStatus::failed) {
                ++trend.failed;
                // A failure without a recorded cause is tallied under the fallback cause, while
                // its strip entry keeps the empty text.
                ++causes[run.failureCause.isEmpty() ? FailureCauseRules::fallbackCause() : run.failureCause];
                ++trends.perDay[trends.from.daysTo(day)].failed;
            } else {
                ++trend.cancelled;
            }
            inPeriod.append({run.folderPath, run.at, cellOf(run, flaky), run.durationMs, run.failureCause});
        }
        if (trend.runs == 0)
            continue;
        // With 45 runs this starts at index 15 and leaves the newest 30; with 12 the start is held
        // at 0.
        trend.lastRuns = inPeriod.mid(std::max<qsizetype>(0, inPeriod.size() - stripLength));
        // The check avoids dividing by zero when there were only cancelled runs. 7 passed and 1
        // failed give 87.5, rounded to 88.
        if (trend.passed + trend.failed > 0)
            trend.passRatePercent = qRound(100.0 * trend.passed / (trend.passed + trend.failed));
        trend.medianMs = median(passedDurations);
        if (!passedDurations.isEmpty())
            trend.slowestMs = *std::max_element(passedDurations.cbegin(), passedDurations.cend());
        for (auto cause = causes.cbegin(); cause != causes.cend(); ++cause)
            trend.causes.append({cause.key(), cause.value()});
        // The map yields causes in name order, and the stable sort keeps that order among equal
        // counts.
        std::stable_sort(trend.causes.begin(), trend.causes.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        scripts.append(trend);
    }
    std::stable_sort(scripts.begin(), scripts.end(), [](const ScriptTrend &a, const ScriptTrend &b) {
        return a.key.compare(b.key, Qt::CaseInsensitive) < 0;
    });
    trends.scripts = scripts;
    return trends;
}

QString RunTrends::passRateText(const std::optional<int> &percent)
{
    return percent ? u"%1 %"_s.arg(*percent) : u"—"_s;
}

QString RunTrends::causesText(const QList<std::pair<QString, int>> &causes)
{
    QStringList parts;
    for (const auto &[cause, count] : causes)
        parts.append(u"%1 ×%2"_s.arg(cause).arg(count));
    return parts.join(u", "_s);
}
