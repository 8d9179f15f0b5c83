#pragma once

#include <QString>
#include <QStringList>

// Writes ZIP archives with libzip. Entries are stored as they are: screenshots (PNG, JPEG) are
// compressed already and would only cost time to deflate again.
class ZipWriter {
public:
    ZipWriter() = delete;

    // Stores each file, in order, at the root of a new archive under its file name, streaming
    // them from disk into a temporary file beside the target that replaces it only when complete,
    // so a failure leaves no half archive and keeps whatever was there before. Raises
    // PlatformError when a file cannot be read or the archive cannot be written.
    // Only regular files are stored: a link, FIFO or device is refused with PlatformError, and a
    // file is read up to the size it had when it was added.
    // An archive that lies below `protectedRoot` (the workspace, when given) is written only when
    // nothing from that folder down to it is a link and it is a regular file or missing: a script
    // may have put a link there. libzip's final rename replaces a link at the archive's name
    // instead of writing through it.
    static void storeFiles(const QStringList &filePaths, const QString &archivePath, const QString &protectedRoot = {});

    // The entry name for a file: its name with every separator (either kind) turned into "_", so
    // that no extractor, on any system, puts it outside the folder it unpacks into.
    static QString plainEntryName(const QString &fileName);
};
