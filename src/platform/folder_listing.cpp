/*
 * Reads one folder's entries with their types, the sizes the caller asks for, and the folder's own
 * modification time. On POSIX a single open descriptor serves the time, the listing and the
 * per-entry queries, so all of them refer to the same folder even if its path changes meanwhile.
 * Failure to open or read the folder raises an exception, so a partial listing is never returned.
 */
#include "platform/folder_listing.h"

#include "platform/errors.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void raiseListingError(const QString &folderPath, const QString &reason)
{
    throw PlatformError(u"No se pudo listar la carpeta '%1': %2"_s.arg(folderPath, reason));
}

#ifndef Q_OS_WIN

// Joins seconds and nanoseconds into milliseconds, dropping the finer part: 5 s and 123,456,789 ns
// give 5123.
QDateTime modificationTime(const struct stat &status)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000);
}

// Owns the directory stream. The constructor does not throw: on failure get() returns null and
// errno holds the reason, so the caller must test it before making other calls.
class OpenFolder {
public:
    explicit OpenFolder(const QString &path)
    {
        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        // On success the stream takes over the descriptor and closedir closes both. Only when this
        // fails must the descriptor be closed here, with errno preserved across that close.
        m_dir = fdopendir(fd);
        if (!m_dir) {
            const int reason = errno;
            close(fd);
            errno = reason;
        }
    }
    ~OpenFolder()
    {
        if (m_dir)
            closedir(m_dir);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    DIR *get() const { return m_dir; }

private:
    DIR *m_dir = nullptr;
};

#endif

} // namespace

FolderContents FolderListing::list(const QString &folderPath, const std::function<bool(const QString &)> &sizeWanted)
{
    FolderContents contents;
#ifdef Q_OS_WIN
    const QFileInfo folder(folderPath);
    if (!folder.isDir())
        raiseListingError(folderPath, folder.exists() ? u"no es una carpeta"_s : u"no existe"_s);
    contents.lastModified = folder.lastModified();
    QDirIterator listing(folderPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (listing.hasNext()) {
        listing.next();
        const QFileInfo info = listing.fileInfo();
        // Links are identified first because isDir and isFile describe the target of a symbolic
        // link; without this a link to a folder would be listed as a real one.
        const bool isLink = info.isSymLink() || info.isJunction();
        FolderEntry entry{info.fileName(), !isLink && info.isDir(), !isLink && info.isFile(), isLink};
        if (entry.isFile && sizeWanted && sizeWanted(entry.name))
            entry.size = info.size();
        contents.entries.append(std::move(entry));
    }
#else
    // The folder itself is not followed when it is a link: O_NOFOLLOW refuses one.
    OpenFolder folder(folderPath);
    if (!folder.get())
        raiseListingError(folderPath, QString::fromLocal8Bit(std::strerror(errno)));
    // Borrowed from the stream, so it must not be closed separately and is valid only while
    // `folder` lives.
    const int folderFd = dirfd(folder.get());
    struct stat status;
    if (fstat(folderFd, &status) != 0)
        raiseListingError(folderPath, QString::fromLocal8Bit(std::strerror(errno)));
    contents.lastModified = modificationTime(status);

    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before every call, because the work on an entry may leave an old value behind.
    errno = 0;
    while (const dirent *item = readdir(folder.get())) {
        const char *name = item->d_name;
        // Skips exactly "." and "..": names such as ".git" or "..a" pass on.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        FolderEntry entry{QFile::decodeName(name)};
        // Decoding and encoding again must give the same bytes; a difference means that the text
        // cannot name this entry to the system.
        entry.nameIsValid = QFile::encodeName(entry.name) == QByteArrayView(name);
        unsigned char type = item->d_type;
        bool statusRead = false;
        if (type == DT_UNKNOWN) {
            // The type is not in the listing (some file systems): ask, without following a link.
            if (fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                statusRead = true;
                type = S_ISDIR(status.st_mode)   ? DT_DIR
                       : S_ISREG(status.st_mode) ? DT_REG
                       : S_ISLNK(status.st_mode) ? DT_LNK
                                                 : DT_UNKNOWN;
            }
        }
        // Sockets, FIFOs, devices and entries whose type could not be found out leave all three
        // flags false, yet they are still listed.
        entry.isFolder = type == DT_DIR;
        entry.isFile = type == DT_REG;
        entry.isLink = type == DT_LNK;
        if (entry.isFile && sizeWanted && sizeWanted(entry.name)) {
            // A status already read to find the type is reused. If the query fails, for example
            // because the file was deleted after being listed, the whole listing fails.
            if (!statusRead && fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                raiseListingError(folderPath, QString::fromLocal8Bit(std::strerror(errno)));
            entry.size = qint64(status.st_size);
        }
        contents.entries.append(std::move(entry));
        errno = 0;
    }
    if (errno != 0)
        raiseListingError(folderPath, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    return contents;
}
