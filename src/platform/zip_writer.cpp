#include "platform/zip_writer.h"

#include "platform/errors.h"
#include "platform/file_io.h"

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

} // namespace

ZipWriter::ZipWriter()
{
    zip_error_t error;
    zip_error_init(&error);
    m_buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!m_buffer)
        raise(u"memoria"_s, &error);
    // The archive frees its source when it closes; the bytes are read back from it afterwards.
    zip_source_keep(m_buffer);
    m_archive = zip_open_from_source(m_buffer, ZIP_TRUNCATE, &error);
    if (!m_archive) {
        zip_source_free(m_buffer);
        raise(u"memoria"_s, &error);
    }
    zip_error_fini(&error);
}

ZipWriter::~ZipWriter()
{
    if (m_archive)
        zip_discard(m_archive);
    if (m_buffer)
        zip_source_free(m_buffer);
}

void ZipWriter::addStored(const QString &name, const QByteArray &bytes, const QDateTime &modified)
{
    if (!m_archive)
        throw PlatformError(u"No se pudo crear el archivo ZIP: el archivo ya está cerrado"_s);
    m_contents.append(bytes);
    const QByteArray &kept = m_contents.constLast();
    zip_source_t *source = zip_source_buffer(m_archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source)
        raise(name, zip_get_error(m_archive));
    const zip_int64_t index = zip_file_add(m_archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        raise(name, zip_get_error(m_archive));
    }
    if (zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0)
        raise(name, zip_get_error(m_archive));
    if (modified.isValid())
        zip_file_set_mtime(m_archive, zip_uint64_t(index), time_t(modified.toSecsSinceEpoch()), 0);
}

QByteArray ZipWriter::finish()
{
    if (!m_archive)
        throw PlatformError(u"No se pudo crear el archivo ZIP: el archivo ya está cerrado"_s);
    if (zip_close(m_archive) < 0)
        raise(u"cierre"_s, zip_get_error(m_archive));
    m_archive = nullptr;
    m_contents.clear();

    QByteArray bytes;
    if (zip_source_open(m_buffer) < 0)
        raise(u"lectura"_s, zip_source_error(m_buffer));
    zip_source_seek(m_buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(m_buffer);
    zip_source_seek(m_buffer, 0, SEEK_SET);
    bytes.resize(qsizetype(std::max<zip_int64_t>(size, 0)));
    const zip_int64_t read = zip_source_read(m_buffer, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(m_buffer);
    if (read != size)
        raise(u"lectura"_s, zip_source_error(m_buffer));
    return bytes;
}

void ZipWriter::writeTo(const QString &archivePath)
{
    FileIo::writeAll(archivePath, finish());
}

void ZipWriter::storeFiles(const QStringList &filePaths, const QString &archivePath)
{
    ZipWriter writer;
    for (const QString &path : filePaths) {
        const QFileInfo file(path);
        writer.addStored(file.fileName(), FileIo::readAll(path), file.lastModified());
    }
    writer.writeTo(archivePath);
}
