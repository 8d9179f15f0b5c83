/*
 * Opens a ZIP archive for reading and unpacks it in two phases: extractAllTo() checks all the
 * names and the declared sizes, then passes the entries one by one to extractEntry(), which makes
 * folders and has writeFileEntry() stream the contents. The methods share the libzip handle, open
 * from constructor to destructor, and address entries by index. AppError means that the package's
 * content was refused, PlatformError that the archive or the disk failed. An error during the
 * second phase leaves the files written so far in place.
 */
#include "platform/zip_reader.h"

#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

#include <zip.h>

namespace {

QString libzipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied before zip_error_fini(), which may release the text.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

bool isDirectoryName(const QString &name)
{
    return name.endsWith(u'/') || name.endsWith(u'\\');
}

// Inside the target folder, whatever separator the archive used.
QString targetPathFor(const QString &targetDir, const QString &name)
{
    QString relative = name;
    // Converted before cleanPath(), which on Unix would take a backslash for part of a name.
    relative.replace(u'\\', u'/');
    return QDir::cleanPath(targetDir + u'/' + relative);
}

bool insertIfNew(QSet<QString> &set, const QString &value)
{
    // QSet's insert() does not tell whether the value was new, but the size does.
    const qsizetype before = set.size();
    set.insert(value);
    return set.size() != before;
}

} // namespace

ZipReader::ZipReader(const QString &archivePath) : m_archivePath(archivePath)
{
    int errorCode = 0;
    // Without a handle to ask, the reason for a failure comes back through errorCode. Throwing
    // here also means that the destructor does not run, so it has no null handle to deal with.
    m_archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &errorCode);
    if (!m_archive)
        throw PlatformError(QStringLiteral("No se pudo abrir el archivo ZIP '%1': %2")
                                .arg(archivePath, libzipErrorText(errorCode)));
}

ZipReader::~ZipReader()
{
    zip_discard(m_archive);
}

QStringList ZipReader::entryNames() const
{
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // The position in the list is the entry's index, which extractAllTo() relies on. An unreadable
    // name therefore stays in the list as an empty one, which isSafeEntryName() refuses.
    for (zip_int64_t index = 0; index < count; ++index)
        names.append(QString::fromUtf8(zip_get_name(m_archive, zip_uint64_t(index), 0)));
    return names;
}

bool ZipReader::isSafeEntryName(const QString &name)
{
    static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:"));
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(driveLetter))
        return false;
    if (name.contains(QChar(0)))
        return false;
    // Whole segments are compared: notes..txt passes, while a/../b is refused even though it would
    // end inside the folder.
    return !name.split(separators).contains(QStringLiteral(".."));
}

qint64 ZipReader::unpackedSizeLimit(qint64 archiveSize)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // An archive of 1 MiB gives 20 and is raised to 64 MiB, one of 10 MiB may reach 200 MiB, and
    // one of 300 MiB would give 6000 and is cut to 4096 MiB.
    return std::clamp(archiveSize * maxUnpackRatio, minUnpackedLimitMiB * mebibyte, maxUnpackedLimitMiB * mebibyte);
}

qint64 ZipReader::declaredTotalSize() const
{
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        zip_stat_init(&status);
        // This is only the size the archive claims, and entries that state none add nothing; the
        // budget in writeFileEntry() counts the real bytes. The sum cannot overflow: at most a
        // quarter of the range is held when at most a half is added.
        if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &status) == 0 && (status.valid & ZIP_STAT_SIZE))
            total += qint64(std::min<zip_uint64_t>(status.size, zip_uint64_t(std::numeric_limits<qint64>::max() / 2)));
        if (total > std::numeric_limits<qint64>::max() / 4)
            break; // already past any limit
    }
    return total;
}

void ZipReader::extractAllTo(const QString &targetDir, qint64 maxTotalBytes) const
{
    const QStringList names = entryNames();
    const QString root = QDir::cleanPath(targetDir);
    QSet<QString> fileTargets;
    for (const QString &name : names) {
        const QString target = targetPathFor(root, name);
        // The slash after the root matters: without it /opt/app2 would count as inside /opt/app.
        // The root itself is accepted for entries such as "./".
        if (!isSafeEntryName(name) || !(target == root || target.startsWith(root + u'/')))
            throw AppError(QStringLiteral("El paquete contiene una entrada fuera de la carpeta de destino: %1").arg(name));
        if (isDirectoryName(name))
            continue;
        // Windows folds letter case: two names that differ only there are one file.
        if (!insertIfNew(fileTargets, target.toCaseFolded()))
            throw AppError(QStringLiteral("El paquete contiene dos entradas con el mismo nombre: %1").arg(name));
    }
    // A negative maximum means no limit.
    if (maxTotalBytes >= 0 && declaredTotalSize() > maxTotalBytes)
        throw AppError(QStringLiteral("El paquete descomprimido ocuparía más de %1 bytes").arg(maxTotalBytes));
    if (!QDir().mkpath(root))
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta '%1'").arg(root));
    // One budget for the whole archive: each entry takes its bytes from what the earlier ones
    // left.
    qint64 budget = maxTotalBytes >= 0 ? maxTotalBytes : std::numeric_limits<qint64>::max();
    for (qsizetype index = 0; index < names.size(); ++index)
        extractEntry(index, names.at(index), root, budget);
}

void ZipReader::extractEntry(qint64 index, const QString &name, const QString &targetDir, qint64 &budget) const
{
    const QString target = targetPathFor(targetDir, name);
    // Archives need not list their folders, so a file's parent is created here too.
    const QString folder = isDirectoryName(name) ? target : QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta '%1'").arg(folder));
    if (!isDirectoryName(name))
        writeFileEntry(index, name, target, budget);
}

void ZipReader::writeFileEntry(qint64 index, const QString &name, const QString &targetPath, qint64 &budget) const
{
    zip_file_t *entry = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
    if (!entry)
        throw PlatformError(QStringLiteral("No se pudo leer la entrada '%1' del ZIP: %2")
                                .arg(name, QString::fromUtf8(zip_strerror(m_archive))));
    // Unbuffered, so that a full disk fails the write that hit it, with the system's reason.
    QFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        zip_fclose(entry);
        throw PlatformError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(targetPath, file.errorString()));
    }
    // A fixed buffer keeps memory use independent of the entry's size.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        // libzip checks the entry's CRC when the last bytes are read and fails the read on a mismatch.
        const zip_int64_t read = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()));
        if (read < 0) {
            const QString reason = QString::fromUtf8(zip_file_strerror(entry));
            zip_fclose(entry);
            throw PlatformError(QStringLiteral("No se pudo descomprimir la entrada '%1': %2").arg(name, reason));
        }
        if (read == 0)
            break;
        // Charged before the write, so the block that exceeds the budget does not reach the disk.
        budget -= read;
        if (budget < 0) {
            zip_fclose(entry);
            throw AppError(QStringLiteral("El paquete descomprimido ocupa más de lo que declara: %1").arg(name));
        }
        // A short write counts as a failure too.
        if (file.write(buffer.constData(), read) != read) {
            const QString reason = FileIo::errorText(file); // before anything else can change errno
            zip_fclose(entry);
            throw PlatformError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(targetPath, reason));
        }
    }
    zip_fclose(entry);
    if (!file.flush())
        throw PlatformError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(targetPath, FileIo::errorText(file)));
    file.close();
    // Comes last, when the file is complete and closed.
    applyExecutableBit(index, targetPath);
}

// Packages made on Unix record the file mode; a program must stay runnable after unpacking.
void ZipReader::applyExecutableBit(qint64 index, const QString &targetPath) const
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Only for entries marked as Unix do the upper bits hold a file mode.
    if (zip_file_get_external_attributes(m_archive, zip_uint64_t(index), 0, &system, &attributes) != 0
        || system != ZIP_OPSYS_UNIX)
        return;
    constexpr zip_uint32_t anyExecuteBit = 0111; // the Unix mode sits in the upper 16 bits
    // Mode 0755 leaves 0111 and goes on; 0644 leaves 0 and stops here.
    if (!((attributes >> 16) & anyExecuteBit))
        return;
    // One execute bit in the archive is enough to set them all; the permissions the file already
    // has are kept.
    QFile::setPermissions(targetPath, QFile::permissions(targetPath) | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                          | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}
