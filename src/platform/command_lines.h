#pragma once

#include "platform/platform_flavor.h"

#include <QString>
#include <QStringList>

// A program and its arguments; every value from outside (a branch, a URL, a path) is exactly one
// argument, whatever characters it holds.
struct CommandLine {
    QString program;
    QStringList arguments;

    // The words as one line, quoted by Windows rules (for logs and the line runner).
    QString toLine() const;
    bool operator==(const CommandLine &) const = default;
};

// Every command line of the outside programs, for one platform flavour. Pure functions.
namespace CommandLines {
QChar pathListSeparator(PlatformFlavor flavor);
// PATH for the repository's Node: its folder first, then the inherited PATH.
QString pathWithNode(PlatformFlavor flavor, const QString &nodeDir, const QString &inheritedPath);

// The TypeScript compiler: the launcher's full path in double quotes, a blank and "tsc".
QString compileLine(const QString &compilerLauncherPath);
CommandLine scriptStart(const QString &nodeExecutablePath, const QString &compiledScriptPath);

CommandLine gitVersion();
CommandLine ping(PlatformFlavor flavor, const QString &host);
// Windows asks PowerShell for an adapter; other systems read the network interfaces instead.
CommandLine vpnAdapterQuery();
bool looksLikeVpnInterface(const QString &interfaceName);

CommandLine gitClone(const QString &branch, const QString &repositoryUrl, const QString &targetFolder);
CommandLine gitShowCurrentBranch();
// The short id of the commit the workspace is on.
CommandLine gitShortCommit();
CommandLine gitStatusPorcelain();
CommandLine gitStash();
CommandLine gitStashPop();
CommandLine gitConfigFetchAllBranches();
CommandLine gitPull();
CommandLine gitFetchAll();
CommandLine gitCheckoutTracking(const QString &branch);
// Asks git whether a text is a name that it accepts for a branch; it prints the name back.
CommandLine gitCheckBranchName(const QString &branch);
// The same git command with every configured credential helper switched off, so that no helper
// of the system answers for the user or stores what git is told.
CommandLine withoutCredentialHelpers(const CommandLine &gitCommand);

// The desktop's opener: a folder in the file explorer, a file in its default program (a report in
// the browser). Windows' explorer takes backslashes only.
CommandLine openWithDesktop(PlatformFlavor flavor, const QString &path);
CommandLine showFileInFolder(PlatformFlavor flavor, const QString &filePath);
// Runs the updater file of that name in the current folder, which the start makes the application
// folder: the line holds no folder name, so no character of the installation folder (a space, a
// parenthesis, "&", a percent sign) reaches cmd's reading of its command line. /d: no AutoRun
// command of the registry runs first (one could change the folder).
CommandLine runUpdater(PlatformFlavor flavor, const QString &updaterFileName);
} // namespace CommandLines
