#pragma once

#include "platform/workspace_layout.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A small automation workspace in a temporary application folder: Node/node runs the machine's
// Node.js, Node/npx runs the TypeScript compiler of the project's test packages, ScriptCompra
// holds package.json, tsconfig.json and the three expected script sources, and config.json is
// there. Tests add their own scripts and take parts away.
class WorkspaceFixture {
public:
    WorkspaceFixture();

    // The runtime's place in the workspace: Node/node.exe on Windows, Node/node elsewhere.
    static QString nodeRuntime() { return currentPlatformFlavor() == PlatformFlavor::windows ? QStringLiteral("Node/node.exe") : QStringLiteral("Node/node"); }

    QString applicationDir() const { return m_applicationDir.path(); }
    const WorkspaceLayout &layout() const { return m_layout; }
    QString scriptsDir() const { return m_layout.scriptsDir(); }

    // ScriptCompra/<name>.js, ready to run without compiling.
    void writeCompiledScript(const QString &name, const QByteArray &javascript) const;
    // ScriptCompra/<name>.ts only: the runner has to compile it.
    void writeScriptSource(const QString &name, const QByteArray &typescript) const;
    void writeFile(const QString &relativePath, const QByteArray &bytes) const;
    void removeFile(const QString &relativePath) const;

    // Puts another program in place of the compiler launcher (Node/npx).
    void replaceCompilerLauncher(const QByteArray &shellScript) const;
    // A compiler launcher that writes the start of `halfWrittenFile` (in its working folder),
    // starts a child, lists both process ids in `pidFile` and then never ends, as a compiler
    // waiting at a prompt would.
    static QByteArray hangingCompiler(const QString &pidFile, const QString &halfWrittenFile);

    // Where a run's configuration copy and evidence folder go (the config copy is written).
    QString writeRunConfig(const QString &executionId) const;
    QString evidencePath(const QString &executionId) const;

    // The project's compiler settings; a non-empty outDir sends the compiled files elsewhere.
    static QByteArray tsconfig(const QString &outDir);
    // The TypeScript compiler's entry point; empty when the test packages are not installed.
    static QString typeScriptCompilerPath();

private:
    QTemporaryDir m_applicationDir;
    WorkspaceLayout m_layout;
};
