#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The team's own files in the application folder (quarantine, failure-cause rules): beside the
// workspace, which a clone replaces. They are read only when they are regular files, with the
// JSON size limit, and written whole and never through a link.
namespace AppFolderFiles {
QString path(const QString &applicationDir, const QString &fileName);
// The file's bytes; nothing when it does not exist. Raises PlatformError when it is a link, a
// special file or too large, or cannot be read.
std::optional<QByteArray> read(const QString &applicationDir, const QString &fileName);
// Replaces the file whole; raises PlatformError when it cannot (a link in its place, a folder
// that cannot be written).
void write(const QString &applicationDir, const QString &fileName, const QByteArray &bytes);
} // namespace AppFolderFiles
