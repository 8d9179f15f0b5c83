/*
 * Builds the paths of the workspace's folders and files as text, without looking at the disk. The
 * constructor settles the form of the application folder once, and the path functions then add
 * names through join(). The flavor alone picks the separator and the tool names, so paths for one
 * platform can be built on another.
 */
#include "platform/workspace_layout.h"


WorkspaceLayout::WorkspaceLayout(QString applicationDir, PlatformFlavor flavor)
    : m_applicationDir(std::move(applicationDir)), m_flavor(flavor)
{
    // Done before the trimming, whose drive test knows only the backslash form.
    if (m_flavor == PlatformFlavor::windows)
        m_applicationDir.replace(u'/', u'\\');
    while (m_applicationDir.size() > 1 && (m_applicationDir.endsWith(u'/') || m_applicationDir.endsWith(u'\\'))
           && !m_applicationDir.endsWith(QLatin1String(":\\")))
        m_applicationDir.chop(1);
}

QChar WorkspaceLayout::separator() const
{
    return m_flavor == PlatformFlavor::windows ? u'\\' : u'/';
}

QString WorkspaceLayout::join(const QString &folder, const QString &name) const
{
    if (folder.endsWith(separator()))
        return folder + name;
    return folder + separator() + name;
}

QString WorkspaceLayout::workspacePath() const
{
    return join(m_applicationDir, QString::fromLatin1(workspaceFolderName));
}

QString WorkspaceLayout::gitPath() const
{
    return join(workspacePath(), QStringLiteral(".git"));
}

QString WorkspaceLayout::nodeDir() const
{
    return join(workspacePath(), QStringLiteral("Node"));
}

QString WorkspaceLayout::nodeExecutablePath() const
{
    return join(nodeDir(), m_flavor == PlatformFlavor::windows ? QStringLiteral("node.exe") : QStringLiteral("node"));
}

QString WorkspaceLayout::compilerLauncherPath() const
{
    return join(nodeDir(), m_flavor == PlatformFlavor::windows ? QStringLiteral("npx.cmd") : QStringLiteral("npx"));
}

QString WorkspaceLayout::scriptsDir() const
{
    return join(workspacePath(), QStringLiteral("ScriptCompra"));
}

QString WorkspaceLayout::scriptSourcePath(const QString &scriptName) const
{
    // The name comes without its extension: login gives login.ts here and login.js in
    // scriptCompiledPath().
    return join(scriptsDir(), scriptName + QLatin1String(".ts"));
}

QString WorkspaceLayout::scriptCompiledPath(const QString &scriptName) const
{
    return join(scriptsDir(), scriptName + QLatin1String(".js"));
}

QString WorkspaceLayout::configPath() const
{
    return join(workspacePath(), QStringLiteral("config.json"));
}

QString WorkspaceLayout::tempConfigsDir() const
{
    return join(workspacePath(), QStringLiteral("temp_configs"));
}

QString WorkspaceLayout::tempConfigPath(const QString &executionId) const
{
    return join(tempConfigsDir(), QLatin1String("config_") + executionId + QLatin1String(".json"));
}

QString WorkspaceLayout::evidenceRootPath() const
{
    return join(workspacePath(), QStringLiteral("evidencias"));
}

QString WorkspaceLayout::profilesDir() const
{
    return join(m_applicationDir, QString::fromLatin1(profilesFolderName));
}
