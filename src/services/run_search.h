#pragma once

#include "models/evidence_folder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// Finding runs in the history: by what their console printed (a booking reference, an error), by
// status, by script and by test-data profile.
namespace RunSearch {

// How often `text` occurs in each folder's console file, compared byte for byte as UTF-8 (case
// matters, as in grep). Folders without a match, or without a console, are left out. An empty
// text matches nothing. Unreadable consoles count as no match: one bad file never fails a search.
QHash<QString, int> countConsoleMatches(const QStringList &folderPaths, const QString &text);
// The same on a pool thread.
[[nodiscard]] QCoro::Task<QHash<QString, int>> countConsoleMatchesInBackground(QStringList folderPaths, QString text);

// What the history shows: every field empty or absent lets every folder through.
struct Filter {
    std::optional<ExecutionStatus> status; // folders without a record never match a status
    QString scriptName;                    // compared without regard to case
    QString profileName;                   // the same; folders without a record or profile never match
    QString failureCause;                  // only failed runs have one
    bool operator==(const Filter &) const = default;
};
bool matches(const EvidenceFolder &folder, const Filter &filter);
// The script a folder belongs to: its record's, else the one its name gives.
QString scriptOf(const EvidenceFolder &folder);
// Every script of the folders once, sorted without regard to case: the choices of the script filter.
QStringList scriptNames(const QList<EvidenceFolder> &folders);
// Every profile that the folders' records name, once, sorted without regard to case.
QStringList profileNames(const QList<EvidenceFolder> &folders);
QList<EvidenceFolder> filtered(const QList<EvidenceFolder> &folders, const Filter &filter);

// Counts for the summary chips: runs that passed and runs that failed (by their records).
struct StatusCounts {
    int passed = 0;
    int failed = 0;
};
StatusCounts statusCounts(const QList<EvidenceFolder> &folders);

} // namespace RunSearch
