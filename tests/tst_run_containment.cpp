// labels: integration
// A script runs with the user's rights and the team's repository can change it: nothing it does
// may make the program write outside its run, leave processes behind, lose a run's evidence or
// show a secret. Every test here drives the real command line as a child process, with real
// scripts, links, signals and git.
#include "cli_process.h"
#include "git_fixtures.h"
#include "git_http_server.h"
#include "private_keyring.h"
#include "test_support.h"
#include "workspace_fixture.h"

#include "models/config_model.h"
#include "platform/keychain_credential_store.h"
#include "services/git_service.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const QString gitUser = QStringLiteral("qa.tester");
const QString gitToken = QStringLiteral("glpat-Contencion-1a2b3c");
const QString program = QStringLiteral(SENDALUZ_BOT_PATH);

CliResult runCli(const QStringList &arguments, const QByteArray &input = QByteArray(""),
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    CliProcess child(program, arguments, environment);
    return child.finish(input);
}

// A text as a JavaScript string literal.
QByteArray jsString(const QString &text)
{
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// The fields of the summary line of a script: ID, SCRIPT, ESTADO, DURACIÓN, CAPTURAS, EVIDENCIAS.
QStringList summaryOf(const CliResult &result, const QString &script)
{
    for (const QString &line : result.outLines()) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() == 6 && fields.at(1) == script)
            return fields;
    }
    return {};
}

QJsonObject recordOf(const QString &evidenceFolder)
{
    return QJsonDocument::fromJson(readFile(evidenceFolder + u"/run.json"_qs)).object();
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// A compiled script with its source beside it, as the catalogue lists them.
void writeScript(const WorkspaceFixture &fixture, const QString &name, const QByteArray &javascript)
{
    fixture.writeScriptSource(name, "console.log('fuente');\n");
    fixture.writeCompiledScript(name, javascript);
}

} // namespace

class TestRunContainment : public QObject {
    Q_OBJECT

    bool keyringAvailable() const { return qgetenv(TestSupport::keyringSessionVariable) == "ok"; }

private Q_SLOTS:
    // What the script puts in the place of its record, or of its evidence folder, once the
    // program has written the record at the start.
    void recordIsNeverWrittenThroughWhatTheScriptPlants_data()
    {
        QTest::addColumn<QByteArray>("plant");
        QTest::addColumn<QString>("warning");
        QTest::newRow("run.json, a link to a file outside")
            << QByteArray("fs.rmSync(record); fs.symlinkSync(path.join(outside, 'ajeno.txt'), record);")
            << u"es un enlace simbólico"_qs;
        QTest::newRow("run.json, a link to a missing file outside")
            << QByteArray("fs.rmSync(record); fs.symlinkSync(path.join(outside, 'nuevo.txt'), record);")
            << u"es un enlace simbólico"_qs;
        QTest::newRow("run.json, a folder")
            << QByteArray("fs.rmSync(record); fs.mkdirSync(record);") << u"es una carpeta, no un archivo"_qs;
        QTest::newRow("the evidence folder, a link to a folder outside")
            << QByteArray("fs.renameSync(evidence, evidence + '-movida'); fs.symlinkSync(outside, evidence);")
            << u"es un enlace simbólico"_qs;
    }

    void recordIsNeverWrittenThroughWhatTheScriptPlants()
    {
        QFETCH(QByteArray, plant);
        QFETCH(QString, warning);
        WorkspaceFixture fixture;
        const QTemporaryDir outside;
        writeFile(outside.filePath(u"ajeno.txt"_qs), "ajeno");
        const QMap<QString, QByteArray> outsideBefore = TestSupport::treeBelow(outside.path());
        fixture.writeCompiledScript(u"boletoSencillo"_qs,
                                    "const fs = require('fs'), path = require('path');\n"
                                    "const outside = " + jsString(outside.path()) + ";\n"
                                    "const evidence = process.env.EVIDENCE_PATH;\n"
                                    "const record = path.join(evidence, 'run.json');\n"
                                    "console.log('inicio');\n"
                                    "const wait = setInterval(() => {\n"
                                    "  if (!fs.existsSync(record)) return;\n"
                                    "  clearInterval(wait);\n"
                                    "  " + plant + "\n"
                                    "  console.log('plantado');\n"
                                    "}, 20);\n");

        const CliResult result = runCli({u"run"_qs, u"boletoSencillo"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.out.contains(u"] plantado"_qs), qPrintable(result.describe()));
        QCOMPARE(summaryOf(result, u"boletoSencillo"_qs).value(2), u"completed"_qs);
        // Nothing outside changed, and the run said why its record is missing.
        QCOMPARE(TestSupport::treeBelow(outside.path()), outsideBefore);
        QVERIFY2(result.err.contains(u"⚠️ No se pudo guardar el registro de la ejecución (run.json): "_qs)
                     && result.err.contains(warning),
                 qPrintable(result.describe()));
    }

    // `report FOLDER` writes informe.html in the folder, never through a link found there.
    void reportIsNeverWrittenThroughALink()
    {
        WorkspaceFixture fixture;
        const QTemporaryDir outside;
        const QString target = outside.filePath(u"ajeno.html"_qs);
        writeFile(target, "ajeno");
        const QString folder = fixture.layout().workspacePath() + u"/evidencias/boletosencillo_2024-03-07_14-05-09_a1b2c3d4"_qs;
        writeFile(folder + u"/1.png"_qs, "png");
        MAKE_LINK_OR_SKIP(target, folder + u"/informe.html"_qs);

        const CliResult result = runCli({u"report"_qs, folder, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY2(result.err.contains(u"❌ No se pudo escribir el informe: '"_qs + folder + u"/informe.html' es un enlace simbólico"_qs),
                 qPrintable(result.describe()));
        QCOMPARE(readFile(target), QByteArray("ajeno"));
        QVERIFY(isLink(folder + u"/informe.html"_qs));
    }

    // However a run ends, nothing it started is left running: not a child started detached, as
    // browsers are, nor a grandchild that a double fork left without a parent in a session of its
    // own. The run's configuration copy is its owner's alone while it lives and gone afterwards,
    // and a signal ends the command line the way Ctrl+C does.
    void nothingOfARunOutlivesIt_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the script passes") << u"exit 0"_qs << 0 << u"completed"_qs << 0;
        QTest::newRow("the script fails") << u"exit 1"_qs << 0 << u"failed (código: 1)"_qs << 1;
        QTest::newRow("Ctrl+C") << u"wait"_qs << SIGINT << u"cancelled"_qs << 1;
        QTest::newRow("SIGTERM") << u"wait"_qs << SIGTERM << u"cancelled"_qs << 1;
        QTest::newRow("the terminal closes: SIGHUP") << u"wait"_qs << SIGHUP << u"cancelled"_qs << 1;
        QTest::newRow("SIGQUIT") << u"wait"_qs << SIGQUIT << u"cancelled"_qs << 1;
    }

    void nothingOfARunOutlivesIt()
    {
        QFETCH(QString, ending);
        QFETCH(int, signalNumber);
        QFETCH(QString, status);
        QFETCH(int, exitCode);
        WorkspaceFixture fixture;
        const QString pidFile = fixture.applicationDir() + u"/pids.txt"_qs;
        const TestSupport::PidFileKiller cleanup(pidFile);
        const QByteArray end = ending == u"exit 0"_qs ? "process.exit(0);"
            : ending == u"exit 1"_qs                  ? "process.exit(1);"
                                                      : "setInterval(() => {}, 1000);";
        fixture.writeCompiledScript(
            u"boletoSencillo"_qs,
            "const { spawn } = require('child_process'), fs = require('fs');\n"
            "const pidFile = " + jsString(pidFile) + ";\n"
            "const note = pid => fs.appendFileSync(pidFile, pid + '\\n');\n"
            "console.log('modo=' + (fs.statSync(process.env.CONFIG_PATH).mode & 0o777).toString(8));\n"
            "note(process.pid);\n"
            "const browser = spawn('sleep', ['600'], { detached: true, stdio: 'ignore' });\n"
            "note(browser.pid);\n"
            "browser.unref();\n"
            "const shell = spawn('setsid', ['sh', '-c', 'sleep 600 & echo $!'], { stdio: ['ignore', 'pipe', 'ignore'] });\n"
            "let printed = '';\n"
            "shell.stdout.on('data', (data) => { printed += data; });\n"
            "shell.on('exit', () => {\n"
            "  note(printed.trim());\n"
            "  console.log('arbol listo');\n"
            "  " + end + "\n"
            "});\n");
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        CliProcess child(program, {u"run"_qs, u"boletoSencillo"_qs, u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()});
        if (signalNumber != 0) {
            QTRY_VERIFY(child.outSoFar().contains(u"] arbol listo"_qs));
            ::kill(pid_t(child.processId()), signalNumber);
        }
        const CliResult result = child.finish();

        QVERIFY2(result.exitCode == exitCode, qPrintable(result.describe()));
        QVERIFY2(result.out.contains(u"] modo=600"_qs), qPrintable(result.describe()));
        const QStringList summary = summaryOf(result, u"boletoSencillo"_qs);
        QCOMPARE(summary.value(2), status);
        if (signalNumber != 0)
            QVERIFY2(result.err.contains(u"Interrupción recibida"_qs), qPrintable(result.describe()));
        const QList<qint64> pids = TestSupport::pidsInFile(pidFile);
        QCOMPARE(pids.size(), 3);
        for (const qint64 pid : pids)
            QVERIFY2(!TestSupport::isProcessAlive(pid), qPrintable(u"process %1 outlived its run"_qs.arg(pid)));
        // The run's record and report say how it ended; its configuration copy has gone.
        QCOMPARE(recordOf(summary.value(5)).value(u"status"_qs).toString(), status.section(u' ', 0, 0));
        QVERIFY(QFileInfo::exists(junit));
        QVERIFY(QDir(fixture.layout().tempConfigsDir()).isEmpty());
    }

    // A FIFO given as the configuration would hang the program for good, deaf to Ctrl+C.
    void aConfigurationThatIsNotAFileIsRefused()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('no debe ejecutarse');\n");
        const QString fifo = fixture.applicationDir() + u"/config.fifo"_qs;
        MAKE_FIFO_OR_SKIP(fifo);
        const CliResult result = runCli({u"run"_qs, u"boletoSencillo"_qs, u"--config"_qs, fifo, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY2(result.err.contains(u"Error leyendo la configuración "_qs + fifo + u": No se pudo leer el archivo '"_qs + fifo
                                     + u"': no es un archivo normal"_qs),
                 qPrintable(result.describe()));
        QVERIFY(!result.out.contains(u"no debe ejecutarse"_qs));
    }

    // `history clean` never deletes the folder of a run that is going on, however old its name
    // looks (a script whose name carries a date gives one); once the run is over, it may go.
    void theFolderOfALiveRunIsNeverCleanedAway()
    {
        WorkspaceFixture fixture;
        const QString script = u"boleto_2020-01-01_00-00-00"_qs;
        writeScript(fixture, script,
                    "require('fs').writeFileSync(process.env.EVIDENCE_PATH + '/paso.png', 'png');\n"
                    "console.log('listo');\n"
                    "setInterval(() => {}, 1000);\n");
        const QStringList appDir{u"--app-dir"_qs, fixture.applicationDir()};
        CliProcess run(program, QStringList{u"run"_qs, script} + appDir);
        QTRY_VERIFY(run.outSoFar().contains(u"] listo"_qs));
        const QString root = fixture.layout().workspacePath() + u"/evidencias"_qs;
        const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        const QString folder = root + u'/' + folders.first();

        CliResult clean = runCli(QStringList{u"history"_qs, u"clean"_qs, u"--older-than"_qs, u"5"_qs, u"--yes"_qs} + appDir);
        QVERIFY2(clean.exitCode == 0, qPrintable(clean.describe()));
        QVERIFY2(clean.err.contains(u"⚠️ Se conserva la carpeta de una ejecución en curso: "_qs + folder), qPrintable(clean.describe()));
        QVERIFY(QFileInfo::exists(folder + u"/paso.png"_qs));

        ::kill(pid_t(run.processId()), SIGINT);
        QVERIFY2(run.finish().exitCode == 1, "the run did not end on Ctrl+C");
        clean = runCli(QStringList{u"history"_qs, u"clean"_qs, u"--older-than"_qs, u"5"_qs, u"--yes"_qs} + appDir);
        QVERIFY2(clean.exitCode == 0 && clean.out.contains(u"1 carpetas eliminadas"_qs), qPrintable(clean.describe()));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The card, its CVV, the login's password and credentials inside the web address are shown
    // and recorded masked.
    void secretsAreShownAndRecordedMasked()
    {
        WorkspaceFixture fixture;
        ConfigModel config = ConfigModel::defaultConfig();
        config.url = u"https://qa.usuario:glpat-url-secreto@tienda.example/compra?x=1"_qs;
        config.payment.cardNumber = u"4111 2222 3333 4444"_qs;
        config.payment.cvv = u"9731"_qs;
        config.login = LoginConfig{true, u"qa@example.com"_qs, u"Clave-Secreta-77"_qs};
        fixture.writeFile(u"config.json"_qs, config.toFileText());
        const QStringList secrets{u"qa.usuario"_qs, u"glpat-url-secreto"_qs, u"2222"_qs, u"3333"_qs, u"9731"_qs, u"Clave-Secreta-77"_qs};

        const CliResult shown = runCli({u"config"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.describe()));
        for (const QString &secret : secrets)
            QVERIFY2(!shown.out.contains(secret), qPrintable(secret + u"\n"_qs + shown.out));
        QVERIFY(shown.out.contains(u"\"https://********:********@tienda.example/compra?x=1\""_qs));
        QVERIFY(shown.out.contains(u"**** **** **** 4444"_qs));

        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('compra');\n");
        const CliResult run = runCli({u"run"_qs, u"boletoSencillo"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QString evidence = summaryOf(run, u"boletoSencillo"_qs).value(5);
        QCOMPARE(recordOf(evidence).value(u"configuration"_qs).toObject().value(u"url"_qs).toString(),
                 u"https://********:********@tienda.example/compra?x=1"_qs);
        QVERIFY(runCli({u"report"_qs, evidence, u"--app-dir"_qs, fixture.applicationDir()}).exitCode == 0);
        for (const QString &file : {evidence + u"/run.json"_qs, evidence + u"/informe.html"_qs, evidence + u"/console.log"_qs}) {
            for (const QString &secret : secrets)
                QVERIFY2(!readFile(file).contains(secret.toUtf8()), qPrintable(file + u": "_qs + secret));
        }
    }

    // A script whose compiled file or source is a link is neither listed nor run.
    void linkedScriptsAreNeitherListedNorRun()
    {
        WorkspaceFixture fixture;
        const QTemporaryDir outside;
        const QString ran = outside.filePath(u"ejecutado.txt"_qs);
        writeFile(outside.filePath(u"fuera.js"_qs), "require('fs').writeFileSync(" + jsString(ran) + ", 'x');\n");
        fixture.writeScriptSource(u"boletoFuera"_qs, "console.log('fuente');\n");
        MAKE_LINK_OR_SKIP(outside.filePath(u"fuera.js"_qs), fixture.scriptsDir() + u"/boletoFuera.js"_qs);
        writeFile(outside.filePath(u"fuera.ts"_qs), "console.log('fuente');\n");
        MAKE_LINK_OR_SKIP(outside.filePath(u"fuera.ts"_qs), fixture.scriptsDir() + u"/boletoEnlazado.ts"_qs);

        const CliResult listed = runCli({u"scripts"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(listed.exitCode == 0, qPrintable(listed.describe()));
        QCOMPARE(listed.outLines().size(), 3); // the fixture's three real scripts
        QVERIFY(!listed.out.contains(u"boletoFuera"_qs) && !listed.out.contains(u"boletoEnlazado"_qs));

        const CliResult run = runCli({u"run"_qs, u"boletoFuera"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(run.exitCode == 1 && run.err.contains(u"Script no encontrado: boletoFuera"_qs), qPrintable(run.describe()));
        QVERIFY(!QFileInfo::exists(ran));
    }

    // A name with a tab or a line break keeps its row whole: it is escaped.
    void namesWithControlCharactersKeepTheirRows()
    {
        WorkspaceFixture fixture;
        fixture.writeScriptSource(u"boletoCon\nSalto"_qs, "console.log('x');\n");
        fixture.writeScriptSource(u"boletoCon\tTab"_qs, "console.log('x');\n");
        const CliResult scripts = runCli({u"scripts"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(scripts.exitCode == 0, qPrintable(scripts.describe()));
        QCOMPARE(scripts.outLines().size(), 5);
        for (const QString &line : scripts.outLines())
            QCOMPARE(line.count(u'\t'), 2);
        QVERIFY(scripts.outLines().contains(u"boletoCon\\nSalto\tboletoCon\\nSalto.ts\tBoleto Con\\n Salto"_qs));
        QVERIFY(scripts.outLines().contains(u"boletoCon\\tTab\tboletoCon\\tTab.ts\tBoleto Con\\t Tab"_qs));

        const QString root = fixture.layout().workspacePath() + u"/evidencias/"_qs;
        writeFile(root + u"boletoraro_2024-03-07_14-05-09_a1b2c3d4\nfalso\t1"_qs + u"/1.png"_qs, "png");
        const CliResult history = runCli({u"history"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(history.exitCode == 0, qPrintable(history.describe()));
        QCOMPARE(history.outLines().size(), 1);
        const QStringList fields = history.outLines().first().split(u'\t');
        QCOMPARE(fields.size(), 8); // the last one, the profile, is "-": the folder has no record
        QCOMPARE(fields.at(4), root + u"boletoraro_2024-03-07_14-05-09_a1b2c3d4\\nfalso\\t1"_qs);
        QCOMPARE(fields.last(), u"-"_qs);
    }

    // A crash between the two renames of a clone's replacement leaves the workspace aside and a
    // journal of the moves made; the next start puts the old workspace back whole, and says so.
    void aReplacementCutShortIsUndoneAtTheNextStart()
    {
        const QTemporaryDir applicationDir;
        const QString workspace = applicationDir.filePath(u"workspace"_qs);
        const QString staging = applicationDir.filePath(u".workspace-clone-Ab12Cd"_qs);
        const QString aside = staging + u"-anterior"_qs;
        // The old workspace aside, its config.json already moved into the new clone.
        writeFile(aside + u"/evidencias/boletosencillo_2024-03-07_14-05-09_a1b2c3d4/1.png"_qs, "png");
        writeFile(aside + u"/ScriptCompra/boletoSencillo.ts"_qs, "console.log('viejo');\n");
        writeFile(staging + u"/config.json"_qs, ConfigModel::defaultConfig().toFileText());
        writeFile(staging + u"/ScriptCompra/boletoSencillo.ts"_qs, "console.log('nuevo');\n");
        const QByteArray journal = QJsonDocument(QJsonArray{workspace, aside}).toJson(QJsonDocument::Compact) + '\n'
            + QJsonDocument(QJsonArray{aside + u"/config.json"_qs, staging + u"/config.json"_qs}).toJson(QJsonDocument::Compact)
            + '\n';
        writeFile(staging + u".moves"_qs, journal);

        const CliResult result = runCli({u"config"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY2(result.err.contains(u"se devolvió el workspace anterior a su sitio, '"_qs + workspace + u"'"_qs),
                 qPrintable(result.describe()));
        QCOMPARE(readFile(workspace + u"/config.json"_qs), ConfigModel::defaultConfig().toFileText());
        QVERIFY(QFileInfo::exists(workspace + u"/evidencias/boletosencillo_2024-03-07_14-05-09_a1b2c3d4/1.png"_qs));
        QCOMPARE(readFile(workspace + u"/ScriptCompra/boletoSencillo.ts"_qs), QByteArray("console.log('viejo');\n"));
        QVERIFY(!QFileInfo::exists(aside));
        QVERIFY(!QFileInfo::exists(staging + u".moves"_qs));
    }

    // An interrupted clone ends git with everything it started and takes its temporary folder
    // along; the next clone removes what older interrupted clones left, but never a folder that
    // holds a workspace put aside.
    void anInterruptedCloneLeavesNothingBehind()
    {
        if (!keyringAvailable())
            QSKIP(qPrintable(u"sin Secret Service: "_qs + QString::fromUtf8(qgetenv(TestSupport::keyringSessionVariable))));
        const QTemporaryDir serverRoot;
        GitFixtures::createServerRepository(serverRoot.path());
        GitHttpServer server(serverRoot.path(), gitUser, gitToken);
        QVERIFY(server.start());
        const QString url = server.url(QLatin1String(GitFixtures::repositoryPath));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_REPOSITORY_URL"_qs, url);
        const QTemporaryDir applicationDir;
        const QStringList appDir = {u"--app-dir"_qs, applicationDir.path()};
        CliResult result = runCli(QStringList{u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser} + appDir,
                                  gitToken.toUtf8() + "\n", environment);
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // The private keyring lives as long as this program: the next test starts without them.
        const auto forgetCredentials = qScopeGuard([] {
            KeychainCredentialStore store;
            for (const QString &key : {GitService::usernameKey(), GitService::passwordKey()})
                TestSupport::runTask(store.remove(key));
        });

        writeFile(applicationDir.filePath(u"workspace/evidencias/boletosencillo_2024-03-07_14-05-09_a1b2c3d4/1.png"_qs), "png");
        writeFile(applicationDir.filePath(u".workspace-clone-Old001/ScriptCompra/x.ts"_qs), "viejo");
        writeFile(applicationDir.filePath(u".workspace-clone-Kept01/README"_qs), "a medias");
        writeFile(applicationDir.filePath(u".workspace-clone-Kept01-anterior/evidencias/e/1.png"_qs), "png");
        const QMap<QString, QByteArray> workspaceBefore = TestSupport::treeBelow(applicationDir.filePath(u"workspace"_qs));

        server.setStalled(true);
        CliProcess clone(program, QStringList{u"clone"_qs} + appDir, environment);
        const auto gitIsRunning = [&url] {
            const QList<QByteArray> lines = machineCommandLines();
            return std::any_of(lines.begin(), lines.end(), [&url](const QByteArray &line) { return line.contains(url.toUtf8()); });
        };
        QTRY_VERIFY(gitIsRunning());
        ::kill(pid_t(clone.processId()), SIGINT);
        result = clone.finish();
        server.setStalled(false);

        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY2(result.err.contains(u"⚠️ Interrupción recibida"_qs), qPrintable(result.describe()));
        QVERIFY2(result.out.contains(u"🗑️ Eliminada la carpeta temporal de un clon interrumpido: .workspace-clone-Old001"_qs),
                 qPrintable(result.describe()));
        QVERIFY2(!gitIsRunning(), "git outlived the interrupted clone");
        const QStringList entries = QDir(applicationDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(entries.filter(u".workspace-clone"_qs),
                 (QStringList{u".workspace-clone-Kept01"_qs, u".workspace-clone-Kept01-anterior"_qs}));
        QCOMPARE(TestSupport::treeBelow(applicationDir.filePath(u"workspace"_qs)), workspaceBefore);
    }
};

int main(int argc, char **argv)
{
    return TestSupport::runTestsWithPrivateKeyring<TestRunContainment>(argc, argv);
}

#include "tst_run_containment.moc"
