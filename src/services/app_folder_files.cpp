/*
 * Reads and writes single files directly in the application folder, working out the path on each
 * call and keeping nothing in memory. A read looks at the kind of entry before opening it, so that
 * absence is an ordinary result and a wrong kind is an error.
 */
#include "services/app_folder_files.h"

#include "models/json_limits.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/workspace_entry.h"

#include <QDir>

QString AppFolderFiles::path(const QString &applicationDir, const QString &fileName)
{
    return QDir(applicationDir).filePath(fileName);
}

std::optional<QByteArray> AppFolderFiles::read(const QString &applicationDir, const QString &fileName)
{
    const QString file = path(applicationDir, fileName);
    const WorkspaceEntry::Kind kind = WorkspaceEntry::kindOf(file);
    if (kind == WorkspaceEntry::Kind::missing)
        return std::nullopt;
    if (kind == WorkspaceEntry::Kind::link)
        throw PlatformError(QStringLiteral("'%1' es un enlace simbólico; no se sigue").arg(file));
    // Whatever is left here, such as a folder, must not reach readAll.
    if (kind != WorkspaceEntry::Kind::file)
        throw PlatformError(WorkspaceEntry::problemText({kind, file}));
    return FileIo::readAll(file, maxJsonBytes);
}

void AppFolderFiles::write(const QString &applicationDir, const QString &fileName, const QByteArray &bytes)
{
    FileIo::writeAllBelow(applicationDir, path(applicationDir, fileName), bytes);
}
