#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class QFile;

// Whole-file reads and writes. Failures raise PlatformError with the system's own text.
//
// Paths that the user gives mean their target: readAll and writeAll follow links. Files that the
// program writes below a folder of its own (the workspace and what it holds: records, console
// files, reports, configuration copies) go through the Below functions instead: a script runs
// with the user's rights and can put a link in place of any file or folder it can write to, and
// nothing the program writes may land outside. Those functions open every folder from the root
// down without following a link and create or replace the file itself without following one,
// so a link put there while the program writes is refused too.
namespace FileIo {
// Only a regular file is read: a FIFO, socket or device is refused at once instead of hanging
// the program. With `maxBytes` given, a larger file is refused without being read whole.
QByteArray readAll(const QString &path, qint64 maxBytes = -1);
// Through QSaveFile: a crash mid-write never leaves a truncated file behind.
void writeAll(const QString &path, const QByteArray &bytes);

struct BelowOptions {
    bool makeFolders = false; // missing folders between the root and the file are made
    bool ownerOnly = false;   // the file is readable by its owner only (0600 on POSIX)
};
// Replaces (or creates) the file whole, through a new file beside it that takes its name only
// when complete. `root` itself is the program's own and is not looked at; every piece from it
// down to the file must be a real folder, and the file a regular file or missing. Anything else
// (a link, a special file, a folder where the file should be) raises PlatformError naming the
// piece, and the file is left as it was.
void writeAllBelow(const QString &root, const QString &path, const QByteArray &bytes, BelowOptions options = {});
// Opens the file for appending, creating it when missing, with the same rules. The file is
// open on return; a FIFO is refused without waiting for a reader.
void openForAppendBelow(QFile &file, const QString &root, const QString &path, BelowOptions options = {});

// The reason of a failed write or read in the system's words. Qt leaves some failures without one
// ("Unknown error"); the system's last error code is named then, so that a full disk says so.
QString errorText(const QFileDevice &file);
} // namespace FileIo
