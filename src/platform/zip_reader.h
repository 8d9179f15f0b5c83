#pragma once

#include <QString>
#include <QStringList>

typedef struct zip zip_t;

// Reads a ZIP archive (stored and deflated entries) with libzip and unpacks it into a folder.
// Every entry must stay inside the target folder: names that are absolute, carry a drive letter
// or hold a ".." segment (with either separator) are refused before anything is written.
class ZipReader {
public:
    // Raises PlatformError with the decoder's text when the file is not a readable archive.
    explicit ZipReader(const QString &archivePath);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Entry names in the archive's order.
    QStringList entryNames() const;

    // Checks every name first (AppError naming the entry), then writes the entries in the
    // archive's order: folders with their parents, files replacing any file of the same name.
    // Backslashes in names are folder separators, as Windows tools write them. Two entries that
    // land on the same file (names equal but for separators or letter case) are refused: which
    // one would win is not up to the archive. With `maxTotalBytes` given, an archive that would
    // unpack to more is refused before anything is written, and an entry that turns out larger
    // than it said stops the unpacking.
    void extractAllTo(const QString &targetDir, qint64 maxTotalBytes = -1) const;

    static bool isSafeEntryName(const QString &name);

    // How large a downloaded archive may be once unpacked: twenty times its own size, never less
    // than 64 MiB (a small package of a large, compressible program) nor more than 4 GiB. Beyond
    // it the archive is a ZIP bomb, refused before anything is written.
    static constexpr qint64 maxUnpackRatio = 20;
    static constexpr qint64 minUnpackedLimitMiB = 64;
    static constexpr qint64 maxUnpackedLimitMiB = 4096;
    static qint64 unpackedSizeLimit(qint64 archiveSize);

private:
    void extractEntry(qint64 index, const QString &name, const QString &targetDir, qint64 &budget) const;
    void writeFileEntry(qint64 index, const QString &name, const QString &targetPath, qint64 &budget) const;
    qint64 declaredTotalSize() const;
    void applyExecutableBit(qint64 index, const QString &targetPath) const;

    QString m_archivePath;
    zip_t *m_archive = nullptr;
};
