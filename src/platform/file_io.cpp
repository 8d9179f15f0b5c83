/*
 * Reads and writes whole files, raising PlatformError when an operation is refused or fails. The
 * read path opens the file, confirms that it is a regular one and then applies the size limit,
 * while the plain write goes through QSaveFile. The Below functions first split the path into
 * pieces under the root. On POSIX they then walk those pieces with one folder descriptor at a
 * time, so later steps act on the folder actually opened and not on a path that could be changed
 * meanwhile. On Windows they inspect the path first and then open it by name.
 */
#include "platform/file_io.h"

#include "platform/errors.h"
#include "platform/workspace_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

QString FileIo::errorText(const QFileDevice &file)
{
    // Copied before anything else runs, because the QFile calls below may themselves change errno.
    // Callers must likewise call this directly after the failed operation.
    const int systemError = errno;
    if (file.error() != QFileDevice::NoError && file.errorString() != u"Unknown error"_s)
        return file.errorString();
    return systemError != 0 ? qt_error_string(systemError) : u"error de entrada/salida"_s;
}

namespace {

[[noreturn]] void refuseRead(const QString &path, const QString &reason)
{
    throw PlatformError(u"No se pudo leer el archivo '%1': %2"_s.arg(path, reason));
}

// Opens a regular file for reading. On POSIX the open does not wait: a FIFO without a writer
// would otherwise hang the program for good (and a device may never end).
void openRegularForReading(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.isDir())
        refuseRead(path, u"es una carpeta"_s);
    if (info.exists() && !info.isFile())
        refuseRead(path, u"no es un archivo normal"_s);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        refuseRead(path, file.errorString());
#else
    // O_NOCTTY keeps a terminal device named by the path from becoming the controlling terminal of
    // the process during the moment before it is refused.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        refuseRead(path, qt_error_string(errno));
    // The type is taken from the open descriptor and not from the path, so replacing the file
    // after the open cannot change what was checked.
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(descriptor);
        refuseRead(path, folder ? u"es una carpeta"_s : u"no es un archivo normal"_s);
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle hands the descriptor to the QFile only when this open succeeds; on failure
    // it still belongs to this function, which closes it before throwing.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        refuseRead(path, file.errorString());
    }
#endif
}

} // namespace

// A negative maxBytes means no limit, and zero accepts only an empty file. The result is either
// the complete content or an exception, never a shortened array.
QByteArray FileIo::readAll(const QString &path, qint64 maxBytes)
{
    QFile file;
    openRegularForReading(file, path);
    // Refuses by the reported size before any content is loaded. The second check, after the read,
    // covers files whose size changed or was not reported truthfully: with a limit of 10, up to 11
    // bytes are requested, and receiving 11 proves the excess.
    if (maxBytes >= 0 && file.size() > maxBytes)
        refuseRead(path, u"supera el tamaño máximo de %1 bytes"_s.arg(maxBytes));
    // Read at most one byte past the limit: a file that grows while it is read is caught too.
    QByteArray bytes = maxBytes >= 0 ? file.read(maxBytes + 1) : file.readAll();
    // An empty array can mean an empty file or a failed read, so the error state decides which it
    // was.
    if (file.error() != QFileDevice::NoError)
        refuseRead(path, file.errorString());
    if (maxBytes >= 0 && bytes.size() > maxBytes)
        refuseRead(path, u"supera el tamaño máximo de %1 bytes"_s.arg(maxBytes));
    return bytes;
}

void FileIo::writeAll(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(u"No se pudo escribir el archivo '%1': %2"_s.arg(path, file.errorString()));
    // commit() is what puts the new content under the real name. If the write comes up short,
    // commit() is never called and QSaveFile discards its temporary file when destroyed, leaving
    // the previous file in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(u"No se pudo escribir el archivo '%1': %2"_s.arg(path, errorText(file)));
}

namespace {

bool isSeparator(QChar character)
{
    return character == u'/' || character == u'\\';
}

[[noreturn]] void refuseWrite(const QString &path, const QString &reason)
{
    throw PlatformError(u"No se pudo escribir el archivo '%1': %2"_s.arg(path, reason));
}

// Reports a piece of the path that is of the wrong kind. It is maybe_unused because its callers
// are all in the POSIX branches.
[[noreturn, maybe_unused]] void refusePiece(WorkspaceEntry::Kind kind, const QString &where)
{
    throw PlatformError(WorkspaceEntry::problemText({kind, where, false}));
}

// The pieces of `path` below `root`, the file's name last; nothing when the path does not lie
// below the root (or climbs with "." or ".." pieces).
std::optional<QStringList> piecesBelow(const QString &root, const QString &pathGiven)
{
    QString base = WorkspaceEntry::comparableForm(root);
    // Trailing separators are dropped so that "/work/" and "/work" give the same base. The size
    // test keeps a root of "/" from becoming empty.
    while (base.size() > 1 && isSeparator(base.back()))
        base.chop(1);
    const QString path = WorkspaceEntry::comparableForm(pathGiven);
    if (base.isEmpty() || !path.startsWith(base, WorkspaceEntry::pathCase))
        return std::nullopt;
    // Index of the first character after the separator that follows the base. For "/work" and
    // "/work/a/b.txt" it is 6, and the character at 5 is '/', giving the pieces "a" and "b.txt".
    // For "/work2/x" the character at 5 is '2', so a folder that merely shares the prefix is
    // rejected. A base of "/" already ends in the separator, so start is 1.
    const qsizetype start = isSeparator(base.back()) ? base.size() : base.size() + 1;
    if (path.size() <= start || !isSeparator(path.at(start - 1)))
        return std::nullopt;
    QStringList pieces;
    // SkipEmptyParts makes doubled separators harmless: "a//b.txt" gives the same two pieces as
    // "a/b.txt".
    for (const QString &piece : path.mid(start).split(QRegularExpression(u"[/\\\\]"_s), Qt::SkipEmptyParts)) {
        if (piece == u"."_s || piece == u".."_s)
            return std::nullopt;
        pieces.append(piece);
    }
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces;
}

QStringList requirePiecesBelow(const QString &root, const QString &path)
{
    const std::optional<QStringList> pieces = piecesBelow(root, path);
    if (!pieces)
        throw PlatformError(WorkspaceEntry::problemText({WorkspaceEntry::Kind::missing, path, true}));
    return *pieces;
}

#ifdef Q_OS_WIN

// Windows: the path is inspected first and then written. A link there needs rights that
// scripts rarely have, and the system offers no walk that refuses junctions on the way.
void requireWritablePlace(const QString &root, const QString &path, FileIo::BelowOptions options)
{
    // The parent folder is checked before mkpath, so that nothing is created through a place that
    // would be refused, and the file itself is checked last, once its folder can exist.
    const QFileInfo file(path);
    WorkspaceEntry::requireFolderOrMissing(root, file.path());
    if (options.makeFolders && WorkspaceEntry::kindOf(file.path()) == WorkspaceEntry::Kind::missing) {
        if (!QDir().mkpath(file.path()))
            refuseWrite(path, u"no se pudo crear la carpeta '%1'"_s.arg(file.path()));
    }
    WorkspaceEntry::requireFileOrMissing(root, path);
}

#else

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int value = -1) : m_value(value) {}
    ~Descriptor()
    {
        if (m_value >= 0)
            ::close(m_value);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    // The source is left with -1, so exactly one of the two objects closes the descriptor.
    Descriptor(Descriptor &&other) noexcept : m_value(std::exchange(other.m_value, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Swapping passes the old descriptor to the other object. When that is a temporary, as in
        // the walk of openFolderOf, the old one is closed at the end of the statement.
        std::swap(m_value, other.m_value);
        return *this;
    }
    int get() const { return m_value; }
    // Gives up ownership without closing; from then on the caller must see that the descriptor is
    // closed.
    int release() { return std::exchange(m_value, -1); }

private:
    int m_value;
};

// What stands at `name` in the folder, without following a link.
WorkspaceEntry::Kind kindAt(int folder, const QByteArray &name)
{
    using Kind = WorkspaceEntry::Kind;
    struct stat status;
    // Any failure of fstatat is reported as missing, not just an absent name. Callers that need
    // the original error must save errno before calling, since this call can overwrite it.
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::missing;
    if (S_ISLNK(status.st_mode))
        return Kind::link;
    if (S_ISDIR(status.st_mode))
        return Kind::folder;
    return S_ISREG(status.st_mode) ? Kind::file : Kind::special;
}

// Opens the folder that holds the file, piece by piece from the root, never through a link.
Descriptor openFolderOf(const QString &root, const QString &path, const QStringList &pieces, bool makeFolders)
{
    Descriptor folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        refuseWrite(path, qt_error_string(errno));
    QString where = root;
    // Stops before the last piece, which is the file's name. For "a", "b", "f.txt" it opens "a"
    // and then "b"; with a single piece the root's own descriptor is returned.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QByteArray name = QFile::encodeName(pieces.at(i));
        where += u'/' + pieces.at(i);
        // Each name is resolved relative to the folder already open, so renaming or replacing a
        // parent during the walk does not redirect it. O_NOFOLLOW guards only the last component
        // of a path, which is why the pieces are opened one by one.
        int next = ::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && makeFolders) {
            // EEXIST is accepted because another process may have made the entry in between.
            // Opening it again with the same flags then verifies that it is a real folder.
            if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                refuseWrite(path, u"no se pudo crear la carpeta '%1': %2"_s.arg(where, qt_error_string(errno)));
            next = ::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // Saved before kindAt, whose own system call could replace it. A real folder that
            // would not open is reported with this reason; for anything else the kind of the entry
            // is the explanation.
            const int reason = errno;
            const WorkspaceEntry::Kind kind = kindAt(folder.get(), name);
            if (kind == WorkspaceEntry::Kind::folder)
                refuseWrite(path, qt_error_string(reason));
            refusePiece(kind, where);
        }
        folder = Descriptor(next);
    }
    return folder;
}

// A name of its own beside the file, for the new content until it is complete.
QByteArray temporaryNameFor(const QString &fileName)
{
    // The random number is printed as 16 zero-padded hexadecimal digits, so "a.txt" becomes
    // ".a.txt.", the digits and ".tmp". A collision would not overwrite anything, since the file
    // is created with O_EXCL.
    return QFile::encodeName(u".%1.%2.tmp"_s.arg(fileName).arg(qulonglong(QRandomGenerator::system()->generate64()), 16, 16, QLatin1Char('0')));
}

// Writes every byte and flushes them to the device, throwing the errno value as an int on failure.
// The caller must catch that int, remove the temporary file and raise the PlatformError.
void writeWhole(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may accept only part of the data: if 6 of 10 bytes are taken, the next turn offers
        // the remaining 4. An interruption by a signal before anything was written simply repeats
        // the call.
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            throw errno;
        written += step;
    }
    // Done before the rename so that the file's name does not pass to content still waiting in the
    // system's cache. It also brings out write errors that the system had deferred.
    if (::fsync(descriptor) != 0)
        throw errno;
}

#endif

} // namespace

void FileIo::writeAllBelow(const QString &root, const QString &path, const QByteArray &bytes, BelowOptions options)
{
    [[maybe_unused]] const QStringList pieces = requirePiecesBelow(root, path);
#ifdef Q_OS_WIN
    requireWritablePlace(root, path, options);
    writeAll(path, bytes);
    if (options.ownerOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    const Descriptor folder = openFolderOf(root, path, pieces, options.makeFolders);
    const QByteArray name = QFile::encodeName(pieces.last());
    const WorkspaceEntry::Kind existing = kindAt(folder.get(), name);
    // Refused before the temporary file is made, so a link, folder or special file in the target's
    // place leaves nothing to clean up.
    if (existing != WorkspaceEntry::Kind::missing && existing != WorkspaceEntry::Kind::file)
        refusePiece(existing, path);

    // The new file is made with O_EXCL beside the old one and renamed over it: a rename replaces
    // whatever has the name by then, a link included, and never writes through it.
    const QByteArray temporary = temporaryNameFor(pieces.last());
    // The mode applies from creation, so an ownerOnly file is never readable by others, even while
    // incomplete. Otherwise 0666 is reduced by the process's umask.
    const Descriptor file(::openat(folder.get(), temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   options.ownerOnly ? 0600 : 0666));
    if (file.get() < 0)
        refuseWrite(path, qt_error_string(errno));
    try {
        writeWhole(file.get(), bytes);
    } catch (int reason) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        refuseWrite(path, qt_error_string(reason));
    }
    // Both names are relative to the same descriptor, so the rename stays within one folder and
    // the file system can do it in a single step.
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        const int reason = errno;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        refuseWrite(path, qt_error_string(reason));
    }
#endif
}

// On POSIX the descriptor stays with a local guard until the QFile has accepted it, so each
// refusal on the way closes it automatically.
void FileIo::openForAppendBelow(QFile &file, const QString &root, const QString &path, BelowOptions options)
{
    [[maybe_unused]] const QStringList pieces = requirePiecesBelow(root, path);
#ifdef Q_OS_WIN
    requireWritablePlace(root, path, options);
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        refuseWrite(path, file.errorString());
    if (options.ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    const Descriptor folder = openFolderOf(root, path, pieces, options.makeFolders);
    const QByteArray name = QFile::encodeName(pieces.last());
    // O_NONBLOCK: a FIFO put in the file's place is refused below instead of waiting for a reader.
    Descriptor descriptor(::openat(folder.get(), name.constData(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                   options.ownerOnly ? 0600 : 0666));
    if (descriptor.get() < 0) {
        // kindAt may change errno, so the reason is kept first. It is reported when the entry is a
        // regular file or absent; a link, folder or special file is named by its kind instead.
        const int reason = errno;
        const WorkspaceEntry::Kind kind = kindAt(folder.get(), name);
        if (kind == WorkspaceEntry::Kind::missing || kind == WorkspaceEntry::Kind::file)
            refuseWrite(path, qt_error_string(reason));
        refusePiece(kind, path);
    }
    struct stat status;
    // O_NONBLOCK lets the open succeed on a FIFO that has a reader, and on some devices, so a
    // successful open does not yet prove that this is a regular file.
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        refusePiece(WorkspaceEntry::Kind::special, path);
    ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) & ~O_NONBLOCK);
    // The name must be set before opening, as QFile does not support changing it on an open file.
    // Opening by descriptor does not supply one.
    file.setFileName(path);
    if (!file.open(descriptor.get(), QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        refuseWrite(path, file.errorString());
    // The QFile now closes the descriptor. Without this release the guard would close it on return
    // and leave the caller's QFile with a dead handle.
    descriptor.release();
#endif
}
