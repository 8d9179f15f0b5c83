// labels: integration
#include "git_test_bed.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::runTask;

namespace {

// Drives a GitService through pulls and branch switches against a local git server and compares
// the exact progress lines, error text and resulting repository state. Before each test, init
// resets the shared bed, takes a new service from it and clones the main branch, so a test may
// break the server, the credentials or the workspace freely. Tasks go through runTask, which hands
// back an outcome with an error or a value, while a ProgressLog collects what the callback
// receives. Results are then checked both through the service and with git run directly in the
// workspace.
const QString mainBranch = QLatin1String(GitFixtures::mainBranch);

// These three lines follow the git part of a successful pull, the empty string being a blank
// separator. The compile results come after them, so their order and number matter to the tests
// that slice the log.
const QStringList updateClosingLines = {QStringLiteral("✓ Repositorio actualizado exitosamente"), QString(),
                                        QStringLiteral("🔧 Compilando scripts TypeScript...")};

// Gives the five lines that end a failed switch, starting with a blank one. The error must already
// carry its "Exception: " prefix, because the text is inserted unchanged.
QStringList switchFailureLines(const QString &error)
{
    return {QString(), QStringLiteral("❌ Error al cambiar de rama: ") + error, QString(),
            QStringLiteral("💡 Sugerencia: Si el problema persiste, usa el botón \"Re-clonar\""),
            QStringLiteral("   para clonar el repositorio nuevamente con la rama correcta.")};
}

} // namespace

// Qt Test runs the private slots in declaration order, with init before each test and again before
// each row of a data-driven one.
class TestGitUpdate : public QObject {
    Q_OBJECT

private:
    // Built once for the whole run and reset between tests. It is declared before the service, so
    // it is destroyed after it.
    std::unique_ptr<GitTestBed> m_bed;
    std::unique_ptr<GitService> m_service;

    QString workspaceFile(const QString &name) const { return m_bed->workspacePath() + u'/' + name; }
    // Asks git itself, so a check does not depend on what the service reports about its own work.
    QString gitInWorkspace(const QStringList &arguments) const
    {
        return GitFixtures::git(arguments, m_bed->workspacePath());
    }

private Q_SLOTS:
    void initTestCase() { m_bed = std::make_unique<GitTestBed>(); }

    // Every test starts from a fresh clone of the main branch.
    void init()
    {
        // The order matters: the bed is reset first, then the service is made from it, and only
        // then is there a workspace to clone into.
        m_bed->reset();
        m_service = m_bed->service();
        const auto cloned = runTask(m_service->cloneRepository(mainBranch, {}));
        // A failed check in init makes Qt Test skip the test function, so no test runs on a
        // half-made clone.
        QVERIFY2(!cloned.failed(), qPrintable(cloned.error));
        // The compile step deleted a tracked stale file; put it back so the workspace is clean.
        gitInWorkspace({"checkout", "--", "."});
        // Empty porcelain output means no modified or untracked files. A leftover change would
        // send the next pull down its stash path and add lines to the log.
        QCOMPARE(gitInWorkspace({"status", "--porcelain"}), QString());
    }

    void pullWithoutLocalChanges()
    {
        // Pushed after the clone, so the file can only reach the workspace through the pull.
        GitFixtures::pushFile(m_bed->bareRepository(), mainBranch, QStringLiteral("nuevo.txt"), "de otro\n");
        ProgressLog log;
        const auto outcome = runTask(m_service->pullRepository(log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error + u'\n' + log.lines.join(u'\n')));
        // The whole log is compared: two opening lines, three closing lines and two compile lines,
        // seven in all. The count of deleted .js files depends on what the workspace holds when
        // the pull starts.
        const QStringList expected = QStringList{"Verificando estado del repositorio...", "Actualizando repositorio..."}
                                     + updateClosingLines
                                     + QStringList{"🗑️ Eliminados 2 archivos .js antiguos", "✓ TypeScript compilado exitosamente"};
        QCOMPARE(log.lines, expected);
        QVERIFY(QFileInfo::exists(workspaceFile(QStringLiteral("nuevo.txt"))));
        QCOMPARE(m_service->getBranch(), mainBranch);
    }

    void pullKeepsLocalChanges()
    {
        // The upstream change and the local one touch different files, so restoring the stash
        // cannot conflict.
        GitFixtures::pushFile(m_bed->bareRepository(), mainBranch, QStringLiteral("otro.txt"), "de otro\n");
        TestSupport::writeFile(workspaceFile(QStringLiteral("README.md")), "cambio local\n");
        ProgressLog log;
        const auto outcome = runTask(m_service->pullRepository(log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error + u'\n' + log.lines.join(u'\n')));
        // Entries 0 to 3 cover the stash, pull and restore steps; the closing lines then sit at 4
        // to 6.
        QCOMPARE(log.lines.mid(0, 4),
                 QStringList({"Verificando estado del repositorio...", "⚠️ Hay cambios locales, guardando en stash...",
                              "Actualizando repositorio...", "Restaurando cambios locales..."}));
        QCOMPARE(log.lines.mid(4, 3), updateClosingLines);
        QCOMPARE(TestSupport::readFile(workspaceFile(QStringLiteral("README.md"))), QByteArray("cambio local\n"));
        QVERIFY(QFileInfo::exists(workspaceFile(QStringLiteral("otro.txt"))));
        // An empty list shows that the entry was dropped after being restored, not just applied.
        QCOMPARE(gitInWorkspace({"stash", "list"}), QString());
    }

    void pullWithoutWorkspace()
    {
        QDir(m_bed->workspacePath()).removeRecursively();
        ProgressLog log;
        const auto outcome = runTask(m_service->pullRepository(log.callback()));
        QCOMPARE(outcome.error, QStringLiteral("Exception: El repositorio no ha sido clonado aún"));
        // No "Verificando" line comes first, so the missing workspace is noticed before the status
        // step is announced.
        QCOMPARE(log.lines, QStringList({"❌ Error al actualizar: Exception: El repositorio no ha sido clonado aún",
                                         "💡 Si persiste, intenta clonar de nuevo el repositorio"}));
    }

    void pullWithServerGone()
    {
        m_bed->server().stop();
        ProgressLog log;
        const auto outcome = runTask(m_service->pullRepository(log.callback()));
        QVERIFY(outcome.failed());
        // Only the start is compared, since the rest of git's message depends on the address and
        // the network error.
        QVERIFY2(outcome.error.startsWith(QLatin1String("Exception: fatal: unable to access")), qPrintable(outcome.error));
        QCOMPARE(log.lines, QStringList({"Verificando estado del repositorio...", "Actualizando repositorio...",
                                         "❌ Error al actualizar: " + outcome.error,
                                         "💡 Si persiste, intenta clonar de nuevo el repositorio"}));
    }

    // The changes put aside before a pull that does not end stay in the stash.
    void pullTimeLimitLeavesChangesInTheStash()
    {
        TestSupport::writeFile(workspaceFile(QStringLiteral("README.md")), "cambio local\n");
        m_bed->server().setStalled(true);
        ProgressLog log;
        // The 500 ms limit applies to the pull and belongs to a second service on the same bed.
        // That service is a temporary that lives until the end of this statement, so the task has
        // to finish inside it.
        const auto outcome =
            runTask(m_bed->service(GitService::defaultCloneTimeLimit, 500ms)->pullRepository(log.callback()));
        QCOMPARE(outcome.error, QStringLiteral("Exception: Tiempo de espera agotado al actualizar"));
        QCOMPARE(log.lines, QStringList({"Verificando estado del repositorio...", "⚠️ Hay cambios locales, guardando en stash...",
                                         "Actualizando repositorio...",
                                         "❌ Error al actualizar: Exception: Tiempo de espera agotado al actualizar",
                                         "💡 Si persiste, intenta clonar de nuevo el repositorio"}));
        // git prints one line per stash entry, so one newline means exactly one entry: none would
        // give 0 and two would give 2.
        QCOMPARE(gitInWorkspace({"stash", "list"}).count(u'\n'), 1);
    }

    void pullWithRefusedTokenEndsWithoutPrompt()
    {
        // The clone in init has already succeeded with the earlier token. Replacing it here makes
        // the same service meet the refusal during the pull.
        QCoro::waitFor(m_bed->credentials().write(GitService::passwordKey(), QStringLiteral("glpat-incorrecto")));
        const auto outcome = runTask(m_service->pullRepository({}));
        QVERIFY2(outcome.error.contains(QLatin1String("Authentication failed")), qPrintable(outcome.error));
    }

    void currentBranchWithoutWorkspace()
    {
        QDir(m_bed->workspacePath()).removeRecursively();
        TestSupport::DiagnosticsCapture diagnostics;
        // The outer value shows that the task itself succeeded; the inner nullopt means no branch
        // was found. The failure is visible only as a diagnostic line.
        QCOMPARE(*runTask(m_service->getCurrentBranch()).value, std::nullopt);
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY(diagnostics.lines().first().startsWith(QLatin1String("Error obteniendo rama actual: ")));
    }

    // A workspace folder without its own repository never reaches one that holds the
    // application folder: nothing there is stashed, pulled or reported.
    void workspaceWithoutRepositoryStaysInside()
    {
        const QString outer = m_bed->applicationDir();
        // Without its own .git folder, git run here would search the parent folders and could
        // settle on the repository created next.
        QDir(m_bed->workspacePath() + QStringLiteral("/.git")).removeRecursively();
        // The distinctive branch name would show up in getCurrentBranch if the search got out of
        // the workspace.
        GitFixtures::git({"init", "-q", "-b", "proyecto-exterior"}, outer);
        TestSupport::writeFile(outer + QStringLiteral("/notas.txt"), "sin confirmar\n");
        GitFixtures::git({"add", "notas.txt"}, outer);

        TestSupport::DiagnosticsCapture diagnostics;
        QCOMPARE(*runTask(m_service->getCurrentBranch()).value, std::nullopt);
        ProgressLog log;
        QVERIFY(runTask(m_service->pullRepository(log.callback())).failed());
        QVERIFY(!log.lines.contains(QStringLiteral("⚠️ Hay cambios locales, guardando en stash...")));
        QVERIFY(runTask(m_service->checkoutBranch(QStringLiteral("develop"), {})).failed());
        QCOMPARE(GitFixtures::git({"stash", "list"}, outer), QString());
        // "A  notas.txt" is 12 characters long and means added to the index but not committed.
        // Porcelain output puts tracked entries before untracked ones, so cutting at 12 ignores
        // whatever else the folder holds.
        QCOMPARE(GitFixtures::git({"status", "--porcelain"}, outer).left(12), QStringLiteral("A  notas.txt"));
        // A remote in this configuration would mean that a pull or switch had written to the outer
        // repository.
        QVERIFY(!TestSupport::readFile(outer + QStringLiteral("/.git/config")).contains("remote"));
    }

    void switchToExistingBranch()
    {
        ProgressLog log;
        const auto outcome = runTask(m_service->checkoutBranch(QStringLiteral("develop"), log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error + u'\n' + log.lines.join(u'\n')));
        // With -B, git creates the local branch or resets it to origin/develop, so the command
        // works whether or not develop exists locally.
        QCOMPARE(log.lines, QStringList({"Cambiando a rama: develop", "", "🔄 Descargando rama desde el servidor...",
                                         "📝 Cambiando de rama...", "Ejecutando: git checkout -B develop origin/develop", "",
                                         "✓ Cambio de rama exitoso", "✓ Ahora estás en la rama: develop"}));
        QVERIFY(QFileInfo::exists(workspaceFile(QStringLiteral("develop.txt"))));
        // getBranch gives the name the service remembers and getCurrentBranch what the workspace
        // is on; a successful switch must move both.
        QCOMPARE(m_service->getBranch(), QStringLiteral("develop"));
        QCOMPARE(*runTask(m_service->getCurrentBranch()).value, std::optional<QString>(QStringLiteral("develop")));
    }

    void switchToMissingBranchKeepsTheRememberedOne()
    {
        ProgressLog log;
        const auto outcome = runTask(m_service->checkoutBranch(QStringLiteral("no-existe"), log.callback()));
        const QString error = QStringLiteral("Exception: No se pudo cambiar a la rama no-existe. Verifica que la rama "
                                             "existe en el repositorio remoto.");
        QCOMPARE(outcome.error, error);
        // The download step succeeds even though the branch is missing, so the failure has to come
        // from the checkout.
        QVERIFY(!log.lines.join(u'\n').contains(QLatin1String("Error descargando ramas")));
        // value() returns an empty string past the end, so a log that is too short fails the
        // comparison instead of stopping the program.
        QCOMPARE(log.lines.value(4), QStringLiteral("Ejecutando: git checkout -B no-existe origin/no-existe"));
        QVERIFY2(log.lines.value(5).startsWith(QStringLiteral("❌ Error en checkout: fatal: ")), qPrintable(log.lines.value(5)));
        QCOMPARE(log.lines.mid(6), switchFailureLines(error));
        // The remembered name changes only when the switch succeeds.
        QCOMPARE(m_service->getBranch(), mainBranch);
        QCOMPARE(*runTask(m_service->getCurrentBranch()).value, std::optional<QString>(mainBranch));
    }

    // A branch fetched earlier can still be checked out with the server gone.
    void switchWithServerGoneUsesFetchedBranches()
    {
        // Moves off the main branch while the server still answers, so that the later switch back
        // is a real change.
        QVERIFY(!runTask(m_service->checkoutBranch(QStringLiteral("develop"), {})).failed());
        m_bed->server().stop();
        ProgressLog log;
        const auto outcome = runTask(m_service->checkoutBranch(mainBranch, log.callback()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        // The warning takes index 3, right after the download line, and the switch goes on with
        // the branches already fetched.
        QVERIFY2(log.lines.value(3).startsWith(QStringLiteral("⚠️  Error descargando ramas: ")), qPrintable(log.lines.value(3)));
        QCOMPARE(log.lines.last(), QStringLiteral("✓ Ahora estás en la rama: ") + mainBranch);
        QCOMPARE(m_service->getBranch(), mainBranch);
    }

    void switchToHostileBranchRunsNothing()
    {
        const QString branch = GitFixtures::hostileBranchName();
        ProgressLog log;
        const auto outcome = runTask(m_service->checkoutBranch(branch, log.callback()));
        // git accepts this name, so the switch must succeed with the name passed through
        // literally.
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QVERIFY(log.lines.contains(QStringLiteral("Ejecutando: git checkout -B %1 origin/%1").arg(branch)));
        QCOMPARE(*runTask(m_service->getCurrentBranch()).value, std::optional<QString>(branch));
        // Both the workspace and the application folder are checked, as a command run from the
        // name could have left its file in either.
        QVERIFY(!QFileInfo::exists(workspaceFile(QStringLiteral("pwned"))));
        QVERIFY(!QFileInfo::exists(m_bed->applicationDir() + QStringLiteral("/pwned")));
    }

    // The column name must match the variable in QFETCH. The rows cover names git would read as
    // options, a name with a space, a shorthand git expands to the previously checked out branch,
    // and the ".." of range syntax.
    void switchRefusesNamesGitRefuses_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::newRow("option") << "-b";
        QTest::newRow("option with value") << "--orphan=x";
        QTest::newRow("blank") << "mi rama";
        QTest::newRow("previous-branch shorthand") << "@{-1}";
        QTest::newRow("double dot") << "a..b";
    }

    void switchRefusesNamesGitRefuses()
    {
        QFETCH(QString, branch);
        ProgressLog log;
        const auto outcome = runTask(m_service->checkoutBranch(branch, log.callback()));
        const QString error = QStringLiteral("Exception: El nombre de rama no es válido: ") + branch;
        QCOMPARE(outcome.error, error);
        // The log holds nothing but the five failure lines, without "Cambiando a rama", so the
        // name is refused before any switching step is announced.
        QCOMPARE(log.lines, switchFailureLines(error));
        QCOMPARE(m_service->getBranch(), mainBranch);
        QCOMPARE(*runTask(m_service->getCurrentBranch()).value, std::optional<QString>(mainBranch));
    }
};

// Provides a main with a QCoreApplication, which gives the tasks an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestGitUpdate)
#include "tst_git_update.moc"
