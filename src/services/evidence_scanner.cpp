/*
 * Turns the evidence folders on disk into EvidenceFolder values, and sorts, formats and deletes
 * them. scanRoot lists the root and hands each subfolder to folderInfo, which draws images, size,
 * date and script name from one listing and the folder's name; the two coroutines run these same
 * functions through BackgroundCall. Nothing is cached: a result is a snapshot, and a deletion
 * inspects the disk again instead of relying on an earlier scan.
 */
#include "services/evidence_scanner.h"

#include "services/run_records.h"

#include "platform/background_call.h"
#include "platform/errors.h"
#include "platform/folder_listing.h"
#include "platform/platform_flavor.h"
#include "platform/script_run_marker.h"
#include "platform/workspace_entry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString unknownScriptName = u"Desconocido"_s;

// Accepts both separators on every platform. Without one, lastIndexOf gives -1 and the whole text
// is returned.
QString fileNameOf(const QString &path)
{
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

// An evidence folder lies directly in the evidence root, which lies in the workspace: neither the
// folder nor the root may be a link.
QString workspaceOfEvidenceFolder(const QString &folderPath)
{
    // Two steps up: "/w/evidencias/login_x" gives "/w".
    return QFileInfo(QFileInfo(folderPath).path()).path();
}

// On Windows two spellings that differ only in case name the same folder.
Qt::CaseSensitivity pathCase()
{
    return currentPlatformFlavor() == PlatformFlavor::windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

} // namespace

QString EvidenceScanner::evidenceRoot(const QString &workspacePath)
{
    return workspacePath + QChar(pathSeparator()) + u"evidencias"_s;
}

// Judges by the name alone, in any case: "a.PNG" passes, "png" without a dot does not. The content
// is never opened.
bool EvidenceScanner::isImageFile(const QString &path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot).toLower();
    return extension == u".png"_s || extension == u".jpg"_s || extension == u".jpeg"_s;
}

QStringList EvidenceScanner::sortedImagePaths(const QString &folderPath)
{
    QStringList images;
    // A link, a missing folder or a plain file gives an empty list, not an error.
    if (!WorkspaceEntry::isRealFolder(workspaceOfEvidenceFolder(folderPath), folderPath))
        return images;
    FolderContents contents;
    try {
        contents = FolderListing::list(folderPath);
    } catch (const PlatformError &) {
        return images; // gone or unreadable: nothing to show
    }
    const QString prefix = folderPath + QChar(pathSeparator()); // Qt would join with "/" everywhere
    for (const FolderEntry &entry : std::as_const(contents.entries)) {
        if (entry.isFile && isImageFile(entry.name))
            images.append(prefix + entry.name);
    }
    // Character codes, as the panel promises: no locale collation.
    std::sort(images.begin(), images.end(), [](const QString &a, const QString &b) {
        // So "Z.png" comes before "a.png", and "10.png" before "2.png".
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return images;
}

// "login_2024-03-05_14-07-09_x" gives 5 March 2024, 14:07:09 local time. The date must be the
// second piece and the time the third; anything else gives an invalid date-time, which callers
// must check for.
QDateTime EvidenceScanner::dateFromFolderName(const QString &folderName)
{
    // <script>_YYYY-MM-DD_HH-MM-SS[_...]: read by hand, as a date-time parser with a pattern costs
    // more than the rest of a folder's scan.
    const QStringList parts = folderName.split(u'_');
    if (parts.size() < 3)
        return {};
    const QString &day = parts.at(1);
    const QString &time = parts.at(2);
    // Fixed lengths and dash positions are settled first, so the slices taken below stay within
    // the text.
    if (day.size() != 10 || day.at(4) != u'-' || day.at(7) != u'-' || time.size() != 8 || time.at(2) != u'-'
        || time.at(5) != u'-')
        return {};
    bool ok = true;
    // One bad character clears ok for good. isDigit also accepts digits of other scripts, hence
    // the limit to ASCII.
    auto number = [&ok](QStringView digits) {
        for (QChar c : digits)
            ok = ok && c.isDigit() && c.unicode() < 128;
        return ok ? digits.toInt() : 0;
    };
    const QDate date(number(QStringView(day).mid(0, 4)), number(QStringView(day).mid(5, 2)), number(QStringView(day).mid(8, 2)));
    const QTime clock(number(QStringView(time).mid(0, 2)), number(QStringView(time).mid(3, 2)), number(QStringView(time).mid(6, 2)));
    // ok must be tested besides validity: a bad piece reads as 0, which is a valid hour, minute or
    // second, so "1x-00-00" would otherwise pass as midnight.
    if (!ok || !date.isValid() || !clock.isValid())
        return {};
    const QDateTime local(date, clock);
    return local.isValid() ? local : QDateTime();
}

// Raises PlatformError for a link or special file in the folder's place; scanRoot turns that into
// a skipped line.
EvidenceFolder EvidenceScanner::folderInfo(const QString &folderPath)
{
    if (const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(workspaceOfEvidenceFolder(folderPath), folderPath);
        found.kind == WorkspaceEntry::Kind::link || found.kind == WorkspaceEntry::Kind::special)
        throw PlatformError(WorkspaceEntry::problemText(found));
    const QString recordName = RunRecord::fileName();
    const FolderContents contents = FolderListing::list(
        folderPath, [&recordName](const QString &name) { return isImageFile(name) || name == recordName; });
    const QString prefix = folderPath + QChar(pathSeparator());
    QStringList imagePaths;
    qint64 totalSize = 0;
    bool hasRecord = false;
    for (const FolderEntry &entry : contents.entries) {
        // The filter above goes by name only, so a folder called "x.png" still has to be dropped
        // here. An entry with a negative size is left out too, as it would lower the total.
        if (!entry.isFile || entry.size < 0)
            continue; // folders, other files
        // The record is noted but counts neither as an image nor towards the size.
        if (entry.name == recordName) {
            hasRecord = true;
            continue;
        }
        imagePaths.append(prefix + entry.name);
        totalSize += entry.size;
    }

    const QString folderName = fileNameOf(folderPath);
    QString scriptName = unknownScriptName;
    // The folder's modification time serves unless the name holds a valid date.
    QDateTime date = contents.lastModified;
    // "login_2024-03-05_14-07-09" gives the script "login". With fewer than two underscores the
    // script stays unknown; with two but no valid date, as in "a_b_c", the script is "a" and the
    // modification time is kept.
    if (folderName.count(u'_') >= 2) {
        scriptName = folderName.left(folderName.indexOf(u'_'));
        if (const QDateTime fromName = dateFromFolderName(folderName); fromName.isValid())
            date = fromName;
    }
    // Only folders that list a record pay for reading one; a damaged record reads as none.
    std::optional<RunRecord> record = hasRecord ? RunRecords::readRecordIfValid(folderPath) : std::nullopt;
    return EvidenceFolder(folderPath, scriptName, date, int(imagePaths.size()), totalSize, imagePaths,
                          std::move(record));
}

// A missing root is an empty scan, while a link or special file in its place raises. Trouble with
// a single subfolder only adds a line to skipped, so the other folders still show.
EvidenceScanner::EvidenceScan EvidenceScanner::scanRoot(const QString &rootPath)
{
    EvidenceScan scan;
    const WorkspaceEntry::Kind rootKind = WorkspaceEntry::kindOf(rootPath);
    if (rootKind == WorkspaceEntry::Kind::missing)
        return scan;
    if (rootKind == WorkspaceEntry::Kind::link || rootKind == WorkspaceEntry::Kind::special)
        throw PlatformError(WorkspaceEntry::problemText({rootKind, rootPath}));
    const FolderContents contents = FolderListing::list(rootPath);
    const QString prefix = rootPath + QChar(pathSeparator());
    for (const FolderEntry &entry : contents.entries) {
        const QString path = prefix + entry.name;
        // Tested before isFolder, so that a link is reported instead of being followed or silently
        // passed over.
        if (entry.isLink) {
            scan.skipped.append(WorkspaceEntry::problemText({WorkspaceEntry::Kind::link, path}));
            continue;
        }
        if (!entry.isFolder)
            continue;
        // The decoded name of such a folder may not lead back to it on disk.
        if (!entry.nameIsValid) {
            scan.skipped.append(u"'%1': el nombre de la carpeta no es texto válido"_s.arg(path));
            continue;
        }
        try {
            scan.folders.append(folderInfo(path));
        } catch (const std::exception &error) {
            scan.skipped.append(errorText(error));
        }
    }
    return scan;
}

// The path is taken by value: a reference could dangle if the caller's string went away while the
// coroutine is suspended.
QCoro::Task<EvidenceFolder> EvidenceScanner::getEvidenceFolderInfo(QString folderPath)
{
    // GCC 12 mishandles a capturing lambda inside a co_await expression: it is named first.
    auto work = [folderPath] { return folderInfo(folderPath); };
    co_return co_await BackgroundCall::run(std::move(work));
}

QCoro::Task<EvidenceScanner::EvidenceScan> EvidenceScanner::loadEvidenceFolders(QString rootPath)
{
    auto work = [rootPath] { return scanRoot(rootPath); };
    co_return co_await BackgroundCall::run(std::move(work));
}

// An unknown sortBy leaves the list as it is. Only the field in use is filled in each key, and
// folders with equal keys keep their relative order.
void EvidenceScanner::sortFolders(QList<EvidenceFolder> &folders, const QString &sortBy, bool sortDescending)
{
    if (sortBy != u"date"_s && sortBy != u"name"_s && sortBy != u"size"_s)
        return;
    // Each folder's key is computed once: comparing local date-times converts them every time.
    struct Keyed {
        qint64 number;
        QString text;
        qsizetype index;
    };
    QList<Keyed> keyed;
    keyed.reserve(folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const EvidenceFolder &folder = folders.at(i);
        if (sortBy == u"date"_s)
            keyed.append({folder.date().toMSecsSinceEpoch(), {}, i});
        else if (sortBy == u"size"_s)
            keyed.append({folder.totalSize(), {}, i});
        else
            keyed.append({0, folder.scriptName(), i});
    }
    const bool byName = sortBy == u"name"_s;
    std::stable_sort(keyed.begin(), keyed.end(), [byName, sortDescending](const Keyed &a, const Keyed &b) {
        // Descending swaps the operands instead of negating the result: equal keys then still
        // compare as not less, which stable_sort requires, and ties keep their order in both
        // directions.
        const Keyed &first = sortDescending ? b : a;
        const Keyed &second = sortDescending ? a : b;
        // Names compare by character codes, with no locale collation.
        return byName ? QString::compare(first.text, second.text, Qt::CaseSensitive) < 0 : first.number < second.number;
    });
    QList<EvidenceFolder> sorted;
    sorted.reserve(folders.size());
    // Each index occurs once among the keys, so no folder is moved from twice.
    for (const Keyed &key : std::as_const(keyed))
        sorted.append(std::move(folders[key.index]));
    folders = std::move(sorted);
}

// 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". There is no larger unit: 2
// GB reads "2048.0 MB".
QString EvidenceScanner::formatBytes(qint64 bytes)
{
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = 1024 * 1024;
    if (bytes < kilo)
        return u"%1 B"_s.arg(bytes);
    if (bytes < mega)
        return QString::number(double(bytes) / kilo, 'f', 1) + u" KB"_s;
    return QString::number(double(bytes) / mega, 'f', 1) + u" MB"_s;
}

// Part seconds are dropped: 59999 ms is "59 s" and 60000 ms is "1 min 0 s". Minutes are not
// carried into hours, so two hours read "120 min 0 s".
QString EvidenceScanner::formatDuration(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

QString EvidenceScanner::formatDate(const QDateTime &date, const QDateTime &now)
{
    constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
    const qint64 days = date.msecsTo(now) / dayMs; // truncated towards zero: 47 h is 1 day, -30 h is -1
    if (days == 0)
        return u"Hoy "_s + date.toString(u"HH:mm"_s);
    if (days == 1)
        return u"Ayer "_s + date.toString(u"HH:mm"_s);
    if (days < 7)
        return u"%1 días atrás"_s.arg(days);
    // From seven full days on, the date is written out.
    return date.toString(u"dd/MM/yyyy HH:mm"_s);
}

// With the root "/app/w/evidencias" the markers are looked up for "/app". Both sides of the
// comparison are cleaned, so a trailing or doubled separator makes no difference.
bool EvidenceScanner::isFolderOfLiveRun(const QString &rootPath, const QString &folderPath)
{
    // The evidence root lies in the workspace, which lies in the application folder.
    const QString applicationDir = QFileInfo(QFileInfo(QDir::cleanPath(rootPath)).path()).path();
    const QString folder = QDir::cleanPath(folderPath);
    const QStringList live = ScriptRunMarker::liveEvidenceFolders(applicationDir);
    return std::any_of(live.begin(), live.end(), [&](const QString &liveFolder) {
        return QString::compare(QDir::cleanPath(liveFolder), folder, pathCase()) == 0;
    });
}

// Raises on every refusal and deletes only after all checks have passed. AppError means the
// request was not acceptable, PlatformError that the removal itself failed.
void EvidenceScanner::deleteEvidenceFolder(const QString &rootPath, const QString &folderPath)
{
    // The root's own folder (the workspace) is the program's; from there down to the folder,
    // every piece must be a real folder. Paths are compared as written, never resolved.
    const QString workspace = QFileInfo(rootPath).path();
    const QString root = QDir::cleanPath(rootPath);
    const QString folder = QDir::cleanPath(folderPath);
    const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(workspace, folder);
    // A missing path outside the workspace is not reported as missing; it falls through to the
    // refusal below.
    if (found.kind == WorkspaceEntry::Kind::missing && !found.outside)
        throw AppError(u"La carpeta no existe: %1"_s.arg(folderPath));
    // This rules out the root itself, whose parent is the workspace, and anything deeper, such as
    // "evidencias/a/b". As the path was cleaned first, ".." pieces cannot disguise its real
    // parent.
    const bool directlyBelowRoot = QString::compare(QFileInfo(folder).path(), root, pathCase()) == 0;
    if (!directlyBelowRoot || !WorkspaceEntry::isRealFolder(workspace, folder))
        throw AppError(u"Solo se pueden eliminar carpetas de evidencias: %1"_s.arg(folderPath));
    if (isFolderOfLiveRun(rootPath, folder))
        throw AppError(u"La carpeta es de una ejecución en curso: %1"_s.arg(folderPath));
    // A false result may leave the folder partly emptied, since removal goes on past entries it
    // cannot delete.
    if (!QDir(folder).removeRecursively())
        throw PlatformError(u"No se pudo eliminar la carpeta '%1'"_s.arg(folderPath));
}

EvidenceScanner::OldFolders EvidenceScanner::foldersOlderThan(const QList<EvidenceFolder> &folders, int days,
                                                              const QDateTime &now)
{
    // Widened before multiplying: as a 32-bit int the seconds would overflow beyond 24855 days.
    // The limit counts periods of 24 hours back from now, not calendar days.
    const QDateTime limit = now.addSecs(-qint64(days) * 24 * 60 * 60);
    OldFolders old;
    for (const EvidenceFolder &folder : folders) {
        // Strictly older: a folder dated exactly at the limit is not included.
        if (folder.date() < limit) {
            old.folders.append(folder);
            old.imageCount += folder.imageCount();
            old.totalSize += folder.totalSize();
        }
    }
    return old;
}

// Each path goes through all the checks of deleteEvidenceFolder, and one failure does not stop the
// rest. A path listed twice counts once, because the second attempt finds it gone.
int EvidenceScanner::deleteEvidenceFolders(const QString &rootPath, const QStringList &folderPaths)
{
    int deleted = 0;
    for (const QString &path : folderPaths) {
        try {
            deleteEvidenceFolder(rootPath, path);
            ++deleted;
        } catch (const std::exception &) {
            // skipped: the count tells how many went
        }
    }
    return deleted;
}
