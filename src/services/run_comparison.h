#pragma once

#include "models/evidence_folder.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QList>
#include <QString>

#include <optional>

// What changed between two sets of results: two runs, two days of the history, or two JUnit
// reports of pipelines. Each set holds at most one result per script (and test-data profile);
// comparing them gives the new failures, the scripts fixed, those still failing, and the passing
// scripts whose length changed by more than a fifth.
namespace RunComparison {

inline constexpr double durationChangeLimit = 0.20;

struct Result {
    enum class Outcome { passed, failed, skipped };
    QString key; // "script" or "script [perfil]"; for JUnit reports of other tools, "class / name"
    Outcome outcome = Outcome::passed;
    std::optional<qint64> durationMs;
    QString failureCause; // the failure's type in a JUnit report
    QString source;       // the evidence folder, or nothing for a report
    bool operator==(const Result &) const = default;
};

struct ResultSet {
    QString label; // what the set is, for the user: a folder's name, a day, a file
    QList<Result> results;
};

// The latest finished run of each script among the folders, attempts of a script run again
// folded as the trends fold them.
ResultSet fromFolders(const QList<EvidenceFolder> &folders, const QString &label);
// The folders of runs that started on `day` (local time).
QList<EvidenceFolder> foldersOfDay(const QList<EvidenceFolder> &folders, const QDate &day);
// A JUnit XML report: every <testcase> of every <testsuite>. A case without <failure>, <error> or
// <skipped> passed (a flaky one too); a case that occurs twice counts as its last occurrence. The
// cases of this program's reports are keyed by their script and test-data profile, without the
// execution id that differs between pipelines. Raises FormatError for text that is not such XML.
ResultSet fromJunit(QIODevice &xml, const QString &label);
// The key of one test case of a JUnit report.
QString junitKey(const QString &suiteName, const QString &className, const QString &name);

struct Entry {
    QString key;
    QString failureCause; // of the later failure (new or still failing); of the earlier one (fixed)
    QString before;       // the sources of both results, where known
    QString after;
    bool operator==(const Entry &) const = default;
};

struct DurationChange {
    QString key;
    qint64 beforeMs = 0;
    qint64 afterMs = 0;
    int changePercent = 0; // rounded; positive: slower
    bool operator==(const DurationChange &) const = default;
};

struct Comparison {
    QList<Entry> newFailures;  // failed after, and did not fail before (or did not run)
    QList<Entry> fixed;        // failed before, passed after
    QList<Entry> stillFailing; // failed in both
    // Passed in both, and the later length differs from the earlier by more than a fifth of it.
    QList<DurationChange> durationChanges;
    bool operator==(const Comparison &) const = default;
};

// Every list sorted by key without regard to case.
Comparison compare(const ResultSet &before, const ResultSet &after);

// The finished run of the same script (and test-data profile) that started last before the
// folder's run; nothing when there is none.
std::optional<EvidenceFolder> previousRunOf(const QList<EvidenceFolder> &folders, const EvidenceFolder &folder);
// One run against the one before it, in a sentence for the history: a new failure, a fix, a
// failure that goes on, or no change, and a length that changed by more than a fifth.
QString changeText(const EvidenceFolder &previous, const EvidenceFolder &folder);

} // namespace RunComparison
