// labels: integration
#include "git_test_bed.h"
#include "test_support.h"

#include "platform/script_run_marker.h"
#include "services/workspace_replacement.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::runTask;

namespace {

// Tests how a Git service clones a repository from the test bed's server and how the new clone
// then replaces an older workspace. A test takes a service from the shared GitTestBed, runs
// cloneRepository with a ProgressLog as callback, and compares the outcome, the log lines and the
// files on disk with what it expects. The helpers below take the snapshots for that: file names,
// the user's files, running processes. The bed is reset before each test, so a test that needs an
// earlier clone makes it itself. Changes to PATH or to file attributes must be undone by the test
// that made them.
const QString mainBranch = QLatin1String(GitFixtures::mainBranch);

// Only the files directly in the folder count, not those in subfolders. The second sort uses
// QString's own order, which is case-sensitive: capitals come first, so MAYUS.JS stands before
// boletoSencillo.js. The expected lists in the tests are written in that order. A folder that does
// not exist gives an empty list.
QStringList fileNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

// Sets PATH for the life of the object.
class PathOverride {
public:
    // The environment belongs to the whole process, so the change reaches the service under test
    // and the programs it starts from here on. The destructor restores it even when a failed check
    // leaves the test early.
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
        // Process folders in /proc are the ones with a number for a name; toInt only serves to
        // tell them from the rest, and its value is dropped.
        entry.toInt(&isProcess);
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // The kernel separates the arguments with NUL bytes; as blanks they leave one text that
        // can be searched and printed. A process that has ended since the listing can no longer be
        // opened and is left out.
        if (isProcess && file.open(QIODevice::ReadOnly))
            lines.insert(entry, file.readAll().replace('\0', ' '));
    }
    return lines;
}

// Reads one variable of another process from its /proc entry, a run of NAME=value texts separated
// by NUL bytes. Searching for the name with its '=' keeps a longer name with the same beginning
// from matching. For GIT_ASKPASS, 11 characters long, the value starts at position 12. An
// unreadable entry and an absent variable both give an empty result.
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

// What a user's workspace holds after some work: an edited configuration and its backup, the
// evidence of two runs, a run's configuration copy, and a script changed by hand.
void addUsersWork(const QString &workspace)
{
    TestSupport::writeFile(workspace + QStringLiteral("/config.json"), "{\n  \"editadoPorElUsuario\": true\n}\n");
    // Not valid JSON: a backup is carried over for its name, whatever it holds.
    TestSupport::writeFile(workspace + QStringLiteral("/config.json.backup_1700000000000"), "{ dañado");
    TestSupport::writeFile(workspace + QStringLiteral("/evidencias/boletoSencillo_20240301_101010_a1b2c3d4/01.png"), "png1");
    TestSupport::writeFile(workspace + QStringLiteral("/evidencias/boletoRedondo_20240302_111111_e5f6a7b8/02.png"), "png2");
    // This copy and the edited script below are the part of the work that a new clone does not
    // keep: the first disappears, the second gives way to the repository's version.
    TestSupport::writeFile(workspace + QStringLiteral("/temp_configs/config_a1b2c3d4.json"), "{}");
    TestSupport::writeFile(workspace + QStringLiteral("/ScriptCompra/boletoSencillo.ts"), "// cambiado a mano\n");
}

// The entries of the user's work that a clone carries over.
QMap<QString, QByteArray> usersKeptWork(const QMap<QString, QByteArray> &tree)
{
    QMap<QString, QByteArray> kept;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        // The prefix config.json takes in the backups too, as in config.json.backup_1700000000000.
        // The evidence folder needs two tests: the one with the slash matches what lies inside it,
        // the equality matches the entry of the folder itself, and a sibling whose name merely
        // begins with evidencias matches neither.
        if (it.key().startsWith(QLatin1String("config.json")) || it.key().startsWith(QLatin1String("evidencias/"))
            || it.key() == QLatin1String("evidencias"))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

// The application folder holds the workspace and nothing else: no clone or old workspace left.
QStringList applicationFolderEntries(const QString &applicationDir)
{
    // Hidden entries are asked for because the working folders of a clone begin with a dot, such
    // as .workspace-clone-Un1do2 in a test below; a plain listing would miss one left behind.
    return QDir(applicationDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The octal mask 077 covers the rights of the group and of others: mode 0700 gives 0 and passes,
// mode 0644 gives 044 and fails. A path that cannot be examined counts as open to others, so a
// helper that vanished too early is reported and not overlooked.
bool ownerOnly(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 077) == 0;
}

} // namespace

class TestGitClone : public QObject {
    Q_OBJECT

private:
    // Built once in initTestCase and shared by all tests. They may change its credentials, its
    // server and its workspace, since init() resets it before the next one.
    std::unique_ptr<GitTestBed> m_bed;

    // A first clone of the main branch, then a user's work in it; false when the clone failed.
    bool cloneWithUsersWork()
    {
        // The empty callback drops the progress lines, so the log that a test checks later holds
        // only those of its second operation.
        if (runTask(m_bed->service()->cloneRepository(mainBranch, {})).failed())
            return false;
        addUsersWork(m_bed->workspacePath());
        return true;
    }

    // Whatever made a clone fail, its last progress line repeats the error that the caller
    // receives, word for word. A failed check in here leaves only this function: the test is
    // marked as failed, but its caller goes on with the next line.
    void verifyClosingLine(const ProgressLog &log, const QString &error)
    {
        QVERIFY(!log.lines.isEmpty());
        QCOMPARE(log.lines.last(), QStringLiteral("❌ Error al clonar: ") + error);
    }

private Q_SLOTS:
    void initTestCase() { m_bed = std::make_unique<GitTestBed>(); }
    // Qt Test calls this before each test function and before each row of its data, so rows do not
    // see each other's workspace.
    void init() { m_bed->reset(); }

    void probesAnswerForThisMachine()
    {
        const auto service = m_bed->service();
        QCOMPARE(runTask(service->isGitInstalled()).value, true);
        QCOMPARE(runTask(service->canReachGitLabServer()).value, true);
        // Names under .invalid are reserved and never resolve, so this probe fails without
        // depending on a real host being down.
        QCOMPARE(runTask(m_bed->serviceFor(QStringLiteral("http://gitlab.invalid/java/x.git"))->canReachGitLabServer()).value,
                 false);
        const QTemporaryDir emptyPath;
        // From here PATH holds one empty folder. Git can no longer be found, and the server probe
        // is expected to answer false as well, although the server is still running.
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

        // The whole log is compared, not just parts of it, so the expected lines are put together
        // in the order of the steps: network checks, clone, listing, structure, compilation. A new
        // progress line anywhere in a successful clone has to be added here.
        QStringList expected = {QStringLiteral("🔍 Verificando conexión VPN...")};
        expected += GitTestBed::expectedVpnLines();
        expected += {QStringLiteral("🔍 Verificando conexión a GitLab..."), QStringLiteral("✓ Servidor GitLab alcanzable"),
                     QStringLiteral("Preparando clonación del repositorio..."),
                     QStringLiteral("Clonando desde: ") + m_bed->repositoryUrl(), QStringLiteral("Rama: ") + mainBranch,
                     QStringLiteral("✓ Repositorio clonado exitosamente"),
                     QStringLiteral("📁 Listando contenido del workspace...")};
        // The listing starts right after the lines gathered so far. Its five entries are checked
        // in sorted order first, so that the test does not depend on the order in which the folder
        // is read.
        const qsizetype listingStart = expected.size();
        QStringList listing = log.lines.mid(listingStart, 5);
        listing.sort();
        QCOMPARE(listing, QStringList({"   [DIR] .git", "   [DIR] Node", "   [DIR] ScriptCompra", "   [FILE] .gitignore",
                                       "   [FILE] README.md"}));
        // The five lines just checked go in as they were logged, which lets the comparison of the
        // whole log stay exact around them.
        expected += log.lines.mid(listingStart, 5);
        // One deleted file is expected below: the stale one directly in ScriptCompra. MAYUS.JS
        // with its capital ending and lib/interno.js in a subfolder are not counted, and the
        // checks after the log find both in place.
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
        // The outer optional is the result of the task, the inner one the branch; the dereference
        // removes the first, and the expected value is wrapped to match the second.
        QCOMPARE(*runTask(service->getCurrentBranch()).value, std::optional<QString>(mainBranch));
    }

    void recloneKeepsTheUsersWork_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::newRow("repository without config.json") << "develop";
        QTest::newRow("repository with its own config.json and evidence") << "con-config";
    }

    // A re-clone replaces the repository's files and keeps every evidence folder, config.json and
    // its backups; the old workspace goes only after git has succeeded.
    void recloneKeepsTheUsersWork()
    {
        QFETCH(QString, branch);
        const auto service = m_bed->service();
        const QString workspace = m_bed->workspacePath();
        QVERIFY(cloneWithUsersWork());
        // Taken before the second clone, with path and content, to be looked up again in the new
        // workspace.
        const QMap<QString, QByteArray> kept = usersKeptWork(TestSupport::treeBelow(workspace));

        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error + u'\n' + log.lines.join(u'\n')));
        const qsizetype cloned = log.lines.indexOf(QStringLiteral("✓ Repositorio clonado exitosamente"));
        // indexOf gives -1 for a line that was not logged. A missing success line therefore fails
        // here, because -1 is not greater than any position.
        QVERIFY(cloned > log.lines.indexOf(QStringLiteral("Rama: ") + branch));
        QStringList expected = {QStringLiteral("⚠️ Workspace existente detectado, eliminando..."),
                                QStringLiteral("✓ Se conservan del workspace anterior:"), QStringLiteral("   • config.json"),
                                QStringLiteral("   • config.json.backup_1700000000000"), QStringLiteral("   • evidencias")};
        // This branch brings a config.json of its own. The user's file wins, and the log has to
        // say so, after the list of what is kept and before the listing of the workspace.
        if (branch == QLatin1String("con-config"))
            expected += QStringLiteral("⚠️ El repositorio trae su propio config.json: se conserva el del usuario");
        expected += QStringLiteral("📁 Listando contenido del workspace...");
        // The slice begins directly after the success line, so the notice about replacing the old
        // workspace cannot come before git has finished, nor can anything else slip in between.
        QCOMPARE(log.lines.mid(cloned + 1, expected.size()), expected);

        const QMap<QString, QByteArray> after = TestSupport::treeBelow(workspace);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        // Copies made for single runs belong to the old workspace and go with it.
        QVERIFY(!after.contains(QStringLiteral("temp_configs")));
        QCOMPARE(after.value(QStringLiteral("ScriptCompra/boletoSencillo.ts")), QByteArray("console.log('sencillo');\n"));
        // The repository's own evidence folder is merged with the user's: leeme.txt comes from the
        // clone, while the loop above has already found the two run folders beside it. The other
        // branch is recognised by a file of its own.
        if (branch == QLatin1String("con-config"))
            QVERIFY(after.contains(QStringLiteral("evidencias/ejemplo/leeme.txt")));
        else
            QVERIFY(after.contains(QStringLiteral("develop.txt")));
        QCOMPARE(applicationFolderEntries(m_bed->applicationDir()), QStringList{"workspace"});
        QCOMPARE(service->getBranch(), branch);
        QCOMPARE(*runTask(service->getCurrentBranch()).value, std::optional<QString>(branch));
    }

    void failedRecloneLeavesTheWorkspaceAsItWas_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        // Only the beginning is fixed, since git's own message follows it; the test compares with
        // startsWith for that reason.
        const QString gitFailed = QStringLiteral("Exception: Error al clonar: ");
        QTest::newRow("token refused") << "token" << gitFailed;
        QTest::newRow("branch missing on the server") << "branch" << gitFailed;
        QTest::newRow("server gone after the reachability check") << "server" << gitFailed;
        QTest::newRow("time limit") << "stalled" << "Exception: Tiempo de espera agotado. Verifica tu conexión a internet.";
        QTest::newRow("token no longer stored") << "credentials" << "Exception: Credenciales de Git no configuradas";
    }

    // Whatever step fails, the workspace stays byte for byte as it was, it still counts as
    // cloned, and the clone's own folder is gone.
    void failedRecloneLeavesTheWorkspaceAsItWas()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        const QString workspace = m_bed->workspacePath();
        QVERIFY(cloneWithUsersWork());
        const QMap<QString, QByteArray> before = TestSupport::treeBelow(workspace);

        QString branch = mainBranch;
        // Only the test of the time limit shortens it, against a server that never answers.
        auto service = m_bed->service();
        // Each case breaks one thing only now, after the first clone has succeeded, so that there
        // is a workspace to lose. The bed's credentials and server are changed in place, and the
        // branch case just asks for a name the server does not have.
        if (failure == QLatin1String("token"))
            QCoro::waitFor(m_bed->credentials().write(GitService::passwordKey(), QStringLiteral("glpat-incorrecto")));
        else if (failure == QLatin1String("branch"))
            branch = QStringLiteral("no-existe");
        else if (failure == QLatin1String("server"))
            m_bed->server().stop();
        else if (failure == QLatin1String("credentials"))
            QCoro::waitFor(m_bed->credentials().remove(GitService::passwordKey()));
        else if (failure == QLatin1String("stalled")) {
            // A stalled server accepts the clone but gives no answer, so only the time limit can
            // end it. The service is replaced by one with 300 ms, which keeps the test short.
            m_bed->server().setStalled(true);
            service = m_bed->service(300ms);
        }

        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
        verifyClosingLine(log, outcome.error);
        // This line announces the replacement of the old workspace and is logged only after git
        // has succeeded. Its absence shows that the failure came before that step.
        QVERIFY(!log.lines.contains(QStringLiteral("⚠️ Workspace existente detectado, eliminando...")));
        // Both snapshots cover the whole tree, including .git and the user's edited script, so a
        // file added, lost or changed on the way would show.
        QCOMPARE(TestSupport::treeBelow(workspace), before);
        QCOMPARE(applicationFolderEntries(m_bed->applicationDir()), QStringList{"workspace"});
        QVERIFY(service->isRepositoryCloned());
    }

    void workspaceThatIsNotAFolderIsRefused_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a file") << false;
        QTest::newRow("a link to a folder") << true;
    }

    // Only a real folder is ever replaced; what stands there otherwise is left as it is.
    void workspaceThatIsNotAFolderIsRefused()
    {
        QFETCH(bool, link);
        const QTemporaryDir elsewhere;
        const QString workspace = m_bed->workspacePath();
        if (link) {
            // Evidence behind the link gives the clone something to carry over or delete, should
            // it follow the link.
            TestSupport::writeFile(elsewhere.filePath(QStringLiteral("evidencias/run/01.png")), "png");
            MAKE_LINK_OR_SKIP(elsewhere.path(), workspace);
        } else {
            TestSupport::writeFile(workspace, "no es una carpeta");
        }
        // In the row with a plain file this folder is empty, and the later comparison only shows
        // that it stayed so.
        const QMap<QString, QByteArray> outside = TestSupport::treeBelow(elsewhere.path());

        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        const QString error = QStringLiteral("Exception: No se puede reemplazar '%1': no es una carpeta. Muévelo o "
                                             "elimínalo y vuelve a clonar.")
                                  .arg(workspace);
        QCOMPARE(outcome.error, error);
        // The refusal follows directly on the server check. No line about preparing or cloning
        // stands between them, so git has not been started when the workspace is turned down.
        QCOMPARE(log.lines.mid(log.lines.size() - 2),
                 QStringList({"✓ Servidor GitLab alcanzable", "❌ Error al clonar: " + error}));
        // The link is still a link and the file still a file: the entry was not exchanged for a
        // folder of the same name.
        QCOMPARE(QFileInfo(workspace).isSymLink(), link);
        QCOMPARE(TestSupport::treeBelow(elsewhere.path()), outside);
        QCOMPARE(applicationFolderEntries(m_bed->applicationDir()), QStringList{"workspace"});
    }

    void cloneWithoutExpectedFolders_data()
    {
        QTest::addColumn<QString>("branch");
        // The two lines of the structure check in the order they are logged, Node first; the
        // missing folder gives a warning instead of a tick.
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
        // The last four lines are the two of the structure check and the two closing warnings. As
        // they end the log, no compilation can have followed. The outcome is still a success with
        // the workspace's path.
        QCOMPARE(log.lines.mid(log.lines.size() - 4), structureLines + closing);
        // Nothing was compiled, so the stale file is still there.
        QVERIFY(!log.lines.contains(QStringLiteral("🔧 Compilando scripts TypeScript...")));
        // Only this branch has a ScriptCompra folder, and so a stale file to look for.
        if (branch == QLatin1String("sin-node"))
            QVERIFY(QFileInfo::exists(m_bed->workspacePath() + QStringLiteral("/ScriptCompra/antiguo.js")));
    }

    void failingCompilerDoesNotFailTheClone()
    {
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(QStringLiteral("compilacion-rota"), log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        // The compiler's exit code and its output become the last two lines, while the clone
        // itself counts as done.
        QCOMPARE(log.lines.mid(log.lines.size() - 2),
                 QStringList({"⚠️ La compilación de TypeScript terminó con código 2",
                              "   boleto.ts(3,1): error TS2304: Cannot find name 'x'."}));
    }

    void compileStep_data()
    {
        // The columns are the files placed in ScriptCompra, the kind of Node runtime beside them,
        // the beginning of each expected line, and the files left in ScriptCompra afterwards.
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("remaining");
        const QString skipped = QStringLiteral("⚠️ Node.js no encontrado, saltando compilación");
        QTest::newRow("no ScriptCompra") << QStringList() << "full"
                                         << QStringList{"⚠️ Carpeta ScriptCompra no encontrada, saltando compilación"}
                                         << QStringList();
        // With no .js file to delete there is no line about deletion, not even one that counts
        // zero.
        QTest::newRow("nothing stale, no runtime") << QStringList{"a.ts"} << "none" << QStringList{skipped}
                                                   << QStringList{"a.ts"};
        // The stale file goes before the runtime is looked for, so a.js is deleted although
        // nothing can be compiled afterwards. The ending is compared with its case: B.JS and c.Js
        // stay.
        QTest::newRow("node without its launcher")
            << QStringList{"a.ts", "a.js", "B.JS", "c.Js"} << "node only"
            << QStringList{"🗑️ Eliminados 1 archivos .js antiguos", skipped} << QStringList{"B.JS", "a.ts", "c.Js"};
        // Two stale files go, and the a.js left at the end is the one the compiler has just
        // written from a.ts.
        QTest::newRow("compiles") << QStringList{"a.ts", "viejo.js", "otro.js"} << "full"
                                  << QStringList{"🗑️ Eliminados 2 archivos .js antiguos", "✓ TypeScript compilado exitosamente"}
                                  << QStringList{"a.js", "a.ts"};
        QTest::newRow("compiler fails") << QStringList{"a.ts"} << "failing"
                                        << QStringList{"⚠️ La compilación de TypeScript terminó con código 2",
                                                       "   boleto.ts(3,1): error TS2304: Cannot find name 'x'."}
                                        << QStringList{"a.ts"};
        // Only the beginning of the first line is given here, because the reason for the failed
        // start comes after it.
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
        // The row without scripts writes nothing into ScriptCompra, so the workspace has to be
        // made on its own for that folder to be the only one missing.
        QDir().mkpath(workspace);
        for (const QString &script : std::as_const(scripts))
            TestSupport::writeFile(scriptsDir + u'/' + script, "x");
        // Files in subfolders are never touched.
        if (!scripts.isEmpty())
            TestSupport::writeFile(scriptsDir + QStringLiteral("/sub/dentro.js"), "x");
        const QString nodeDir = workspace + QStringLiteral("/Node");
        // The second argument is false only for "node only", which leaves the launcher out; the
        // third makes the compiler end with an error. For "none" there is no Node folder at all.
        if (runtime != QLatin1String("none"))
            GitFixtures::writeNodeRuntime(nodeDir, runtime != QLatin1String("node only"), runtime == QLatin1String("failing"));
        // A file without an execute bit cannot be started, not even by root, so the launcher is
        // found but fails to run.
        if (runtime == QLatin1String("not executable"))
            QFile::setPermissions(nodeDir + QStringLiteral("/npx"), QFileDevice::ReadOwner);

        ProgressLog log;
        QVERIFY(!runTask(m_bed->service()->compileTypeScriptAfterClone(workspace, log.callback())).failed());
        // The sizes are compared first: a mismatch ends the test here, before the loop reads past
        // the end of the shorter list.
        QCOMPARE(log.lines.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(log.lines[i].startsWith(lines[i]), qPrintable(log.lines[i]));
        QCOMPARE(fileNames(scriptsDir), remaining);
        // The file in the subfolder was created only when there were scripts, hence the second
        // half of the condition.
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
        // The row names the one folder that is a link; the other is a real one in the workspace. A
        // refusal can then only be due to the link.
        QFETCH(QString, linked);
        const QString workspace = m_bed->workspacePath();
        QTemporaryDir outside;
        // The folder outside holds a .js file that the step would delete and a .ts file that it
        // would compile, so either action would change the list of names checked at the end.
        TestSupport::writeFile(outside.filePath(QStringLiteral("ScriptCompra/precious.js")), "theirs");
        TestSupport::writeFile(outside.filePath(QStringLiteral("ScriptCompra/a.ts")), "x");
        GitFixtures::writeNodeRuntime(outside.filePath(QStringLiteral("Node")));
        QDir().mkpath(workspace);
        MAKE_LINK_OR_SKIP(outside.filePath(linked), workspace + u'/' + linked);
        if (linked == QLatin1String("Node")) {
            TestSupport::writeFile(workspace + QStringLiteral("/ScriptCompra/viejo.js"), "x");
            TestSupport::writeFile(workspace + QStringLiteral("/ScriptCompra/a.ts"), "x");
        } else {
            GitFixtures::writeNodeRuntime(workspace + QStringLiteral("/Node"));
        }

        ProgressLog log;
        QVERIFY(!runTask(m_bed->service()->compileTypeScriptAfterClone(workspace, log.callback())).failed());
        // One line is all there is: no count of deleted files comes before it. It names the path
        // of the link and says that compilation is skipped.
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.first().contains(workspace + u'/' + linked) && log.lines.first().contains(QStringLiteral("enlace simbólico"))
                     && log.lines.first().endsWith(QStringLiteral("saltando compilación")),
                 qPrintable(log.lines.first()));
        // precious.js was not deleted, and no a.js has appeared beside a.ts.
        QCOMPARE(fileNames(outside.filePath(QStringLiteral("ScriptCompra"))), (QStringList{"a.ts", "precious.js"}));
        // With Node as the link, the real ScriptCompra in the workspace keeps its stale file too.
        // The links are checked before anything is deleted.
        if (linked == QLatin1String("Node"))
            QCOMPARE(fileNames(workspace + QStringLiteral("/ScriptCompra")), (QStringList{"a.ts", "viejo.js"}));
    }

    void cloneRefusals_data()
    {
        QTest::addColumn<QString>("branch");
        // The one credential that stays stored; the test removes the other. With "both" nothing is
        // removed, and the branch name alone is the reason for the refusal.
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("error");
        const QString noCredentials = QStringLiteral("Exception: Credenciales de Git no configuradas");
        QTest::newRow("no user name") << mainBranch << "git_password" << noCredentials;
        QTest::newRow("no token") << mainBranch << "git_username" << noCredentials;
        // Git reads a word that begins with dashes as an option, and this option names a program
        // to run. The ${IFS} would become a blank in a shell, so the name holds none itself and
        // cannot be refused for that.
        QTest::newRow("branch read as an option")
            << "--upload-pack=touch${IFS}pwned" << "both" << "Exception: El nombre de rama no es válido: --upload-pack=touch${IFS}pwned";
        QTest::newRow("branch with a blank") << "mi rama" << "both" << "Exception: El nombre de rama no es válido: mi rama";
        QTest::newRow("empty branch") << "" << "both" << "Exception: El nombre de rama no es válido: ";
    }

    // Refused input loses nothing: the workspace is kept and the branch is not remembered.
    void cloneRefusals()
    {
        QFETCH(QString, branch);
        QFETCH(QString, storedKey);
        QFETCH(QString, error);
        if (storedKey != QLatin1String("both")) {
            // Turns the key to keep into the key to remove: a stored user name means that the
            // token goes, and the other way round.
            const QString absent = storedKey == GitService::usernameKey() ? GitService::passwordKey() : GitService::usernameKey();
            QCoro::waitFor(m_bed->credentials().remove(absent));
        }
        TestSupport::writeFile(m_bed->workspacePath() + QStringLiteral("/config.json"), "{}");
        const auto service = m_bed->service();
        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QCOMPARE(outcome.error, error);
        verifyClosingLine(log, error);
        QVERIFY(QFileInfo::exists(m_bed->workspacePath() + QStringLiteral("/config.json")));
        // No clone has succeeded in this test, so the service must still answer with the main
        // branch it starts from and not with the refused name.
        QCOMPARE(service->getBranch(), mainBranch);
        // A file of this name would show that a part of the branch name had been run as a command.
        QVERIFY(!QFileInfo::exists(m_bed->applicationDir() + QStringLiteral("/pwned")));
    }

    // A clone in another process of the program holds the application folder's clone lock: a
    // second one is refused before it changes anything.
    void aSecondCloneIsRefusedWhileOneRuns()
    {
        TestSupport::writeFile(m_bed->workspacePath() + QStringLiteral("/config.json"), "{}");
        QLockFile otherClone(WorkspaceReplacement::lockPath(m_bed->applicationDir()));
        // A QLockFile counts as held even for another object in the same process, so this one can
        // play the part of the other program. The 0 means no waiting: the lock must be free at the
        // start of the test.
        QVERIFY(otherClone.tryLock(0));
        const auto service = m_bed->service();
        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(QStringLiteral("develop"), log.callback()));
        const QString error = QStringLiteral("Exception: Ya hay una clonación en curso en otro proceso de la aplicación.");
        QCOMPARE(outcome.error, error);
        verifyClosingLine(log, error);
        QCOMPARE(TestSupport::readFile(m_bed->workspacePath() + QStringLiteral("/config.json")), QByteArray("{}"));
        QCOMPARE(service->getBranch(), mainBranch);
    }

    void withoutGitNothingElseIsLogged()
    {
        const QTemporaryDir emptyPath;
        const PathOverride noPrograms(emptyPath.path());
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        QCOMPARE(outcome.error, QStringLiteral("Exception: Git no está instalado en el sistema"));
        // The whole log is the closing line, so git is looked for before the first network check
        // is announced.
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
        // The check of the server was announced and then failed; nothing about preparing the clone
        // comes after it. The workspace with its config.json is still there.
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
        // The path is full of characters that a shell would act on. Git must receive it as one
        // argument and ask the server for it, which then answers that there is no such repository.
        QTest::newRow("URL with shell characters") << mainBranch << GitTestBed::token()
                                                   << "/java/x$(touch${IFS}pwned)'\"`id`;|&.git" << "not found";
        // Here git itself turns the address down before any repository is looked up, hence a
        // message about its format.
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
        // What remains after the prefix is git's own message, which is needed alone for the middle
        // one of the three closing lines.
        const QString gitError = outcome.error.mid(QStringLiteral("Exception: Error al clonar: ").size());
        // 128 is the exit code git uses for fatal errors. The same message appears twice, once
        // bare after "Error: " and once inside the error that the caller receives.
        QCOMPARE(log.lines.mid(log.lines.size() - 3),
                 QStringList({"❌ Git clone falló con código: 128", "Error: " + gitError, "❌ Error al clonar: " + outcome.error}));
        QVERIFY(!QFileInfo::exists(m_bed->applicationDir() + QStringLiteral("/pwned")));
        // This was a first clone, with no workspace before it, so the failure has to leave the
        // application folder empty.
        QVERIFY(applicationFolderEntries(m_bed->applicationDir()).isEmpty());
        // Git asks without credentials first and sends them once the server demands them, so a
        // wrong token is met with at least two refusals. Fewer would mean that the token was never
        // tried.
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
        // The closing line follows directly on the name of the branch: a clone that is cut off
        // logs no exit code of git, unlike the failures above.
        QCOMPARE(log.lines.mid(log.lines.size() - 2), QStringList({"Rama: " + mainBranch, "❌ Error al clonar: " + error}));
    }

    // Git never reports success without the folder; a stand-in git on PATH does, to reach the check.
    void successWithoutWorkspaceIsAFailure()
    {
        const QTemporaryDir fakeBin;
        // Has to be looked up before PATH changes, or the script would find itself and call itself
        // again.
        const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
        // The blanks around $* let the pattern match "clone" as a whole word, even as the first or
        // last argument. That command ends with 0 and creates nothing; the others are passed on
        // unchanged to the real git, so the checks before the clone still work.
        TestSupport::writeFile(fakeBin.filePath(QStringLiteral("git")),
                               QStringLiteral("#!/bin/sh\ncase \" $* \" in *\" clone \"*) exit 0 ;; esac\nexec '%1' \"$@\"\n")
                                   .arg(realGit)
                                   .toUtf8());
        QFile::setPermissions(fakeBin.filePath(QStringLiteral("git")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The new folder comes first and the old PATH stays behind it, so just git is replaced.
        // This object is destroyed before fakeBin, which means PATH is restored before the folder
        // goes.
        const PathOverride path(fakeBin.path() + u':' + qEnvironmentVariable("PATH"));
        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        const QString error = QStringLiteral("Exception: La clonación falló. Verifica credenciales y conexión.");
        QCOMPARE(outcome.error, error);
        verifyClosingLine(log, error);
    }

    // A replacement that cannot finish puts back every entry it had moved: the old workspace
    // stays in place, the new clone goes, and the error names what could not be moved.
    void blockedReplacementPutsEverythingBack()
    {
        const auto service = m_bed->service();
        const QString workspace = m_bed->workspacePath();
        QVERIFY(cloneWithUsersWork());
        // config.json moves before the evidence folder, which cannot move: the owner of a folder
        // may always move it, root anything but an immutable one.
        const QString locked = workspace + QStringLiteral("/evidencias");
        // Root is not held back by permission bits, so each kind of user needs its own way to
        // block the move: the immutable attribute for root, a missing write permission for the
        // others.
        const bool asRoot = ::geteuid() == 0;
        if (asRoot) {
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) != 0)
                QSKIP("running as root on a file system without immutable files: nothing can block the move");
        } else {
            // Moving a folder to another parent changes its ".." entry, which takes write
            // permission on the folder itself. Read and execute stay, so that the snapshots can
            // still look inside.
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        // Taken after the folder was locked and compared after it is released, so it covers what
        // the failed replacement did in between.
        const QMap<QString, QByteArray> before = TestSupport::treeBelow(workspace);
        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(QStringLiteral("develop"), log.callback()));
        // Unlocked before the first check: a failed one would end the test at once and leave a
        // folder that the next reset could not remove.
        if (asRoot)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
        else
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const QString error = QStringLiteral("Exception: No se pudo reemplazar el workspace: '%1' está en uso o no se "
                                             "puede mover. Cierra cualquier programa que esté usando los archivos y "
                                             "vuelve a intentarlo.")
                                  .arg(locked);
        QCOMPARE(outcome.error, error);
        // Git has succeeded and the replacement has begun, yet the list of kept files is missing:
        // it is logged only when the moves have worked.
        QCOMPARE(log.lines.mid(log.lines.size() - 3),
                 QStringList({"✓ Repositorio clonado exitosamente", "⚠️ Workspace existente detectado, eliminando...",
                              "❌ Error al clonar: " + error}));
        QCOMPARE(TestSupport::treeBelow(workspace), before);
        QCOMPARE(applicationFolderEntries(m_bed->applicationDir()), QStringList{"workspace"});
        QVERIFY(service->isRepositoryCloned());
        QCOMPARE(*runTask(service->getCurrentBranch()).value, std::optional<QString>(mainBranch));
    }

    // When not every move can be undone, the user's files are split between the old workspace
    // aside and the new folder: both stay, the error names them, and the journal of the moves
    // lets the next start finish putting everything back. An append-only folder in the new clone
    // takes an evidence folder in but gives nothing back; an immutable one cannot move at all.
    void anIncompleteUndoKeepsEveryFolderThatHoldsTheUsersFiles()
    {
        const QTemporaryDir applicationDir;
        const QString workspace = applicationDir.filePath(QStringLiteral("workspace"));
        // Here the replacement runs on its own, without a clone, so the test builds the new folder
        // by hand. The old workspace is set aside under the same name with -anterior added, and
        // the journal under that name with .moves.
        const QString fresh = applicationDir.filePath(QStringLiteral(".workspace-clone-Un1do2"));
        const QString aside = fresh + QStringLiteral("-anterior");
        TestSupport::writeFile(workspace + QStringLiteral("/ScriptCompra/boletoSencillo.ts"), "viejo");
        TestSupport::writeFile(workspace + QStringLiteral("/evidencias/a_2024-03-01_10-10-10_a1b2c3d4/1.png"), "a");
        TestSupport::writeFile(workspace + QStringLiteral("/evidencias/b_2024-03-02_10-10-10_e5f6a7b8/2.png"), "b");
        TestSupport::writeFile(fresh + QStringLiteral("/ScriptCompra/boletoSencillo.ts"), "nuevo");
        QVERIFY(QDir().mkpath(fresh + QStringLiteral("/evidencias")));
        const QMap<QString, QByteArray> before = TestSupport::treeBelow(workspace);
        const QString takesNothingBack = fresh + QStringLiteral("/evidencias");
        const QString cannotMove = workspace + QStringLiteral("/evidencias/b_2024-03-02_10-10-10_e5f6a7b8");
        // An append-only folder accepts new entries but lets none be removed or renamed; an
        // immutable one cannot be moved. Together they give the wanted course: folder a moves into
        // the new clone, folder b refuses to move, and the undo cannot take a out again.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+a"), takesNothingBack}) != 0
            || QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), cannotMove}) != 0)
            QSKIP("a file system without append-only and immutable folders: no move can be made to fail when undone");
        // The workspace is moved aside as a whole before its evidence folders move one by one, so
        // the immutable folder may be found under either path, depending on how far the undo came.
        const QString movedCannotMove = aside + QStringLiteral("/evidencias/b_2024-03-02_10-10-10_e5f6a7b8");
        const auto release = [&] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-a"), takesNothingBack});
            for (const QString &path : {cannotMove, movedCannotMove}) {
                if (QFileInfo::exists(path))
                    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
            }
        };
        // A failed check returns early, and the temporary folder cannot be deleted while the
        // attributes are set. The guard is declared after that folder and so runs before its
        // removal. On the normal way release() has already run, and the second call only clears
        // what is clear.
        const auto releaseAtTheEnd = qScopeGuard(release);

        QString error;
        try {
            // The error stays empty when nothing is thrown, and the check of its text then fails,
            // so a replacement that succeeds here does not pass unnoticed.
            WorkspaceReplacement(workspace, fresh).run();
        } catch (const WorkspaceReplacement::IncompleteUndo &incomplete) {
            error = incomplete.message();
        }
        // The attributes have to go before the recovery further down, which could otherwise no
        // more move folder a back than the undo could.
        release();
        // The old workspace came back; the evidence folder that could not is named where it is.
        QVERIFY2(error.contains(QStringLiteral("No se pudo devolver todo a su sitio: parte de los archivos del workspace "
                                               "anterior está en '%1'. No se ha borrado nada")
                                    .arg(fresh)),
                 qPrintable(error));
        // The user's files are now split: run a lies in the new folder, run b is back in the
        // workspace. Deleting either folder at this point would lose evidence.
        QVERIFY(QFileInfo::exists(fresh + QStringLiteral("/evidencias/a_2024-03-01_10-10-10_a1b2c3d4/1.png")));
        QVERIFY(QFileInfo::exists(workspace + QStringLiteral("/evidencias/b_2024-03-02_10-10-10_e5f6a7b8/2.png")));

        // The next start finishes the undo from the journal.
        const QStringList lines = WorkspaceReplacement::recoverInterrupted(workspace);
        // One line reports the recovery. Afterwards the tree equals the first snapshot, which
        // shows that folder a has come back and that the script is the old one again.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("se devolvió el workspace anterior a su sitio")), qPrintable(lines.first()));
        QCOMPARE(TestSupport::treeBelow(workspace), before);
        QVERIFY(!QFileInfo::exists(aside));
        // The journal must go once its moves are undone, so that a later start does not find it
        // again.
        QVERIFY(!QFileInfo::exists(fresh + QStringLiteral(".moves")));
    }

    void workspaceChangesWaitForRunningScripts_data()
    {
        // The enumeration value travels through the data table as an int and is cast back where it
        // is used.
        QTest::addColumn<int>("change");
        QTest::newRow("clone") << int(GitService::WorkspaceChange::clone);
        QTest::newRow("pull") << int(GitService::WorkspaceChange::pull);
        QTest::newRow("branch switch") << int(GitService::WorkspaceChange::branchSwitch);
    }

    // While a process of the program marks running scripts, nothing changes the workspace and
    // nothing is logged; once the mark goes, the operations may run again.
    void workspaceChangesWaitForRunningScripts()
    {
        QFETCH(int, change);
        const auto service = m_bed->service();
        const QString workspace = m_bed->workspacePath();
        QVERIFY(cloneWithUsersWork());
        const QMap<QString, QByteArray> before = TestSupport::treeBelow(workspace);
        ScriptRunMarker marker(m_bed->applicationDir());
        // The mark is set only after the first clone, which it would have refused as well.
        marker.setRunning(true);
        QVERIFY(service->areScriptsRunning());

        ProgressLog log;
        QString error;
        // The three operations return different kinds of tasks, so only the error text, which they
        // have in common, is kept from each.
        switch (GitService::WorkspaceChange(change)) {
        case GitService::WorkspaceChange::clone:
            error = runTask(service->cloneRepository(QStringLiteral("develop"), log.callback())).error;
            break;
        case GitService::WorkspaceChange::pull:
            error = runTask(service->pullRepository(log.callback())).error;
            break;
        case GitService::WorkspaceChange::branchSwitch:
            error = runTask(service->checkoutBranch(QStringLiteral("develop"), log.callback())).error;
            break;
        }
        QCOMPARE(error, QStringLiteral("Exception: ") + GitService::runningScriptsMessage(GitService::WorkspaceChange(change)));
        // Unlike the other refusals, this one logs nothing at all, not even the closing line that
        // begins with ❌.
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(TestSupport::treeBelow(workspace), before);
        QCOMPARE(service->getBranch(), mainBranch);

        marker.setRunning(false);
        QVERIFY(!service->areScriptsRunning());
    }

    // A mark left behind by a process that has ended counts for nothing, and the look clears it.
    void markOfAnEndedProcessCountsForNothing()
    {
        QProcess ended;
        // A short program is started just for its process id. Once waitForFinished has returned,
        // that id belongs to a process that has ended.
        ended.start(QStringLiteral("true"), QStringList());
        QVERIFY(ended.waitForStarted());
        const qint64 pid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString mark = m_bed->applicationDir() + QStringLiteral("/.script_runs/%1.lock").arg(pid);
        // The mark has the form of a QLockFile: process id, program name and host name, one per
        // line. The host has to be this machine, because a process id can be looked up only where
        // it was given out.
        TestSupport::writeFile(mark, QStringLiteral("%1\nsendaluz-bot\n%2\n").arg(pid).arg(QSysInfo::machineHostName()).toUtf8());
        QVERIFY(!m_bed->service()->areScriptsRunning());
        QVERIFY(!QFileInfo::exists(mark));
    }

    // An address that carries a user name and password is never used, and never shown with them.
    void repositoryUrlWithCredentialsIsRefused()
    {
        QString url = m_bed->repositoryUrl();
        url.insert(url.indexOf(QLatin1String("://")) + 3, GitTestBed::username() + u':' + GitTestBed::token() + u'@');
        const auto service = m_bed->serviceFor(url);
        // The service gives the address back without the name and the token, so a screen that
        // shows it does not reveal them.
        QCOMPARE(service->repositoryUrl(), m_bed->repositoryUrl());
        ProgressLog log;
        const auto outcome = runTask(service->cloneRepository(mainBranch, log.callback()));
        const QString error = QStringLiteral("Exception: La URL del repositorio no debe incluir usuario ni contraseña: las "
                                             "credenciales se guardan en la pantalla Git.");
        QCOMPARE(outcome.error, error);
        verifyClosingLine(log, error);
        for (const QString &line : std::as_const(log.lines))
            QVERIFY2(!line.contains(GitTestBed::token()), qPrintable(line));
        // Both counters are at zero: the refusal comes before the first request, even before the
        // check that the server can be reached.
        QCOMPARE(m_bed->server().answeredRequests() + m_bed->server().refusedRequests(), 0);
        QVERIFY(applicationFolderEntries(m_bed->applicationDir()).isEmpty());
    }

    void hostileBranchStaysOneArgument()
    {
        const QString branch = GitFixtures::hostileBranchName();
        ProgressLog log;
        const auto service = m_bed->service();
        const auto outcome = runTask(service->cloneRepository(branch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QVERIFY(log.lines.contains(QStringLiteral("Rama: ") + branch));
        // The branch is read back after the clone and must be the same text, which shows that the
        // name reached git in one piece.
        QCOMPARE(*runTask(service->getCurrentBranch()).value, std::optional<QString>(branch));
        QCOMPARE(service->getBranch(), branch);
        // Both folders are searched because a command hidden in the name could have run in either
        // of them.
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
        // The observer runs when a request reaches the server. At that moment git is waiting for
        // the answer, so its processes are alive and can be read from /proc.
        m_bed->server().setRequestObserver([&] {
            ++samples;
            const auto lines = commandLines();
            for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
                if (it.value().contains(token))
                    leaks.append(QString::fromLocal8Bit(it.value()));
                // Only this clone's git processes name this server's address (other tests may run).
                if (it.value().contains(url)) {
                    sawGit = true;
                    // The helper is found through the environment of the git process itself, so
                    // the test need not know where the service puts it.
                    const QByteArray helper = environmentValue(it.key(), "GIT_ASKPASS");
                    if (!helper.isEmpty())
                        helpers.insert(QString::fromLocal8Bit(helper));
                }
            }
            for (const QString &helper : std::as_const(helpers)) {
                // Checked during the clone, while the helper still exists. The folder matters as
                // much as the file: whoever may write to the folder could exchange the helper.
                if (!ownerOnly(helper) || !ownerOnly(QFileInfo(helper).path()))
                    leaks.append(QStringLiteral("helper open to others: ") + helper);
            }
        });

        ProgressLog log;
        const auto outcome = runTask(m_bed->service()->cloneRepository(mainBranch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        // Together with the next check this guards against an empty proof: without a sample, or
        // without git among the processes, the list of leaks would be empty for the wrong reason.
        QVERIFY(samples > 0);
        QVERIFY2(sawGit, "the command lines were not read while git ran");
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
        // A set of paths, so many git processes with the same helper count once. The two lines
        // below dereference its first element and rely on this check.
        QCOMPARE(helpers.size(), 1);
        QVERIFY2(!QFileInfo::exists(*helpers.begin()), "the helper outlived its command");
        QVERIFY2(!QFileInfo::exists(QFileInfo(*helpers.begin()).path()), "the helper's folder outlived its command");

        // The token could also have ended up in a file of the clone, so all of .git is searched,
        // hidden files and subfolders included.
        QDirIterator files(m_bed->workspacePath() + QStringLiteral("/.git"), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!TestSupport::readFile(path).contains(token), qPrintable(path));
        }
        // An address that carried the user name or the token would differ from the plain one here.
        QCOMPARE(GitFixtures::git({"config", "--get", "remote.origin.url"}, m_bed->workspacePath()).trimmed(),
                 m_bed->repositoryUrl());
        for (const QString &line : std::as_const(log.lines))
            QVERIFY2(!line.contains(GitTestBed::token()), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestGitClone)
#include "tst_git_clone.moc"
