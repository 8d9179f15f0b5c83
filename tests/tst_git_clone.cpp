// labels: integration
#include "git_test_bed.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::runTask;

namespace {

const QString mainBranch = QLatin1String(GitFixtures::mainBranch);

QStringList fileNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

// Sets PATH for the life of the object.
class PathOverride {
public:
    explicit PathOverride(const QString &path) : m_saved(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

// The command lines of every process on the machine, with their ids.
QMap<QString, QByteArray> commandLines()
{
    QMap<QString, QByteArray> lines;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isProcess = false;
        entry.toInt(&isProcess);
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (isProcess && file.open(QIODevice::ReadOnly))
            lines.insert(entry, file.readAll().replace('\0', ' '));
    }
    return lines;
}

QByteArray environmentValue(const QString &processId, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(processId));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto variables = file.readAll().split('\0');
    for (const QByteArray &variable : variables) {
        if (variable.startsWith(name + '='))
            return variable.mid(name.size() + 1);
    }
    return {};
}

bool ownerOnly(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 077) == 0;
}

} // namespace

class TestGitClone : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GitTestBed> m_bed;

    void verifyClosingLine(const ProgressLog &log, const QString &error)
    {
        QVERIFY(!log.lines.isEmpty());
        QCOMPARE(log.lines.last(), QStringLiteral("❌ Error al clonar: ") + error);
    }

private Q_SLOTS:
    void initTestCase() { m_bed = std::make_unique<GitTestBed>(); }
    void init() { m_bed->reset(); }

    void probesAnswerForThisMachine()
    {
        const auto service = m_bed->service();
        QCOMPARE(runTask(service->isGitInstalled()).value, true);
        QCOMPARE(runTask(service->canReachGitLabServer()).value, true);
        QCOMPARE(runTask(m_bed->serviceFor(QStringLiteral("http://gitlab.invalid/java/x.git"))->canReachGitLabServer()).value,
                 false);
        const QTemporaryDir emptyPath;
        const PathOverride noPrograms(emptyPath.path());
        QCOMPARE(runTask(service->isGitInstalled()).value, false);
        QCOMPARE(runTask(service->canReachGitLabServer()).value, false);
    }

    void cloneBuildsTheWorkspaceAndCompiles()
    {
        const auto service = m_bed->service();
        const QString workspace = m_bed->workspacePath();
        QVERIFY(!service->isRepositoryCloned());
        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(mainBranch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error + u'\n' + log.lines.join(u'\n')));
        QCOMPARE(*outcome.value, workspace);

        QStringList expected = {QStringLiteral("🔍 Verificando conexión VPN...")};
        expected += GitTestBed::expectedVpnLines();
        expected += {QStringLiteral("🔍 Verificando conexión a GitLab..."), QStringLiteral("✓ Servidor GitLab alcanzable"),
                     QStringLiteral("Preparando clonación del repositorio..."),
                     QStringLiteral("Clonando desde: ") + m_bed->repositoryUrl(), QStringLiteral("Rama: ") + mainBranch,
                     QStringLiteral("✓ Repositorio clonado exitosamente"),
                     QStringLiteral("📁 Listando contenido del workspace...")};
        const qsizetype listingStart = expected.size();
        QStringList listing = log.lines.mid(listingStart, 5);
        listing.sort();
        QCOMPARE(listing, QStringList({"   [DIR] .git", "   [DIR] Node", "   [DIR] ScriptCompra", "   [FILE] .gitignore",
                                       "   [FILE] README.md"}));
        expected += log.lines.mid(listingStart, 5);
        expected += {QStringLiteral("🔍 Verificando estructura del repositorio..."), QStringLiteral("   Ruta base: ") + workspace,
                     QStringLiteral("   Buscando: ") + workspace + QStringLiteral("/Node"),
                     QStringLiteral("   Buscando: ") + workspace + QStringLiteral("/ScriptCompra"),
                     QStringLiteral("✓ Carpeta Node/ encontrada"), QStringLiteral("✓ Carpeta ScriptCompra/ encontrada"),
                     QStringLiteral("✓ Estructura validada correctamente"), QString(),
                     QStringLiteral("🔧 Compilando scripts TypeScript..."),
                     QStringLiteral("🗑️ Eliminados 1 archivos .js antiguos"),
                     QStringLiteral("✓ TypeScript compilado exitosamente")};
        QCOMPARE(log.lines, expected);

        // Stale .js files directly in ScriptCompra went (case-sensitively); the compiler wrote new ones.
        QCOMPARE(fileNames(workspace + QStringLiteral("/ScriptCompra")),
                 QStringList({"MAYUS.JS", "boletoSencillo.js", "boletoSencillo.ts"}));
        QVERIFY(QFileInfo::exists(workspace + QStringLiteral("/ScriptCompra/lib/interno.js")));
        QVERIFY(service->isRepositoryCloned());
        QCOMPARE(service->getBranch(), mainBranch);
        QCOMPARE(*runTask(service->getCurrentBranch()).value, std::optional<QString>(mainBranch));
    }

    void secondCloneReplacesTheWorkspace()
    {
        const auto service = m_bed->service();
        const QString workspace = m_bed->workspacePath();
        QVERIFY(!runTask(service->cloneRepository(mainBranch, {})).failed());
        TestSupport::writeFile(workspace + QStringLiteral("/config.json"), "{}");
        TestSupport::writeFile(workspace + QStringLiteral("/temp_configs/config_1.json"), "{}");
        TestSupport::writeFile(workspace + QStringLiteral("/evidencias/boleto_1/a.png"), "png");

        ProgressLog log;
        QVERIFY(!runTask(service->cloneRepository(QStringLiteral("develop"), log.callback())).failed());
        QVERIFY(log.lines.contains(QStringLiteral("⚠️ Workspace existente detectado, eliminando...")));
        QVERIFY(log.lines.indexOf(QStringLiteral("⚠️ Workspace existente detectado, eliminando..."))
                < log.lines.indexOf(QStringLiteral("Preparando clonación del repositorio...")));
        for (const char *gone : {"config.json", "temp_configs", "evidencias"})
            QVERIFY2(!QFileInfo::exists(workspace + u'/' + QLatin1String(gone)), gone);
        QVERIFY(QFileInfo::exists(workspace + QStringLiteral("/develop.txt")));
        QCOMPARE(service->getBranch(), QStringLiteral("develop"));
    }

    void cloneWithoutExpectedFolders_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QStringList>("structureLines");
        QTest::newRow("no Node") << "sin-node"
                                 << QStringList{"⚠️  Advertencia: No se encontró la carpeta Node/",
                                                "✓ Carpeta ScriptCompra/ encontrada"};
        QTest::newRow("no ScriptCompra") << "sin-scriptcompra"
                                         << QStringList{"✓ Carpeta Node/ encontrada",
                                                        "⚠️  Advertencia: No se encontró la carpeta ScriptCompra/"};
    }

    void cloneWithoutExpectedFolders()
    {
        QFETCH(QString, branch);
        QFETCH(QStringList, structureLines);
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(branch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(*outcome.value, m_bed->workspacePath());
        const QStringList closing = {"⚠️  El repositorio fue clonado pero faltan algunas carpetas esperadas",
                                     "   Verifica que estés clonando el repositorio correcto"};
        QCOMPARE(log.lines.mid(log.lines.size() - 4), structureLines + closing);
        // Nothing was compiled, so the stale file is still there.
        QVERIFY(!log.lines.contains(QStringLiteral("🔧 Compilando scripts TypeScript...")));
        if (branch == QLatin1String("sin-node"))
            QVERIFY(QFileInfo::exists(m_bed->workspacePath() + QStringLiteral("/ScriptCompra/antiguo.js")));
    }

    void failingCompilerDoesNotFailTheClone()
    {
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(QStringLiteral("compilacion-rota"), log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(log.lines.mid(log.lines.size() - 2),
                 QStringList({"⚠️ La compilación de TypeScript terminó con código 2",
                              "   boleto.ts(3,1): error TS2304: Cannot find name 'x'."}));
    }

    void compileStep_data()
    {
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("remaining");
        const QString skipped = QStringLiteral("⚠️ Node.js no encontrado, saltando compilación");
        QTest::newRow("no ScriptCompra") << QStringList() << "full"
                                         << QStringList{"⚠️ Carpeta ScriptCompra no encontrada, saltando compilación"}
                                         << QStringList();
        QTest::newRow("nothing stale, no runtime") << QStringList{"a.ts"} << "none" << QStringList{skipped}
                                                   << QStringList{"a.ts"};
        QTest::newRow("node without its launcher")
            << QStringList{"a.ts", "a.js", "B.JS", "c.Js"} << "node only"
            << QStringList{"🗑️ Eliminados 1 archivos .js antiguos", skipped} << QStringList{"B.JS", "a.ts", "c.Js"};
        QTest::newRow("compiles") << QStringList{"a.ts", "viejo.js", "otro.js"} << "full"
                                  << QStringList{"🗑️ Eliminados 2 archivos .js antiguos", "✓ TypeScript compilado exitosamente"}
                                  << QStringList{"a.js", "a.ts"};
        QTest::newRow("compiler fails") << QStringList{"a.ts"} << "failing"
                                        << QStringList{"⚠️ La compilación de TypeScript terminó con código 2",
                                                       "   boleto.ts(3,1): error TS2304: Cannot find name 'x'."}
                                        << QStringList{"a.ts"};
        QTest::newRow("launcher cannot start") << QStringList{"a.ts"} << "not executable"
                                               << QStringList{"⚠️ Error en compilación automática: ",
                                                              "💡 Puedes compilar manualmente más tarde"}
                                               << QStringList{"a.ts"};
    }

    // The step never raises: each way it ends is a line or two.
    void compileStep()
    {
        QFETCH(QStringList, scripts);
        QFETCH(QString, runtime);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, remaining);
        const QString workspace = m_bed->workspacePath();
        const QString scriptsDir = workspace + QStringLiteral("/ScriptCompra");
        QDir().mkpath(workspace);
        for (const QString &script : std::as_const(scripts))
            TestSupport::writeFile(scriptsDir + u'/' + script, "x");
        // Files in subfolders are never touched.
        if (!scripts.isEmpty())
            TestSupport::writeFile(scriptsDir + QStringLiteral("/sub/dentro.js"), "x");
        const QString nodeDir = workspace + QStringLiteral("/Node");
        if (runtime != QLatin1String("none"))
            GitFixtures::writeNodeRuntime(nodeDir, runtime != QLatin1String("node only"), runtime == QLatin1String("failing"));
        if (runtime == QLatin1String("not executable"))
            QFile::setPermissions(nodeDir + QStringLiteral("/npx"), QFileDevice::ReadOwner);

        ProgressLog log;
        QVERIFY(!runTask(m_bed->service()->compileTypeScriptAfterClone(workspace, log.callback())).failed());
        QCOMPARE(log.lines.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(log.lines[i].startsWith(lines[i]), qPrintable(log.lines[i]));
        QCOMPARE(fileNames(scriptsDir), remaining);
        QVERIFY(QFileInfo::exists(scriptsDir + QStringLiteral("/sub/dentro.js")) || scripts.isEmpty());
    }

    // The repository may hold ScriptCompra or Node as a link: the step deleted the .js files
    // wherever ScriptCompra pointed and ran the compiler there.
    void compileStepNeverWorksBehindALink_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("ScriptCompra") << QStringLiteral("ScriptCompra");
        QTest::newRow("Node") << QStringLiteral("Node");
    }

    void compileStepNeverWorksBehindALink()
    {
        QFETCH(QString, linked);
        const QString workspace = m_bed->workspacePath();
        QTemporaryDir outside;
        TestSupport::writeFile(outside.filePath(QStringLiteral("ScriptCompra/precious.js")), "theirs");
        TestSupport::writeFile(outside.filePath(QStringLiteral("ScriptCompra/a.ts")), "x");
        GitFixtures::writeNodeRuntime(outside.filePath(QStringLiteral("Node")));
        QDir().mkpath(workspace);
        QVERIFY(QFile::link(outside.filePath(linked), workspace + u'/' + linked));
        if (linked == QLatin1String("Node")) {
            TestSupport::writeFile(workspace + QStringLiteral("/ScriptCompra/viejo.js"), "x");
            TestSupport::writeFile(workspace + QStringLiteral("/ScriptCompra/a.ts"), "x");
        } else {
            GitFixtures::writeNodeRuntime(workspace + QStringLiteral("/Node"));
        }

        ProgressLog log;
        QVERIFY(!runTask(m_bed->service()->compileTypeScriptAfterClone(workspace, log.callback())).failed());
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.first().contains(workspace + u'/' + linked) && log.lines.first().contains(QStringLiteral("enlace simbólico"))
                     && log.lines.first().endsWith(QStringLiteral("saltando compilación")),
                 qPrintable(log.lines.first()));
        QCOMPARE(fileNames(outside.filePath(QStringLiteral("ScriptCompra"))), (QStringList{"a.ts", "precious.js"}));
        if (linked == QLatin1String("Node"))
            QCOMPARE(fileNames(workspace + QStringLiteral("/ScriptCompra")), (QStringList{"a.ts", "viejo.js"}));
    }

    void cloneRefusals_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("workspaceKept");
        const QString noCredentials = QStringLiteral("Exception: Credenciales de Git no configuradas");
        QTest::newRow("no user name") << mainBranch << "git_password" << noCredentials << false;
        QTest::newRow("no token") << mainBranch << "git_username" << noCredentials << false;
        QTest::newRow("branch read as an option")
            << "--upload-pack=touch${IFS}pwned" << "both" << "Exception: El nombre de rama no es válido: --upload-pack=touch${IFS}pwned" << true;
        QTest::newRow("branch with a blank") << "mi rama" << "both" << "Exception: El nombre de rama no es válido: mi rama" << true;
        QTest::newRow("empty branch") << "" << "both" << "Exception: El nombre de rama no es válido: " << true;
    }

    // Refused input loses nothing: a refused branch name stops the clone before the workspace
    // is touched; missing credentials stop it after the deletion, as the steps are ordered.
    void cloneRefusals()
    {
        QFETCH(QString, branch);
        QFETCH(QString, storedKey);
        QFETCH(QString, error);
        QFETCH(bool, workspaceKept);
        if (storedKey != QLatin1String("both")) {
            const QString absent = storedKey == GitService::usernameKey() ? GitService::passwordKey() : GitService::usernameKey();
            QCoro::waitFor(m_bed->credentials().remove(absent));
        }
        TestSupport::writeFile(m_bed->workspacePath() + QStringLiteral("/config.json"), "{}");
        const auto service = m_bed->service();
        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QCOMPARE(outcome.error, error);
        verifyClosingLine(log, error);
        QCOMPARE(QFileInfo::exists(m_bed->workspacePath() + QStringLiteral("/config.json")), workspaceKept);
        QCOMPARE(service->getBranch(), mainBranch);
        QVERIFY(!QFileInfo::exists(m_bed->applicationDir() + QStringLiteral("/pwned")));
    }

    void withoutGitNothingElseIsLogged()
    {
        const QTemporaryDir emptyPath;
        const PathOverride noPrograms(emptyPath.path());
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        QCOMPARE(outcome.error, QStringLiteral("Exception: Git no está instalado en el sistema"));
        QCOMPARE(log.lines, QStringList{"❌ Error al clonar: Exception: Git no está instalado en el sistema"});
    }

    void unreachableServerStopsBeforeTheWorkspace()
    {
        const QString url = QStringLiteral("http://gitlab.invalid/java/sendaluz-qa-automatizacion.git");
        TestSupport::writeFile(m_bed->workspacePath() + QStringLiteral("/config.json"), "{}");
        ProgressLog log;
        const auto outcome = runTask(m_bed->serviceFor(url)->cloneRepository(mainBranch, log.callback()));
        const QString message = QStringLiteral("Exception: No se puede alcanzar el servidor GitLab.\n"
                                               "• Verifica tu conexión a internet\n"
                                               "• Si usas VPN, asegúrate de estar conectado\n"
                                               "• Verifica que puedas acceder a: ") + url;
        QCOMPARE(outcome.error, message);
        QCOMPARE(log.lines.mid(log.lines.size() - 2),
                 QStringList({"🔍 Verificando conexión a GitLab...", "❌ Error al clonar: " + message}));
        QVERIFY(QFileInfo::exists(m_bed->workspacePath() + QStringLiteral("/config.json")));
    }

    void gitFailures_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("repositoryPath");
        QTest::addColumn<QString>("gitMessage");
        QTest::newRow("branch missing on the server")
            << "no-existe" << GitTestBed::token() << GitFixtures::repositoryPath << "Remote branch no-existe not found";
        QTest::newRow("token refused") << mainBranch << "glpat-incorrecto" << GitFixtures::repositoryPath
                                       << "Authentication failed";
        QTest::newRow("URL with shell characters") << mainBranch << GitTestBed::token()
                                                   << "/java/x$(touch${IFS}pwned)'\"`id`;|&.git" << "not found";
        QTest::newRow("URL with a blank") << mainBranch << GitTestBed::token() << "/java/x $(touch pwned).git"
                                          << "URL using bad/illegal format";
    }

    // Git's failure ends in three lines; a refused token ends there too instead of in a prompt
    // that waits (the time limit here is far above what the clone needs).
    void gitFailures()
    {
        QFETCH(QString, branch);
        QFETCH(QString, token);
        QFETCH(QString, repositoryPath);
        QFETCH(QString, gitMessage);
        QCoro::waitFor(m_bed->credentials().write(GitService::passwordKey(), token));
        ProgressLog log;
        const auto service = m_bed->serviceFor(m_bed->server().url(repositoryPath));
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.error.startsWith(QLatin1String("Exception: Error al clonar: ")), qPrintable(outcome.error));
        QVERIFY2(outcome.error.contains(gitMessage), qPrintable(outcome.error));
        const QString gitError = outcome.error.mid(QStringLiteral("Exception: Error al clonar: ").size());
        QCOMPARE(log.lines.mid(log.lines.size() - 3),
                 QStringList({"❌ Git clone falló con código: 128", "Error: " + gitError, "❌ Error al clonar: " + outcome.error}));
        QVERIFY(!QFileInfo::exists(m_bed->applicationDir() + QStringLiteral("/pwned")));
        QVERIFY(!QFileInfo::exists(m_bed->workspacePath()));
        if (token != GitTestBed::token())
            QVERIFY(m_bed->server().refusedRequests() >= 2);
    }

    void timeLimitStopsTheClone()
    {
        m_bed->server().setStalled(true);
        ProgressLog log;
        const auto outcome = runTask(m_bed->service(300ms)->cloneRepository(mainBranch, log.callback()));
        const QString error = QStringLiteral("Exception: Tiempo de espera agotado. Verifica tu conexión a internet.");
        QCOMPARE(outcome.error, error);
        QCOMPARE(log.lines.mid(log.lines.size() - 2), QStringList({"Rama: " + mainBranch, "❌ Error al clonar: " + error}));
    }

    // Git never reports success without the folder; a stand-in git on PATH does, to reach the check.
    void successWithoutWorkspaceIsAFailure()
    {
        const QTemporaryDir fakeBin;
        const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
        TestSupport::writeFile(fakeBin.filePath(QStringLiteral("git")),
                               QStringLiteral("#!/bin/sh\ncase \" $* \" in *\" clone \"*) exit 0 ;; esac\nexec '%1' \"$@\"\n")
                                   .arg(realGit)
                                   .toUtf8());
        QFile::setPermissions(fakeBin.filePath(QStringLiteral("git")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const PathOverride path(fakeBin.path() + u':' + qEnvironmentVariable("PATH"));
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        const QString error = QStringLiteral("Exception: La clonación falló. Verifica credenciales y conexión.");
        QCOMPARE(outcome.error, error);
        verifyClosingLine(log, error);
    }

    void undeletableWorkspaceStopsTheClone()
    {
        const QString locked = m_bed->workspacePath() + QStringLiteral("/evidencias/bloqueado.png");
        TestSupport::writeFile(locked, "png");
        // The owner of a file may always delete it from a folder it may write; root may delete
        // anything but an immutable file.
        const bool asRoot = ::geteuid() == 0;
        const QString lockedFolder = QFileInfo(locked).path();
        if (asRoot) {
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) != 0)
                QSKIP("running as root on a file system without immutable files: nothing can block the deletion");
        } else {
            QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        if (asRoot)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
        else
            QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString error = QStringLiteral("Exception: No se pudo eliminar workspace existente. Cierra cualquier "
                                             "programa que esté usando los archivos.");
        QCOMPARE(outcome.error, error);
        QCOMPARE(log.lines.mid(log.lines.size() - 2),
                 QStringList({"⚠️ Workspace existente detectado, eliminando...", "❌ Error al clonar: " + error}));
    }

    void hostileBranchStaysOneArgument()
    {
        const QString branch = GitFixtures::hostileBranchName();
        ProgressLog log;
        const auto service = m_bed->service();
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QVERIFY(log.lines.contains(QStringLiteral("Rama: ") + branch));
        QCOMPARE(*runTask(service->getCurrentBranch()).value, std::optional<QString>(branch));
        QCOMPARE(service->getBranch(), branch);
        QVERIFY(!QFileInfo::exists(m_bed->applicationDir() + QStringLiteral("/pwned")));
        QVERIFY(!QFileInfo::exists(m_bed->workspacePath() + QStringLiteral("/pwned")));
    }

    // While git talks to the server, no process carries the token in its command line; the
    // helper that hands it over sits in an owner-only folder that is gone afterwards; the
    // clone's configuration records the URL exactly; no progress line shows the token.
    void tokenNeverLeaves()
    {
        const QByteArray token = GitTestBed::token().toUtf8();
        const QByteArray url = m_bed->repositoryUrl().toUtf8();
        int samples = 0;
        bool sawGit = false;
        QStringList leaks;
        QSet<QString> helpers;
        m_bed->server().setRequestObserver([&] {
            ++samples;
            const auto lines = commandLines();
            for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
                if (it.value().contains(token))
                    leaks.append(QString::fromLocal8Bit(it.value()));
                // Only this clone's git processes name this server's address (other tests may run).
                if (it.value().contains(url)) {
                    sawGit = true;
                    const QByteArray helper = environmentValue(it.key(), "GIT_ASKPASS");
                    if (!helper.isEmpty())
                        helpers.insert(QString::fromLocal8Bit(helper));
                }
            }
            for (const QString &helper : std::as_const(helpers)) {
                if (!ownerOnly(helper) || !ownerOnly(QFileInfo(helper).path()))
                    leaks.append(QStringLiteral("helper open to others: ") + helper);
            }
        });

        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QVERIFY(samples > 0);
        QVERIFY2(sawGit, "the command lines were not read while git ran");
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
        QCOMPARE(helpers.size(), 1);
        QVERIFY2(!QFileInfo::exists(*helpers.begin()), "the helper outlived its command");
        QVERIFY2(!QFileInfo::exists(QFileInfo(*helpers.begin()).path()), "the helper's folder outlived its command");

        QDirIterator files(m_bed->workspacePath() + QStringLiteral("/.git"), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!TestSupport::readFile(path).contains(token), qPrintable(path));
        }
        QCOMPARE(GitFixtures::git({"config", "--get", "remote.origin.url"}, m_bed->workspacePath()).trimmed(),
                 m_bed->repositoryUrl());
        for (const QString &line : std::as_const(log.lines))
            QVERIFY2(!line.contains(GitTestBed::token()), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestGitClone)
#include "tst_git_clone.moc"
