#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

// Writes a ZIP archive with libzip. The archive is built in memory and written whole through a
// temporary file that replaces the target only when complete, so a failure leaves no half archive
// and keeps whatever was there before. Entries are stored as they are: screenshots (PNG, JPEG)
// are compressed already and would only cost time to deflate again.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Adds one stored entry; the name is used as it is (no folders are made for it).
    void addStored(const QString &name, const QByteArray &bytes, const QDateTime &modified = {});
    // Ends the archive and returns its bytes; the writer takes no more entries afterwards.
    QByteArray finish();
    // finish(), then writes the bytes to the path, replacing any file there.
    void writeTo(const QString &archivePath);

    // Stores each file, in order, at the root of a new archive under its file name, streaming
    // them from disk into a temporary file that replaces the target only when complete. Raises
    // PlatformError when a file cannot be read or the archive cannot be written.
    static void storeFiles(const QStringList &filePaths, const QString &archivePath);

private:
    zip_source_t *m_buffer = nullptr;
    zip_t *m_archive = nullptr;
    QList<QByteArray> m_contents; // libzip reads the bytes only when the archive is closed
};
