#include "services/evidence_scanner.h"

#include "platform/background_call.h"
#include "platform/errors.h"
#include "platform/platform_flavor.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString unknownScriptName = u"Desconocido"_s;

QString fileNameOf(const QString &path)
{
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

// Lists a folder that must exist and be readable; a folder that vanished or cannot be opened
// is an error of the scan, not an empty folder.
QDirIterator openListing(const QString &folderPath, QDir::Filters filters)
{
    const QFileInfo info(folderPath);
    if (!info.exists())
        throw PlatformError(u"No se pudo listar la carpeta '%1': no existe"_s.arg(folderPath));
    if (!info.isDir())
        throw PlatformError(u"No se pudo listar la carpeta '%1': no es una carpeta"_s.arg(folderPath));
    if (!info.isReadable() || !info.isExecutable())
        throw PlatformError(u"No se pudo listar la carpeta '%1': permiso denegado"_s.arg(folderPath));
    return QDirIterator(folderPath, filters | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

Qt::CaseSensitivity pathCase()
{
    return currentPlatformFlavor() == PlatformFlavor::windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

} // namespace

QString EvidenceScanner::evidenceRoot(const QString &workspacePath)
{
    return workspacePath + QDir::separator() + u"evidencias"_s;
}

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
    QDirIterator listing(folderPath, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (listing.hasNext()) {
        const QString path = listing.next();
        if (isImageFile(path))
            images.append(path);
    }
    // Character codes, as the panel promises: no locale collation.
    std::sort(images.begin(), images.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return images;
}

QDateTime EvidenceScanner::dateFromFolderName(const QString &folderName)
{
    const QStringList parts = folderName.split(u'_');
    if (parts.size() < 3)
        return {};
    const QString text = parts.at(1) + u' ' + QString(parts.at(2)).replace(u'-', u':');
    QDateTime date = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
    return date.isValid() ? date : QDateTime();
}

EvidenceFolder EvidenceScanner::folderInfo(const QString &folderPath)
{
    const QFileInfo folder(folderPath);
    QDirIterator listing = openListing(folderPath, QDir::Files);
    const QDateTime modified = folder.lastModified();

    QStringList imagePaths;
    qint64 totalSize = 0;
    while (listing.hasNext()) {
        listing.next();
        const QFileInfo file = listing.fileInfo();
        if (!isImageFile(file.fileName()))
            continue;
        imagePaths.append(file.filePath());
        totalSize += file.size();
    }

    const QString folderName = folder.fileName();
    QString scriptName = unknownScriptName;
    QDateTime date = modified;
    const qsizetype firstSeparator = folderName.indexOf(u'_');
    if (folderName.count(u'_') >= 2) {
        scriptName = folderName.left(firstSeparator);
        if (const QDateTime fromName = dateFromFolderName(folderName); fromName.isValid())
            date = fromName;
    }
    return EvidenceFolder(folder.filePath(), scriptName, date, int(imagePaths.size()), totalSize, imagePaths);
}

QList<EvidenceFolder> EvidenceScanner::scanRoot(const QString &rootPath)
{
    QList<EvidenceFolder> folders;
    if (!QFileInfo::exists(rootPath))
        return folders;
    QDirIterator listing = openListing(rootPath, QDir::Dirs);
    while (listing.hasNext())
        folders.append(folderInfo(listing.next()));
    return folders;
}

QCoro::Task<EvidenceFolder> EvidenceScanner::getEvidenceFolderInfo(QString folderPath)
{
    // GCC 12 mishandles a capturing lambda inside a co_await expression: it is named first.
    auto work = [folderPath] { return folderInfo(folderPath); };
    co_return co_await BackgroundCall::run(std::move(work));
}

QCoro::Task<QList<EvidenceFolder>> EvidenceScanner::loadEvidenceFolders(QString rootPath)
{
    auto work = [rootPath] { return scanRoot(rootPath); };
    co_return co_await BackgroundCall::run(std::move(work));
}

void EvidenceScanner::sortFolders(QList<EvidenceFolder> &folders, const QString &sortBy, bool sortDescending)
{
    auto order = [sortDescending](const auto &a, const auto &b) { return sortDescending ? b < a : a < b; };
    if (sortBy == u"date"_s) {
        std::stable_sort(folders.begin(), folders.end(), [&](const EvidenceFolder &a, const EvidenceFolder &b) {
            return order(a.date(), b.date());
        });
    } else if (sortBy == u"name"_s) {
        std::stable_sort(folders.begin(), folders.end(), [&](const EvidenceFolder &a, const EvidenceFolder &b) {
            return sortDescending ? QString::compare(b.scriptName(), a.scriptName(), Qt::CaseSensitive) < 0
                                  : QString::compare(a.scriptName(), b.scriptName(), Qt::CaseSensitive) < 0;
        });
    } else if (sortBy == u"size"_s) {
        std::stable_sort(folders.begin(), folders.end(), [&](const EvidenceFolder &a, const EvidenceFolder &b) {
            return order(a.totalSize(), b.totalSize());
        });
    }
}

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
    return date.toString(u"dd/MM/yyyy HH:mm"_s);
}

void EvidenceScanner::deleteEvidenceFolder(const QString &rootPath, const QString &folderPath)
{
    const QString root = QFileInfo(rootPath).canonicalFilePath();
    const QFileInfo folder(folderPath);
    if (!folder.exists() && !folder.isSymLink())
        throw AppError(u"La carpeta no existe: %1"_s.arg(folderPath));
    const QString resolved = folder.canonicalFilePath();
    const bool insideRoot = !root.isEmpty() && !resolved.isEmpty() && !folder.isSymLink() && folder.isDir()
        && QString::compare(QFileInfo(resolved).absolutePath(), root, pathCase()) == 0;
    if (!insideRoot)
        throw AppError(u"Solo se pueden eliminar carpetas de evidencias: %1"_s.arg(folderPath));
    if (!QDir(resolved).removeRecursively())
        throw PlatformError(u"No se pudo eliminar la carpeta '%1'"_s.arg(folderPath));
}
