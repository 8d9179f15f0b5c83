/*
 * Builds a throwaway workspace on disk in which scripts can really be compiled and run. The
 * constructor places the runtime, then the compiler launcher, then the project files, and throws
 * when a step fails; tests then change the result through the other methods. Paths inside the
 * workspace come from the layout, which is rooted in the temporary folder, and that folder is
 * deleted together with the fixture.
 */
#include "workspace_fixture.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Adds the execute bits to the permissions the file already has, so 0644 becomes 0755.
void makeExecutable(const QString &path)
{
    QFile file(path);
    if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        throw std::runtime_error("cannot make executable " + path.toStdString());
}

// The repository's runtime is the machine's Node.js under the workspace's name for it: a link on
// POSIX; on Windows a hard link (a copy of the 90 MB program for every test would be slow, and
// Windows' shortcuts are no programs).
void placeRuntime(const QString &node, const QString &target)
{
#ifdef Q_OS_WIN
    // The copy is tried only when the hard link fails, as it does when the two paths are on
    // different drives.
    if (!CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                         reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(node).utf16()), nullptr)
        && !QFile::copy(node, target))
        throw std::runtime_error("cannot place node.exe in " + target.toStdString());
#else
    if (!QFile::link(node, target))
        throw std::runtime_error("cannot link Node/node");
#endif
}

// The compiler launcher: the compile command runs it with the one argument "tsc".
QByteArray compilerLauncher(const QString &typeScriptCompiler)
{
#ifdef Q_OS_WIN
    // A batch file, as npx.cmd is; node is the workspace's, first on the compile's PATH.
    return "@echo off\r\n"
           "if not \"%~1\"==\"tsc\" (\r\n"
           "  echo npx: unknown tool %~1 1>&2\r\n"
           "  exit /b 1\r\n"
           ")\r\n"
           "node \"" + QDir::toNativeSeparators(typeScriptCompiler).toUtf8() + "\"\r\n"
           "exit /b %errorlevel%\r\n";
#else
    // The shift drops "tsc", so the compiler receives just the arguments after it. With exec, node
    // takes the shell's place, and its exit code and the signals sent to it are the launcher's
    // own. Any other tool name ends with exit code 1 and a message on stderr.
    return "#!/bin/sh\n"
           "if [ \"$1\" = tsc ]; then shift; exec node '"
        + typeScriptCompiler.toUtf8()
        + "' \"$@\"; fi\n"
          "echo \"npx: unknown tool $1\" >&2\n"
          "exit 1\n";
#endif
}

} // namespace

// The layout is built from the temporary folder's path, so m_applicationDir has to stay declared
// before m_layout.
WorkspaceFixture::WorkspaceFixture() : m_layout(m_applicationDir.path())
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        throw std::runtime_error("Node.js is not installed (scripts/install-deps installs it)");

    // Neither a link nor a copy creates its folder, unlike TestSupport::writeFile, so this has to
    // come before placeRuntime.
    QDir().mkpath(m_layout.nodeDir());
    placeRuntime(node, m_layout.nodeExecutablePath());

    TestSupport::writeFile(m_layout.compilerLauncherPath(), compilerLauncher(typeScriptCompilerPath()));
    makeExecutable(m_layout.compilerLauncherPath());

    writeFile(QStringLiteral("ScriptCompra/package.json"), R"({ "name": "script-compra", "private": true })");
    // Only the standard library and a declaration of the console: the compiler then reads a few
    // small declaration files instead of the browser's, and a compile takes a second, not ten.
    writeFile(QStringLiteral("ScriptCompra/tsconfig.json"), tsconfig(QString()));
    writeFile(QStringLiteral("ScriptCompra/globals.d.ts"), "declare const console: { log(...values: unknown[]): void };\n");
    for (const char *name : {"boletoSencillo", "boletoRedondo", "boletoAbierto"})
        writeScriptSource(QString::fromLatin1(name), "console.log('compra');\n");
    writeFile(QStringLiteral("config.json"), "{}\n");
}

void WorkspaceFixture::replaceCompilerLauncher(const QByteArray &shellScript) const
{
    TestSupport::writeFile(m_layout.compilerLauncherPath(), shellScript);
    // Set again because a launcher that a test had removed is created anew without execute bits.
    makeExecutable(m_layout.compilerLauncherPath());
}

QByteArray WorkspaceFixture::hangingCompiler(const QString &pidFile, const QString &halfWrittenFile)
{
    const QByteArray pids = "'" + pidFile.toUtf8() + "'";
    // The half-written file holds a string that is never closed. It is written before the ids, so
    // once both ids are listed it is there as well. $$ is the shell and $! its sleep, in that
    // order; the wait keeps the shell alive as long as the sleep, and ending the shell alone would
    // leave the sleep running.
    return "#!/bin/sh\n"
           "printf 'console.log(\"a medias' > '" + halfWrittenFile.toUtf8() + "'\n"
           "sleep 600 &\n"
           "echo $$ >> " + pids + "\n"
           "echo $! >> " + pids + "\n"
           "wait\n";
}

void WorkspaceFixture::writeCompiledScript(const QString &name, const QByteArray &javascript) const
{
    TestSupport::writeFile(m_layout.scriptCompiledPath(name), javascript);
}

void WorkspaceFixture::writeScriptSource(const QString &name, const QByteArray &typescript) const
{
    TestSupport::writeFile(m_layout.scriptSourcePath(name), typescript);
}

void WorkspaceFixture::writeFile(const QString &relativePath, const QByteArray &bytes) const
{
    // A relative path is taken from the workspace folder; QDir::filePath returns an absolute one
    // unchanged.
    TestSupport::writeFile(QDir(m_layout.workspacePath()).filePath(relativePath), bytes);
}

void WorkspaceFixture::removeFile(const QString &relativePath) const
{
    const QString path = QDir(m_layout.workspacePath()).filePath(relativePath);
    // A folder goes with all it holds. A path that does not exist fails in QFile::remove and
    // throws, so a misspelt name does not pass unnoticed.
    if (QFileInfo(path).isDir() ? !QDir(path).removeRecursively() : !QFile::remove(path))
        throw std::runtime_error("cannot remove " + path.toStdString());
}

QString WorkspaceFixture::writeRunConfig(const QString &executionId) const
{
    const QString path = m_layout.tempConfigPath(executionId);
    // The id is part of the content, so a test can tell whose copy it reads: run "7" gives {"run":
    // "7"}.
    TestSupport::writeFile(path, "{\"run\": \"" + executionId.toUtf8() + "\"}\n");
    return path;
}

// Only puts the path together and creates nothing: run "7" gives evidencias/boleto_7 in the
// workspace.
QString WorkspaceFixture::evidencePath(const QString &executionId) const
{
    return m_layout.workspacePath() + QStringLiteral("/evidencias/boleto_") + executionId;
}

QByteArray WorkspaceFixture::tsconfig(const QString &outDir)
{
    // The option brings its own leading comma, so the JSON stays valid with or without it: "dist"
    // adds , "outDir": "dist" after skipLibCheck. The empty "types" list keeps the compiler from
    // loading type packages by itself.
    const QByteArray outDirOption = outDir.isEmpty() ? QByteArray() : ", \"outDir\": \"" + outDir.toUtf8() + '"';
    return R"({ "compilerOptions": { "target": "ES2020", "module": "commonjs", "strict": true, "types": [], )"
           R"("lib": ["ES2020"], "skipLibCheck": true)"
        + outDirOption + " } }\n";
}

QString WorkspaceFixture::typeScriptCompilerPath()
{
    const QString path = TestSupport::sourcePath(QStringLiteral("tests/support/typescript/node_modules/typescript/bin/tsc"));
    // The constructor accepts an empty answer, so tests that compile nothing do not need the
    // packages.
    return QFileInfo::exists(path) ? path : QString();
}
