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
    // Backslashes in names are folder separators, as Windows tools write them.
    void extractAllTo(const QString &targetDir) const;

    static bool isSafeEntryName(const QString &name);

private:
    void extractEntry(qint64 index, const QString &name, const QString &targetDir) const;
    void writeFileEntry(qint64 index, const QString &name, const QString &targetPath) const;
    void applyExecutableBit(qint64 index, const QString &targetPath) const;

    QString m_archivePath;
    zip_t *m_archive = nullptr;
};
