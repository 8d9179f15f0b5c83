#include "git_fixtures.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace GitFixtures {

namespace {

void writeExecutable(const QString &path, const QByteArray &script)
{
    TestSupport::writeFile(path, script);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void commitAll(const QString &folder, const QString &message)
{
    git({"add", "-A", "-f"}, folder);
    git({"commit", "-q", "-m", message}, folder);
}

} // namespace

QString hostileBranchName()
{
    return QStringLiteral("qa/$(touch${IFS}pwned)'s\"q\"&|;`id`");
}

QByteArray repositoryConfig()
{
    return QByteArrayLiteral("{\n  \"deRepositorio\": true\n}\n");
}

QString git(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("QA Fixture"));
    environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("qa@example.invalid"));
    environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("QA Fixture"));
    environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("qa@example.invalid"));
    environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), folder);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("git " + arguments.join(u' ').toStdString() + " failed: "
                                 + process.readAllStandardError().toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void writeNodeRuntime(const QString &nodeDir, bool withCompiler, bool compilerFails)
{
    writeExecutable(nodeDir + QStringLiteral("/node"), "#!/bin/sh\nexit 0\n");
    if (!withCompiler)
        return;
    if (compilerFails) {
        writeExecutable(nodeDir + QStringLiteral("/npx"),
                        "#!/bin/sh\necho \"boleto.ts(3,1): error TS2304: Cannot find name 'x'.\"\nexit 2\n");
        return;
    }
    // The compiler finds node on PATH through the Node folder, as the real launcher does.
    writeExecutable(nodeDir + QStringLiteral("/npx"),
                    "#!/bin/sh\n"
                    "[ \"$1\" = tsc ] || exit 64\n"
                    "[ \"$(command -v node)\" = \"$(dirname \"$0\")/node\" ] || { echo 'node no está en PATH' >&2; exit 65; }\n"
                    "for source in *.ts; do [ -e \"$source\" ] && echo '// compiled' > \"${source%.ts}.js\"; done\n"
                    "exit 0\n");
}

QString createServerRepository(const QString &projectRoot)
{
    const QString bare = projectRoot + QLatin1String(repositoryPath);
    QDir().mkpath(bare);
    git({"init", "-q", "--bare", "-b", mainBranch, bare}, projectRoot);

    QTemporaryDir work;
    const QString folder = work.path();
    git({"init", "-q", "-b", mainBranch}, folder);
    writeNodeRuntime(folder + QStringLiteral("/Node"));
    TestSupport::writeFile(folder + QStringLiteral("/ScriptCompra/boletoSencillo.ts"), "console.log('sencillo');\n");
    TestSupport::writeFile(folder + QStringLiteral("/ScriptCompra/antiguo.js"), "// stale\n");
    TestSupport::writeFile(folder + QStringLiteral("/ScriptCompra/MAYUS.JS"), "// kept\n");
    TestSupport::writeFile(folder + QStringLiteral("/ScriptCompra/lib/interno.js"), "// kept\n");
    TestSupport::writeFile(folder + QStringLiteral("/README.md"), "Pruebas de compra\n");
    // Compiled scripts are not tracked, so a fresh clone counts as a workspace without changes.
    TestSupport::writeFile(folder + QStringLiteral("/.gitignore"), "/ScriptCompra/*.js\n");
    commitAll(folder, QStringLiteral("Scripts de compra"));
    git({"push", "-q", bare, QStringLiteral("HEAD:refs/heads/") + mainBranch}, folder);

    git({"checkout", "-q", "-b", secondBranch}, folder);
    TestSupport::writeFile(folder + QStringLiteral("/develop.txt"), "rama de desarrollo\n");
    commitAll(folder, QStringLiteral("Desarrollo"));
    git({"push", "-q", bare, QStringLiteral("HEAD:refs/heads/") + secondBranch}, folder);
    git({"push", "-q", bare, QStringLiteral("HEAD:refs/heads/") + hostileBranchName()}, folder);

    git({"checkout", "-q", "-b", "sin-node", mainBranch}, folder);
    QDir(folder + QStringLiteral("/Node")).removeRecursively();
    commitAll(folder, QStringLiteral("Sin Node"));
    git({"push", "-q", bare, "HEAD:refs/heads/sin-node"}, folder);

    git({"checkout", "-q", "-b", "sin-scriptcompra", mainBranch}, folder);
    QDir(folder + QStringLiteral("/ScriptCompra")).removeRecursively();
    commitAll(folder, QStringLiteral("Sin ScriptCompra"));
    git({"push", "-q", bare, "HEAD:refs/heads/sin-scriptcompra"}, folder);

    git({"checkout", "-q", "-b", "compilacion-rota", mainBranch}, folder);
    writeNodeRuntime(folder + QStringLiteral("/Node"), true, true);
    commitAll(folder, QStringLiteral("Compilador roto"));
    git({"push", "-q", bare, "HEAD:refs/heads/compilacion-rota"}, folder);

    git({"checkout", "-q", "-b", "con-config", mainBranch}, folder);
    TestSupport::writeFile(folder + QStringLiteral("/config.json"), repositoryConfig());
    TestSupport::writeFile(folder + QStringLiteral("/evidencias/ejemplo/leeme.txt"), "ejemplo del repositorio\n");
    commitAll(folder, QStringLiteral("Con config.json y evidencias de ejemplo"));
    git({"push", "-q", bare, "HEAD:refs/heads/con-config"}, folder);
    return bare;
}

void pushFile(const QString &bareRepository, const QString &branch, const QString &fileName, const QByteArray &content)
{
    QTemporaryDir work;
    git({"clone", "-q", "--branch", branch, bareRepository, work.path()}, work.path());
    TestSupport::writeFile(work.path() + u'/' + fileName, content);
    commitAll(work.path(), QStringLiteral("Cambio de otro desarrollador"));
    git({"push", "-q", "origin", QStringLiteral("HEAD:refs/heads/") + branch}, work.path());
}

} // namespace GitFixtures
