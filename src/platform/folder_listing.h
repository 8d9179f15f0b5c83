#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// One entry of a folder listing.
struct FolderEntry {
    QString name;
    bool isFolder = false;  // a real folder
    bool isFile = false;    // a regular file
    bool isLink = false;    // a symbolic link or junction: never followed, neither file nor folder
    bool nameIsValid = true; // false when the system's name is not valid text (not UTF-8 on Unix):
                             // `name` then holds replacement characters and opens nothing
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
