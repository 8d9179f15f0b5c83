/*
 * Finds out what lies at a path below a root and turns the answer into a bool, an exception or a
 * sentence. inspect() first compares the two paths as text, then asks kindOf() about each longer
 * prefix and stops at the first that is not a folder. The other checks build on its Inspection.
 * Nothing is kept between calls, so an answer describes the disk only at the moment of the look.
 */
#include "platform/workspace_entry.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Both characters count on every platform, so a ".." piece behind a backslash is noticed on Unix
// too.
bool isSeparator(QChar character)
{
    return character == u'/' || character == u'\\';
}

QString withoutTrailingSeparators(QString path)
{
    path = WorkspaceEntry::comparableForm(std::move(path));
    // The last character stays, or the root "/" would become empty.
    while (path.size() > 1 && isSeparator(path.back()))
        path.chop(1);
    return path;
}

} // namespace

WorkspaceEntry::Kind WorkspaceEntry::kindOf(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    // Asked first because exists() and isDir() follow links: a dangling link would pass for
    // missing, a link to a folder for a folder.
    if (info.isSymLink() || info.isJunction())
        return Kind::link;
    if (!info.exists())
        return Kind::missing;
    if (info.isDir())
        return Kind::folder;
    return info.isFile() ? Kind::file : Kind::special;
#else
    struct stat status;
    // lstat describes the link itself, where stat would follow it. Any failure, a denied
    // permission included, counts as missing.
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::missing;
    if (S_ISLNK(status.st_mode))
        return Kind::link;
    if (S_ISDIR(status.st_mode))
        return Kind::folder;
    return S_ISREG(status.st_mode) ? Kind::file : Kind::special;
#endif
}

QString WorkspaceEntry::comparableForm(QString path)
{
#ifdef Q_OS_WIN
    path.replace(u'\\', u'/');
#endif
    return path;
}

WorkspaceEntry::Inspection WorkspaceEntry::inspect(const QString &root, const QString &path)
{
    const QString base = withoutTrailingSeparators(root);
    if (base.isEmpty())
        return {Kind::missing, path, true};
    const QString target = withoutTrailingSeparators(path);
    if (target.compare(base, pathCase) == 0)
        return {kindOf(target), target};
    // The first piece below the root starts after its separator (the root "/" ends in one).
    const qsizetype start = isSeparator(base.back()) ? base.size() : base.size() + 1;
    // The character after the base must be a separator: with the root /ws, the path /ws2/a starts
    // with the same text, but has a 2 where the separator should be.
    if (!target.startsWith(base, pathCase) || target.size() <= start || !isSeparator(target.at(start - 1)))
        return {Kind::missing, target, true};

    // Every folder on the way down, then the path itself.
    qsizetype position = start;
    for (;;) {
        qsizetype next = position;
        while (next < target.size() && !isSeparator(target.at(next)))
            ++next;
        const QStringView piece = QStringView(target).mid(position, next - position);
        // Refused, not resolved: the text comparison above says nothing about where a path with
        // ".." really ends.
        if (piece == u".."_s || piece == u"."_s)
            return {Kind::missing, target, true};
        const QString prefix = target.left(next);
        const Kind kind = kindOf(prefix);
        // For /ws/a/b below /ws this looks at /ws/a, then at /ws/a/b. If a is a file or link, the
        // walk ends there with /ws/a as the place.
        if (next >= target.size() || kind != Kind::folder)
            return {kind, prefix};
        position = next + 1;
    }
}

bool WorkspaceEntry::isAt(const Inspection &inspection, const QString &path)
{
    // An exact comparison is enough even on Windows, since inspect() cuts the place out of this
    // same normalized path and keeps its letter case.
    return inspection.where == withoutTrailingSeparators(path);
}

bool WorkspaceEntry::isRealFile(const QString &root, const QString &path)
{
    const Inspection found = inspect(root, path);
    // The kind alone is not enough: for /ws/a.txt/b the walk ends at a.txt and also reports a
    // file.
    return !found.outside && found.kind == Kind::file && isAt(found, path);
}

bool WorkspaceEntry::isRealFolder(const QString &root, const QString &path)
{
    const Inspection found = inspect(root, path);
    return !found.outside && found.kind == Kind::folder && isAt(found, path);
}

QString WorkspaceEntry::problemText(const Inspection &inspection)
{
    const QString &where = inspection.where;
    if (inspection.outside)
        return u"'%1' está fuera del espacio de trabajo"_s.arg(where);
    switch (inspection.kind) {
    case Kind::link:
        return u"'%1' es un enlace simbólico; el espacio de trabajo no sigue enlaces"_s.arg(where);
    case Kind::special:
        return u"'%1' no es un archivo normal ni una carpeta"_s.arg(where);
    case Kind::missing:
        return u"'%1' no existe"_s.arg(where);
    case Kind::folder:
        return u"'%1' es una carpeta, no un archivo"_s.arg(where);
    case Kind::file:
        break;
    }
    // A file where a folder was expected, at the end or on the way down.
    return u"'%1' es un archivo, no una carpeta"_s.arg(where);
}

namespace {

void require(const QString &root, const QString &path, WorkspaceEntry::Kind expected, bool missingAllowed)
{
    using WorkspaceEntry::Kind;
    const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(root, path);
    if (!found.outside) {
        // A missing piece anywhere on the way is accepted, so a file whose parent folder does not
        // exist yet passes too.
        if (found.kind == Kind::missing && missingAllowed)
            return;
        if (found.kind == expected && found.where == withoutTrailingSeparators(path))
            return;
    }
    throw PlatformError(WorkspaceEntry::problemText(found));
}

} // namespace

void WorkspaceEntry::requireFile(const QString &root, const QString &path)
{
    require(root, path, Kind::file, false);
}

void WorkspaceEntry::requireFolder(const QString &root, const QString &path)
{
    require(root, path, Kind::folder, false);
}

void WorkspaceEntry::requireFileOrMissing(const QString &root, const QString &path)
{
    require(root, path, Kind::file, true);
}

void WorkspaceEntry::requireFolderOrMissing(const QString &root, const QString &path)
{
    require(root, path, Kind::folder, true);
}

QStringList WorkspaceEntry::linkProblems(const QString &root, const QStringList &paths)
{
    QStringList problems;
    for (const QString &path : paths) {
        const Inspection found = inspect(root, path);
        // A regular file in the middle of the way is not reported here, only links, special files
        // and paths outside the root.
        if (found.outside || found.kind == Kind::link || found.kind == Kind::special)
            problems.append(problemText(found));
    }
    // Several paths below one link give the same sentence, which is kept once.
    problems.removeDuplicates();
    return problems;
}
