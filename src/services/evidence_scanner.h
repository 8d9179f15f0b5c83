#pragma once

#include "models/evidence_folder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

// Finds and summarises the evidence folders below the workspace's `evidencias` folder, sorts
// them and turns sizes and dates into the short texts of the history. Every folder that a run
// made is named <script>_<YYYY-MM-DD>_<HH-MM-SS>_<id>.
namespace EvidenceScanner {

// "<workspace>/evidencias", joined by the platform's path rules.
QString evidenceRoot(const QString &workspacePath);

// True for names ending in .png, .jpg or .jpeg, in any case.
bool isImageFile(const QString &path);

// The image files directly inside a folder, sorted by full path comparing character codes;
// empty when the folder does not exist or it or the evidence root is a link. Only regular files
// count: links, FIFOs and
// devices named like images are left out. Sub-folders are not looked at.
QStringList sortedImagePaths(const QString &folderPath);

// Summarises one folder (regular image files only, as above). Raises PlatformError when the
// folder cannot be read or listed, or it or the evidence root is a link.
EvidenceFolder folderInfo(const QString &folderPath);

// The folders of one scan, and a sentence for each entry that looked like a folder but was
// left out (a link, a folder that cannot be read, a name that is not valid text).
struct EvidenceScan {
    QList<EvidenceFolder> folders;
    QStringList skipped;
};
// Every folder directly below the root, in listing order; files there are ignored. Empty when
// the root does not exist; raises PlatformError when the root is a link or cannot be listed.
// One bad folder never fails the whole scan: it is skipped and named in `skipped`.
EvidenceScan scanRoot(const QString &rootPath);

// The same walks on a pool thread, so the window keeps drawing while a large history is read.
[[nodiscard]] QCoro::Task<EvidenceFolder> getEvidenceFolderInfo(QString folderPath);
[[nodiscard]] QCoro::Task<EvidenceScan> loadEvidenceFolders(QString rootPath);

// The date that a folder name gives, or an invalid date-time when it gives none.
QDateTime dateFromFolderName(const QString &folderName);

// Sort keys: "date", "name", "size"; any other key leaves the list as it is.
void sortFolders(QList<EvidenceFolder> &folders, const QString &sortBy, bool sortDescending);

// 512 B, 1.5 KB, 12.3 MB: base 1024, one decimal, no unit larger than MB.
QString formatBytes(qint64 bytes);
// A run's length in whole seconds: "42 s", "3 min 5 s".
QString formatDuration(qint64 ms);
// Relative to `now` in whole spans of 24 hours: "Hoy 14:05", "Ayer 14:05", "3 días atrás",
// and from seven days on "07/03/2024 14:05".
QString formatDate(const QDateTime &date, const QDateTime &now);

// Deletes one evidence folder with everything in it. Only a real folder directly below a real
// evidence root can go: a link in place of the root or the folder is refused with an AppError
// and never followed, so that nothing read from disk can make a deletion leave the workspace.
// Links inside the folder are removed themselves, not what they point to. The folder of a run
// that is live in any process of the program is refused with an AppError too.
void deleteEvidenceFolder(const QString &rootPath, const QString &folderPath);
// Whether a live run of any process of the program writes into the folder (see ScriptRunMarker).
bool isFolderOfLiveRun(const QString &rootPath, const QString &folderPath);

// The clean-up of old evidence: the folders dated strictly before `now` minus `days` × 24
// hours, in list order, with their summed image count and size.
struct OldFolders {
    QList<EvidenceFolder> folders;
    qint64 imageCount = 0;
    qint64 totalSize = 0;
};
OldFolders foldersOlderThan(const QList<EvidenceFolder> &folders, int days, const QDateTime &now);
// Deletes the folders one after the other as deleteEvidenceFolder does; a folder that cannot go
// is skipped and the others go on. Answers how many were deleted.
int deleteEvidenceFolders(const QString &rootPath, const QStringList &folderPaths);

} // namespace EvidenceScanner
