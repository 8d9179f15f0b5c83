#pragma once

#include <QString>
#include <QStringList>

// Decides whether a path below the workspace is a real file or folder. The test repository is
// written by many people and arrives as files and symbolic links; nothing it holds may make the
// program read, write or delete outside the workspace. So a path is used only when it, and every
// folder between the workspace and it, is a plain folder or a regular file, looked at without
// following links (a Windows junction counts as a link). Every read, write, delete, scan and
// export of a workspace path asks here first.
namespace WorkspaceEntry {

enum class Kind {
    missing,
    file,   // a regular file
    folder, // a real folder
    link,   // a symbolic link or junction, dangling or not: never followed
    special // a FIFO, socket or device: never opened
};

// What the path itself is, without following a link at its end.
Kind kindOf(const QString &path);

struct Inspection {
    Kind kind = Kind::missing; // of the path, or of the first piece on the way that is not a folder
    QString where;             // the path of that piece; the path itself when the way is clean
    bool outside = false;      // the path does not lie below the root
};

// Walks from `root` (not looked at: the workspace is the program's own) down to `path`. The
// answer is the kind of `path` when every folder on the way is real; otherwise the first piece
// that is a link, a file or a special file. A missing piece on the way makes the answer missing.
Inspection inspect(const QString &root, const QString &path);

bool isRealFile(const QString &root, const QString &path);
bool isRealFolder(const QString &root, const QString &path);

// Raise PlatformError with a sentence that names the offending path and what it is.
void requireFile(const QString &root, const QString &path);
void requireFolder(const QString &root, const QString &path);
// For a path about to be created or replaced: missing is fine, a link or a special file is not.
void requireFileOrMissing(const QString &root, const QString &path);
void requireFolderOrMissing(const QString &root, const QString &path);

// One sentence for each path that is, or lies below, a link or a special file; missing paths and
// real files and folders give none. For a validation of the workspace's fixed places.
QStringList linkProblems(const QString &root, const QStringList &paths);

// Whether the inspection stopped at `path` itself rather than at a piece on the way to it.
bool isAt(const Inspection &inspection, const QString &path);

// The sentence for a path that is not what the caller expected, as the functions above raise it.
QString problemText(const Inspection &inspection);

// Windows writes a path with either separator and in any case: "Z:\\tmp\\app" and "z:/tmp/app"
// are one folder. Paths are compared in one form there: `/` for either separator, the case ignored
// (pathCase); elsewhere as they are.
QString comparableForm(QString path);
inline constexpr Qt::CaseSensitivity pathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

} // namespace WorkspaceEntry
