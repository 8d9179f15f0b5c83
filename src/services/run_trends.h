#pragma once

#include "models/evidence_folder.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// What the recorded runs say together, per script (and per script and test-data profile when a
// run used one): the last runs as a strip, the pass rate, the flaky runs, the usual and the
// slowest length of a passing run, why the failed runs failed, and the runs of each day.
// Pure functions over one scan of the history.
namespace RunTrends {

inline constexpr int stripLength = 30;
// Runs of the same revision this close together that passed and failed make the pass flaky.
inline constexpr qint64 flakyWindowSecs = 24 * 60 * 60;

// One finished run of the history as the trends count it.
struct TrendRun {
    QString folderPath;
    QString executionId;
    QString scriptName;
    QString profileName;
    QDateTime at;                             // when it started
    ExecutionStatus status = ExecutionStatus::failed; // completed, failed or cancelled
    int attempt = 1;                          // > 1: run again by the command line after a failure
    QString revision;                         // branch@commit when both are known, else empty
    std::optional<qint64> durationMs;
    QString failureCause;                     // failed runs
};

// How one run shows in a script's strip.
enum class Cell { passed, failed, cancelled, flaky };

// "script", or "script [perfil]" for a run with a test-data profile.
QString keyOf(const QString &scriptName, const QString &profileName);
QString keyOf(const TrendRun &run);

// The finished runs of the folders that have a record (completed, failed or cancelled; runs still
// going on and folders of older runs are left out), oldest first. A script that the command line
// ran again after a failure counts once, as its last attempt: the attempts before it are folded.
QList<TrendRun> runsOf(const QList<EvidenceFolder> &folders);

// The one definition of a flaky run: a run that passed after failing, either in a later attempt
// of the command line's retries, or with a run of the same script and profile that failed on the
// same branch@commit within 24 hours of it (before or after). `sameScriptRuns` are the runs of
// the same key; the run itself may be among them.
bool isFlaky(const TrendRun &run, const QList<TrendRun> &sameScriptRuns);

// One run of a strip.
struct StripRun {
    QString folderPath;
    QDateTime at;
    Cell cell = Cell::passed;
    std::optional<qint64> durationMs;
    QString failureCause;
    bool operator==(const StripRun &) const = default;
};

struct ScriptTrend {
    QString key;
    QString scriptName;
    QString profileName;
    QList<StripRun> lastRuns; // the last runs of the period, at most stripLength, oldest first
    int runs = 0;             // finished runs in the period
    int passed = 0;           // flaky ones included
    int failed = 0;
    int cancelled = 0;
    int flaky = 0;
    // Passed of passed and failed, rounded to a whole percent (cancelled runs are no verdict);
    // none when no run passed or failed.
    std::optional<int> passRatePercent;
    // Of the runs that passed: the median (of an even count, the mean of the middle two, rounded
    // down) and the longest.
    std::optional<qint64> medianMs;
    std::optional<qint64> slowestMs;
    // Why the failed runs failed: each cause with its count, most frequent first.
    QList<std::pair<QString, int>> causes;
    bool operator==(const ScriptTrend &) const = default;
};

struct DayCount {
    QDate day;
    int passed = 0; // flaky ones included
    int failed = 0;
    bool operator==(const DayCount &) const = default;
};

struct Trends {
    int days = 30;
    QDate from; // the period: the last `days` calendar days up to and including `to`
    QDate to;
    QList<ScriptTrend> scripts; // by key, without regard to case
    QList<DayCount> perDay;     // one per day of the period, oldest first
    bool operator==(const Trends &) const = default;
};

// The trends of the last `days` calendar days up to `today`. Flakiness looks at every run of the
// history, so a failure just before the period still makes a pass inside it flaky.
Trends compute(const QList<EvidenceFolder> &folders, const QDate &today, int days);

// "87 %", "—" without a verdict.
QString passRateText(const std::optional<int> &percent);
// "Pago rechazado ×2, Sitio no disponible ×1"
QString causesText(const QList<std::pair<QString, int>> &causes);

} // namespace RunTrends
