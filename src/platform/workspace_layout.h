#pragma once

#include "platform/platform_flavor.h"

#include <QString>

// The names that the application relies on in the automation workspace: the folder `workspace`
// in the application folder, the repository's Node runtime and compiler launcher, the scripts,
// the configuration files and the evidence folders. Paths are joined with the platform's
// separator, as the Windows tools expect them.
class WorkspaceLayout {
public:
    explicit WorkspaceLayout(QString applicationDir, PlatformFlavor flavor = currentPlatformFlavor());

    PlatformFlavor flavor() const { return m_flavor; }
    QString applicationDir() const { return m_applicationDir; }
    QChar separator() const;
    // Joins a folder and one or more names with the platform's separator.
    QString join(const QString &folder, const QString &name) const;

    QString workspacePath() const;          // <app>/workspace
    QString gitPath() const;                // workspace/.git
    QString nodeDir() const;                // workspace/Node
    QString nodeExecutablePath() const;     // Node/node.exe or Node/node
    QString compilerLauncherPath() const;   // Node/npx.cmd or Node/npx
    QString scriptsDir() const;             // workspace/ScriptCompra
    QString scriptSourcePath(const QString &scriptName) const;   // ScriptCompra/<name>.ts
    QString scriptCompiledPath(const QString &scriptName) const; // ScriptCompra/<name>.js
    QString configPath() const;             // workspace/config.json
    QString tempConfigsDir() const;         // workspace/temp_configs
    QString tempConfigPath(const QString &executionId) const; // temp_configs/config_<id>.json
    QString evidenceRootPath() const;       // workspace/evidencias
    // Beside the workspace, so that a new clone, which replaces the workspace, keeps them.
    QString profilesDir() const;            // <app>/perfiles

    static constexpr const char *workspaceFolderName = "workspace";
    static constexpr const char *profilesFolderName = "perfiles";

private:
    QString m_applicationDir;
    PlatformFlavor m_flavor;
};
