/*
 * Builds the command lines of outside programs as values and starts none of them. Most functions
 * return a program with separate arguments, so a blank in a path or branch needs no quoting;
 * compileLine returns finished text instead. What differs between platforms is chosen by the
 * flavour passed in, not by the system it runs on, so either variant can be produced anywhere.
 */
#include "platform/command_lines.h"

#include "platform/windows_command_line.h"

QString CommandLine::toLine() const
{
    return WindowsCommandLine::join(QStringList{program} + arguments);
}

QChar CommandLines::pathListSeparator(PlatformFlavor flavor)
{
    return flavor == PlatformFlavor::windows ? u';' : u':';
}

// The order decides which Node is found: "/opt/node" and "/usr/bin" give "/opt/node:/usr/bin", so
// the first folder wins over an installed one.
QString CommandLines::pathWithNode(PlatformFlavor flavor, const QString &nodeDir, const QString &inheritedPath)
{
    return nodeDir + pathListSeparator(flavor) + inheritedPath;
}

// The quotes keep a launcher path with blanks together as one word when the line is split again.
QString CommandLines::compileLine(const QString &compilerLauncherPath)
{
    return u'"' + compilerLauncherPath + QLatin1String("\" tsc");
}

CommandLine CommandLines::scriptStart(const QString &nodeExecutablePath, const QString &compiledScriptPath)
{
    return {nodeExecutablePath, {compiledScriptPath}};
}

CommandLine CommandLines::gitVersion()
{
    return {QStringLiteral("git"), {QStringLiteral("--version")}};
}

CommandLine CommandLines::ping(PlatformFlavor flavor, const QString &host)
{
    // Both flags limit the count to one request. They cannot be swapped: on Linux "-n" means
    // numeric output, and ping would go on without end.
    const QString countFlag = flavor == PlatformFlavor::windows ? QStringLiteral("-n") : QStringLiteral("-c");
    return {QStringLiteral("ping"), {countFlag, QStringLiteral("1"), host}};
}

// The whole pipeline is one argument, handed to PowerShell as its command. It prints at most one
// adapter, and nothing when no active one matches.
CommandLine CommandLines::vpnAdapterQuery()
{
    return {QStringLiteral("powershell"),
            {QStringLiteral("-Command"),
             QStringLiteral("Get-NetAdapter | Where-Object {$_.Status -eq \"Up\" -and ($_.InterfaceDescription "
                            "-like \"*VPN*\" -or $_.InterfaceDescription -like \"*Virtual*\" -or $_.Name -like "
                            "\"*VPN*\")} | Select-Object -First 1")}};
}

// "vpn" counts anywhere in the name, the tunnel prefixes only at its start: "wg0" and "my-VPN"
// match, "eth-tun" does not.
bool CommandLines::looksLikeVpnInterface(const QString &interfaceName)
{
    const QString name = interfaceName.toLower();
    static const char *const tunnelPrefixes[] = {"tun", "tap", "wg", "ppp"};
    if (name.contains(QLatin1String("vpn")))
        return true;
    for (const char *prefix : tunnelPrefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// A depth of 1 also makes git follow this one branch only; gitConfigFetchAllBranches widens that
// before other branches can be fetched.
CommandLine CommandLines::gitClone(const QString &branch, const QString &repositoryUrl, const QString &targetFolder)
{
    return {QStringLiteral("git"),
            {QStringLiteral("clone"), QStringLiteral("--branch"), branch, QStringLiteral("--depth"),
             QStringLiteral("1"), repositoryUrl, targetFolder}};
}

// Prints nothing when HEAD is detached.
CommandLine CommandLines::gitShowCurrentBranch()
{
    return {QStringLiteral("git"), {QStringLiteral("branch"), QStringLiteral("--show-current")}};
}

CommandLine CommandLines::gitShortCommit()
{
    return {QStringLiteral("git"), {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")}};
}

// Prints one line per changed or untracked file, and nothing for an unchanged tree.
CommandLine CommandLines::gitStatusPorcelain()
{
    return {QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--porcelain")}};
}

// Untracked files stay where they are. With no tracked change git makes no entry, and a later pop
// would take an older one.
CommandLine CommandLines::gitStash()
{
    return {QStringLiteral("git"), {QStringLiteral("stash")}};
}

// When the changes conflict, git keeps the entry in the stash.
CommandLine CommandLines::gitStashPop()
{
    return {QStringLiteral("git"), {QStringLiteral("stash"), QStringLiteral("pop")}};
}

CommandLine CommandLines::gitConfigFetchAllBranches()
{
    return {QStringLiteral("git"),
            {QStringLiteral("config"), QStringLiteral("remote.origin.fetch"),
             QStringLiteral("+refs/heads/*:refs/remotes/origin/*")}};
}

CommandLine CommandLines::gitPull()
{
    return {QStringLiteral("git"), {QStringLiteral("pull")}};
}

CommandLine CommandLines::gitFetchAll()
{
    return {QStringLiteral("git"), {QStringLiteral("fetch"), QStringLiteral("--all")}};
}

// "dev" gives "checkout -B dev origin/dev": the local branch is created, or reset to the remote
// one if it exists, which drops its own commits from it. origin/dev must have been fetched before.
CommandLine CommandLines::gitCheckoutTracking(const QString &branch)
{
    return {QStringLiteral("git"),
            {QStringLiteral("checkout"), QStringLiteral("-B"), branch, QLatin1String("origin/") + branch}};
}

CommandLine CommandLines::gitCheckBranchName(const QString &branch)
{
    return {QStringLiteral("git"), {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), branch}};
}

// "-c" is an option of git itself, so it must stand before the subcommand: "git pull" becomes "git
// -c credential.helper= pull". The empty value clears the list of helpers.
CommandLine CommandLines::withoutCredentialHelpers(const CommandLine &gitCommand)
{
    return {gitCommand.program,
            QStringList{QStringLiteral("-c"), QStringLiteral("credential.helper=")} + gitCommand.arguments};
}

CommandLine CommandLines::openWithDesktop(PlatformFlavor flavor, const QString &path)
{
    if (flavor == PlatformFlavor::windows)
        return {QStringLiteral("explorer"), {QString(path).replace(u'/', u'\\')}};
    return {QStringLiteral("xdg-open"), {path}};
}

CommandLine CommandLines::showFileInFolder(PlatformFlavor flavor, const QString &filePath)
{
    if (flavor == PlatformFlavor::windows)
        return {QStringLiteral("explorer"), {QStringLiteral("/select,"), filePath}};
    // The opener gets the folder, as no file is selected here: "/home/a/r.html" gives "/home/a". A
    // file in the root, or a name without a slash, gives "/".
    const qsizetype slash = filePath.lastIndexOf(u'/');
    const QString folder = slash > 0 ? filePath.left(slash) : QStringLiteral("/");
    return {QStringLiteral("xdg-open"), {folder}};
}

CommandLine CommandLines::runUpdater(PlatformFlavor flavor, const QString &updaterFileName)
{
    // ".\" and "./": the file in the current folder, never one found on PATH.
    if (flavor == PlatformFlavor::windows)
        return {QStringLiteral("cmd.exe"), {QStringLiteral("/d"), QStringLiteral("/c"), QStringLiteral(".\\") + updaterFileName}};
    // The shell reads the file as a script, so it needs no execute permission.
    return {QStringLiteral("/bin/sh"), {QStringLiteral("./") + updaterFileName}};
}
