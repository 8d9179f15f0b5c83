#include "platform/zip_writer.h"

#include "platform/errors.h"
#include "platform/workspace_entry.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

QString libzipErrorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

[[noreturn]] void raise(const QString &what, zip_error_t *error)
{
    throw PlatformError(u"No se pudo crear el archivo ZIP: %1: %2"_s.arg(what, libzipErrorText(error)));
}

// libzip takes file names as UTF-8 on Windows and as the system's own bytes elsewhere.
QByteArray libzipFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

} // namespace

QString ZipWriter::plainEntryName(const QString &fileName)
{
    // Windows tools read both separators: a file named ..\..\x.png must not become a path.
    QString name = fileName;
    name.replace(u'\\', u'_').replace(u'/', u'_');
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name.prepend(u'_');
    return name;
}

namespace {

// Adds the file at the root of the archive under its plain name, stored as it is; its bytes are
// read when the archive is closed, never more than the size it has now.
void addStoredFile(zip_t *archive, const QString &path)
{
    // Only a regular file goes in: a link would export what it points to (anything on the disk),
    // a FIFO would stop the export for good and a device would fill the disk.
    const QFileInfo file(path);
    const WorkspaceEntry::Kind kind = WorkspaceEntry::kindOf(path);
    if (kind == WorkspaceEntry::Kind::missing && path.contains(QChar::ReplacementCharacter))
        throw PlatformError(u"No se pudo leer el archivo '%1': su nombre no es texto válido (UTF-8)"_s.arg(path));
    if (kind == WorkspaceEntry::Kind::folder)
        throw PlatformError(u"No se pudo leer el archivo '%1': es una carpeta"_s.arg(path));
    if (kind == WorkspaceEntry::Kind::link || kind == WorkspaceEntry::Kind::special)
        throw PlatformError(u"No se pudo leer el archivo '%1': no es un archivo normal"_s.arg(path));
    // The file is opened once here so that a missing or unreadable one fails with its own reason
    // before anything is written.
    QFile readable(path);
    if (!readable.open(QIODevice::ReadOnly))
        throw PlatformError(u"No se pudo leer el archivo '%1': %2"_s.arg(path, readable.errorString()));
    const qint64 size = readable.size();
    readable.close();
    zip_source_t *source = zip_source_file(archive, libzipFileName(path).constData(), 0, zip_int64_t(size));
    if (!source)
        raise(path, zip_get_error(archive));
    const QByteArray entryName = ZipWriter::plainEntryName(file.fileName()).toUtf8();
    const zip_int64_t index = zip_file_add(archive, entryName.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        raise(path, zip_get_error(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0)
        raise(path, zip_get_error(archive));
    zip_file_set_mtime(archive, zip_uint64_t(index), time_t(file.lastModified().toSecsSinceEpoch()), 0);
}

} // namespace

void ZipWriter::storeFiles(const QStringList &filePaths, const QString &archivePath, const QString &protectedRoot)
{
    if (!protectedRoot.isEmpty() && !WorkspaceEntry::inspect(protectedRoot, archivePath).outside) {
        WorkspaceEntry::requireFolder(protectedRoot, QFileInfo(archivePath).path());
        WorkspaceEntry::requireFileOrMissing(protectedRoot, archivePath);
    }
    // libzip writes the archive into a temporary file beside the target and renames it over the
    // target only when zip_close succeeds; the entries are read from their files while it writes,
    // so no archive-sized buffer is ever held in memory.
    int errorCode = 0;
    zip_t *archive = zip_open(libzipFileName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        raise(archivePath, &error);
    }
    try {
        for (const QString &path : filePaths)
            addStoredFile(archive, path);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) < 0) {
        const QString failure = libzipErrorText(zip_get_error(archive));
        zip_discard(archive);
        throw PlatformError(u"No se pudo crear el archivo ZIP: %1: %2"_s.arg(archivePath, failure));
    }
}
