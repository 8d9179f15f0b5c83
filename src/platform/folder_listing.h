#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// One entry of a folder listing.
struct FolderEntry {
    QString name;
    bool isFolder = false;  // links are followed, as the file explorer does
    bool isFile = false;
    qint64 size = -1;       // read only for the files that the caller asked for
};

struct FolderContents {
    QDateTime lastModified; // of the folder itself
    QList<FolderEntry> entries; // in the order the system lists them, without "." and ".."
};

// Lists one folder, not recursively, with as few system calls as the platform allows: on Unix
// the entry types come with the listing and only the wanted files are asked for their size; on
// Windows sizes come with the listing anyway. A folder that cannot be opened or read raises
// PlatformError with the system's reason.
namespace FolderListing {
FolderContents list(const QString &folderPath, const std::function<bool(const QString &name)> &sizeWanted = {});
} // namespace FolderListing
