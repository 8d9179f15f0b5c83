#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Whole-file reads and writes. Writes go through QSaveFile, so a crash mid-write never leaves a
// truncated file behind. Failures raise PlatformError with the system's own text. Links are
// followed, as a path that the user gives means its target: paths from the workspace are checked
// with WorkspaceEntry first.
namespace FileIo {
// With `maxBytes` given, a larger file is refused without being read whole.
QByteArray readAll(const QString &path, qint64 maxBytes = -1);
void writeAll(const QString &path, const QByteArray &bytes);
// The reason of a failed write or read in the system's words. Qt leaves some failures without one
// ("Unknown error"); the system's last error code is named then, so that a full disk says so.
QString errorText(const QFileDevice &file);
} // namespace FileIo
