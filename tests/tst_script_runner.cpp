// labels: integration
#include "script_run_recorder.h"
#include "services/script_executor_service.h"
#include "test_support.h"
#include "workspace_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>
#ifndef Q_OS_WIN
#include <signal.h>
#endif

using namespace std::chrono_literals;

namespace {

// Console lines are compared as whole strings, so the length matters: the rule is exactly 51
// copies of U+2550 (═), and one more or fewer in the service's output fails the tests that use it.
const QString rule = QString(51, QChar(0x2550));
// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so a
// larger value only slows down runs that fail.
constexpr int runTimeoutMs = TestSupport::eventTimeoutMs;

// The four lines that close a run whose script process ended or was stopped: an empty line, the
// rule, the verdict and the rule again. Runs that could not start, hit the time limit or were
// stopped while compiling end without this block, so their tests compare other last lines.
QStringList endBlock(const QString &verdict)
{
    return {QString(), rule, verdict, rule};
}

// A script that says it is ready and then runs until it is stopped.
const QByteArray waitingScript = "console.log('listo');\nsetInterval(() => {}, 1000);\n";

// Script lines that end the script once the test creates the file `terminar` next to the run's
// configuration copy, so that a test decides when a script ends instead of a timer in it.
const QByteArray exitWhenReleased =
    "const releaseFile = require('path').join(require('path').dirname(process.env.CONFIG_PATH), 'terminar');\n"
    "setInterval(() => { if (require('fs').existsSync(releaseFile)) process.exit(0); }, 20);\n";

// Ends every script of the workspace that waits with `exitWhenReleased`, since they all look for
// the same file in the folder of their configuration copies. Call it only once the test has seen
// what it needs from the running scripts; they poll every 20 ms and exit with code 0 soon after.
void releaseScripts(const WorkspaceFixture &workspace)
{
    // The id "x" belongs to no run. It only serves to build a path whose folder is then taken, and
    // the file name is dropped.
    const QDir configs = QFileInfo(workspace.layout().tempConfigPath(QStringLiteral("x"))).dir();
    // Empty content is enough, because the scripts check only that the file exists.
    TestSupport::writeFile(configs.filePath(QStringLiteral("terminar")), "");
}

} // namespace

// Runs real Node.js scripts through the run services and checks the console lines, the outcome and
// the files they leave. A test prepares a workspace, writes the script into it, creates the
// services, and then creates a recorder, which sets the run going and collects its lines,
// screenshots and finished signals. The workspace is declared before the services and the services
// before the recorder, so C++ destroys them in reverse and the folder outlives the run that uses
// it.
class TestScriptRunner : public QObject {
    Q_OBJECT

private:
    static void waitUntilFinished(const ScriptRunRecorder &run)
    {
        // QTRY keeps processing events between its checks. The run reports through the event loop,
        // so a plain blocking wait here would never see it finish.
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), runTimeoutMs);
    }

    // Checks shared by the failures that come before the script runs: the raised error is also the
    // error text shown to the user, the console ends with an empty line and the fatal line instead
    // of an end block, and the finished signal came once. Call it after `waitUntilFinished`,
    // because it reads the outcome.
    static void verifyCouldNotStart(const ScriptRunRecorder &run)
    {
        QCOMPARE(int(run.outcome->kind), int(RunOutcome::Kind::couldNotStart));
        QCOMPARE(run.outcome->errorText(), run.outcome->error);
        QCOMPARE(run.lines.mid(run.lines.size() - 2),
                 QStringList({QString(), QStringLiteral("❌ Error fatal: ") + run.outcome->error}));
        QCOMPARE(run.finishedSignals, 1);
    }

    // A success has exit code 0 and an empty error text. It reads the outcome, so the run must
    // have finished.
    static void verifySucceeded(const ScriptRunRecorder &run)
    {
        QCOMPARE(int(run.outcome->kind), int(RunOutcome::Kind::succeeded));
        QCOMPARE(run.outcome->exitCode, 0);
        QVERIFY(run.outcome->errorText().isEmpty());
    }

private Q_SLOTS:
    // The script prints what it was given, so the console proves the environment as well as the
    // layout. The configuration copy must carry the execution id as the passenger name, which is
    // why the script's first line is expected to be "config a1b2c3d4".
    void successfulRunWritesTheWholeConsole()
    {
        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(QStringLiteral("boletoEco"),
                                      "const fs = require('fs');\n"
                                      "console.log('config ' + JSON.parse(fs.readFileSync(process.env.CONFIG_PATH, 'utf8')).passenger.name);\n"
                                      "console.log('evidence ' + process.env.EVIDENCE_PATH);\n"
                                      "console.log('cwd ' + process.cwd());\n"
                                      "console.log('script ' + process.argv[1]);\n");
        RunServicesFixture services(workspace);
        const QString evidencePath = workspace.evidencePath(QStringLiteral("a1b2c3d4"));
        ScriptRunRecorder run(services, QStringLiteral("a1b2c3d4"), QStringLiteral("boletoEco"), evidencePath);
        waitUntilFinished(run);

        // The whole console is compared, not a part of it, so any added, dropped or moved line
        // fails here first. The working directory is expected in canonical form because Node
        // reports the real folder, with symbolic links in the path resolved.
        const QStringList expected = QStringList{
            QStringLiteral("🔍 Validando entorno de ejecución..."),
            QStringLiteral("✓ Validación completada"),
            QString(),
            QStringLiteral("📁 Carpeta de evidencias creada: ") + evidencePath,
            rule,
            QStringLiteral("Ejecutando: Boleto Eco"),
            QStringLiteral("ID de ejecución: a1b2c3d4"),
            QStringLiteral("Evidencias: ") + evidencePath,
            rule,
            QString(),
            QString(),
            QStringLiteral("🔍 ") + rule,
            QStringLiteral("🔍 DEBUG - Variables de entorno configuradas:"),
            QStringLiteral("🔍 ") + rule,
            QStringLiteral("🔍 EVIDENCE_PATH = \"%1\"").arg(evidencePath),
            QStringLiteral("🔍 CONFIG_PATH = \"%1\"").arg(workspace.layout().tempConfigPath(QStringLiteral("a1b2c3d4"))),
            QStringLiteral("🔍 ") + rule,
            QString(),
            QStringLiteral("config a1b2c3d4"),
            QStringLiteral("evidence ") + evidencePath,
            QStringLiteral("cwd ") + QDir::toNativeSeparators(QDir(workspace.scriptsDir()).canonicalPath()),
            QStringLiteral("script ") + services.scripts().getScriptPath(QStringLiteral("boletoEco")),
        } + endBlock(QStringLiteral("✓ Ejecución completada exitosamente"));
        QCOMPARE(run.lines, expected);
        verifySucceeded(run);
        QVERIFY(QFileInfo(evidencePath).isDir());
        QCOMPARE(run.finishedSignals, 1);
    }

    // A workspace without its configuration and without one of the source scripts still runs
    // another script: both gaps are listed as warnings, after which validation completes and the
    // outcome is a plain success.
    void warningsAreShownAndTheRunGoesOn()
    {
        const WorkspaceFixture workspace;
        workspace.removeFile(QStringLiteral("config.json"));
        workspace.removeFile(QStringLiteral("ScriptCompra/boletoRedondo.ts"));
        workspace.writeCompiledScript(QStringLiteral("boletoPrueba"), "console.log('hola');\n");
        RunServicesFixture services(workspace);
        ScriptRunRecorder run(services, QStringLiteral("warn0001"), QStringLiteral("boletoPrueba"), workspace.evidencePath(QStringLiteral("warn0001")));
        waitUntilFinished(run);

        // Six lines cover validation up to the empty line after it. The order of the two warnings
        // is part of the check: first the script, then the configuration.
        QCOMPARE(run.lines.mid(0, 6),
                 QStringList({QStringLiteral("🔍 Validando entorno de ejecución..."), QStringLiteral("⚠️ Advertencias:"),
                              QStringLiteral("   • Script boletoRedondo.ts no encontrado"),
                              QStringLiteral("   • config.json no encontrado (se creará automáticamente)"),
                              QStringLiteral("✓ Validación completada"), QString()}));
        QCOMPARE(run.linesAfterEnvironmentBlock(),
                 QStringList{QStringLiteral("hola")} + endBlock(QStringLiteral("✓ Ejecución completada exitosamente")));
        verifySucceeded(run);
    }

    // Feeds the line splitter its awkward cases. "\r\n", "\n" and a lone "\r" each end one line,
    // so the first write gives uno, dos, tres and cuatro with no empty line between them, while
    // console.log('') does give one. The two bytes of ñ (0xC3 0xB1) are written 100 ms apart to
    // reach the reader separately, so the decoder must keep the first until the second comes.
    void outputIsSplitDecodedAndDeliveredInOrder()
    {
        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(
            QStringLiteral("boletoSalida"),
            "const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));\n"
            "(async () => {\n"
            "  process.stdout.write('uno\\r\\ndos\\ntres\\rcuatro\\n');\n"
            "  console.log('');\n"
            "  process.stdout.write(Buffer.from([0x73, 0x65, 0xc3]));\n" // "señor" cut inside the ñ
            "  await wait(100);\n"
            "  process.stdout.write(Buffer.from([0xb1, 0x6f, 0x72, 0x0a]));\n"
            "  process.stdout.write(Buffer.from([0x61, 0xff, 0x7a, 0x0a]));\n" // an invalid byte
            "  process.stderr.write('Hecho\\n');\n"
            "  for (let i = 0; i < 20000; i++) console.log('n' + i);\n"
            "  await wait(100);\n"
            "  process.stdout.write('fin');\n" // no terminator: delivered when the output ends
            "})();\n");
        RunServicesFixture services(workspace);
        ScriptRunRecorder run(services, QStringLiteral("out00001"), QStringLiteral("boletoSalida"), workspace.evidencePath(QStringLiteral("out00001")));
        waitUntilFinished(run);

        QStringList scriptLines = run.linesAfterEnvironmentBlock();
        // Standard error is a separate pipe, so where its line lands among the standard output
        // lines is not fixed. It is counted, then taken out, and the rest can be compared in
        // strict order.
        QCOMPARE(scriptLines.count(QStringLiteral("ERROR: Hecho")), 1);
        scriptLines.removeOne(QStringLiteral("ERROR: Hecho"));
        QStringList expected = {QStringLiteral("uno"), QStringLiteral("dos"), QStringLiteral("tres"),
                                QStringLiteral("cuatro"), QString(), QStringLiteral("señor"),
                                QStringLiteral("a\uFFFDz")};
        // 20000 lines in one burst are far more than one read is likely to hold, so lines cut
        // between reads, lost or swapped would show up here.
        for (int i = 0; i < 20000; ++i)
            expected.append(QStringLiteral("n%1").arg(i));
        expected.append(QStringLiteral("fin"));
        expected += endBlock(QStringLiteral("✓ Ejecución completada exitosamente"));
        QCOMPARE(scriptLines, expected);
        verifySucceeded(run);
    }

    // The end block is written as it always was; the outcome says whether the run passed.
    void scriptEndGivesOutcomeAndEndBlock_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("verdictLine");

        // QFETCH needs the exact type of the column, and "kind" is declared as int, so the enum
        // values are cast.
        const auto failed = int(RunOutcome::Kind::failed);
        QTest::newRow("exit 0") << QByteArray("process.exit(0);") << int(RunOutcome::Kind::succeeded) << 0 << QString()
                                << "✓ Ejecución completada exitosamente";
        // Setting `process.exitCode` lets Node end by itself, while the rows around it call
        // `process.exit`; both ways must give the same kind of result.
        QTest::newRow("exit 1") << QByteArray("process.exitCode = 1;") << failed << 1
                                << "Ejecución terminó con errores (código: 1)"
                                << "❌ Ejecución terminó con errores (código: 1)";
        QTest::newRow("exit 3") << QByteArray("process.exit(3);") << failed << 3
                                << "Ejecución terminó con errores (código: 3)"
                                << "❌ Ejecución terminó con errores (código: 3)";
#ifndef Q_OS_WIN
        // A script ended by a signal has no exit code of its own, so the run reports the negated
        // signal number: SIGKILL is 9, which gives -9 in the outcome, in the error text and in the
        // verdict line.
        QTest::newRow("killed by a signal") << QByteArray("process.kill(process.pid, 'SIGKILL');") << failed << -SIGKILL
                                            << "Ejecución terminó con errores (código: -9)"
                                            << "❌ Ejecución terminó con errores (código: -9)";
#endif
    }

    // The error text and the verdict line carry the same message, but only the verdict has the ❌
    // mark. The script prints a line before it ends, which must come before the end block whatever
    // the ending.
    void scriptEndGivesOutcomeAndEndBlock()
    {
        QFETCH(QByteArray, ending);
        QFETCH(int, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, errorText);
        QFETCH(QString, verdictLine);

        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(QStringLiteral("boletoFin"), "console.log('adiós');\n" + ending + "\n");
        RunServicesFixture services(workspace);
        ScriptRunRecorder run(services, QStringLiteral("exit0003"), QStringLiteral("boletoFin"), workspace.evidencePath(QStringLiteral("exit0003")));
        waitUntilFinished(run);

        QCOMPARE(run.linesAfterEnvironmentBlock(), QStringList{QStringLiteral("adiós")} + endBlock(verdictLine));
        QCOMPARE(int(run.outcome->kind), kind);
        QCOMPARE(run.outcome->exitCode, exitCode);
        QCOMPARE(run.outcome->errorText(), errorText);
        QCOMPARE(run.finishedSignals, 1);
    }

    // Only the TypeScript source exists, so the run has to compile before it can start. The type
    // annotation in it is not valid JavaScript, so the expected output shows that the compiled
    // file ran.
    void missingCompiledScriptIsCompiledFirst()
    {
        // A failure rather than a skip: without the compiler this test could prove nothing, and a
        // skip would be easy to overlook.
        QVERIFY2(!WorkspaceFixture::typeScriptCompilerPath().isEmpty(),
                 "the TypeScript compiler of the test packages is missing: run scripts/install-deps");
        const WorkspaceFixture workspace;
        workspace.writeScriptSource(QStringLiteral("boletoNuevo"),
                                    "const mensaje: string = 'compilado';\nconsole.log(mensaje);\n");
        RunServicesFixture services(workspace);
        ScriptRunRecorder run(services, QStringLiteral("tsc00001"), QStringLiteral("boletoNuevo"), workspace.evidencePath(QStringLiteral("tsc00001")));
        // Creating the recorder must return while the run is still going. Compilation may not
        // block the caller.
        QVERIFY(!run.finished());
        waitUntilFinished(run);

        // Twelve lines reach from validation to the first rule of the run's header. The compile
        // step sits between validation and the evidence folder, so a failed compile leaves before
        // that folder is reported.
        QCOMPARE(run.lines.mid(0, 12),
                 QStringList({QStringLiteral("🔍 Validando entorno de ejecución..."),
                              QStringLiteral("✓ Validación completada"), QString(),
                              QStringLiteral("⚠️ Script .js no encontrado, compilando TypeScript..."), QString(),
                              QStringLiteral("Compilando archivos TypeScript..."), QString(), QString(),
                              QStringLiteral("✓ Compilación completada"), QString(),
                              QStringLiteral("📁 Carpeta de evidencias creada: ") + workspace.evidencePath("tsc00001"),
                              rule}));
        QCOMPARE(run.linesAfterEnvironmentBlock(),
                 QStringList{QStringLiteral("compilado")}
                     + endBlock(QStringLiteral("✓ Ejecución completada exitosamente")));
        QVERIFY(QFileInfo::exists(services.scripts().getScriptPath(QStringLiteral("boletoNuevo"))));
        verifySucceeded(run);
    }

    // A stop is accepted while the run compiles: the compiler's whole group is ended, the script
    // never starts, no half-written compiled script stays, and the run ends stopped. The compiler
    // here never ends by itself (it waits for input that never comes, as a prompt would).
    void stopWhileCompilingEndsTheCompiler()
    {
#ifdef Q_OS_WIN
        QSKIP("the hanging compiler that stands in is a POSIX shell script (a batch file cannot list its own "
              "process id); the Windows compile's end is the Job Object's, as in stopAndTimeLimitEndTheWholeTree");
#endif
        const WorkspaceFixture workspace;
        const QString pidFile = workspace.applicationDir() + QStringLiteral("/pids.txt");
        // A named local, so it lives until the test returns, also when a check ends the test
        // early. Declared before the services and the recorder, it is destroyed after them.
        const TestSupport::PidFileKiller cleanup(pidFile);
        workspace.writeScriptSource(QStringLiteral("boletoNuevo"), "console.log('no debería correr');\n");
        workspace.replaceCompilerLauncher(WorkspaceFixture::hangingCompiler(pidFile, QStringLiteral("boletoNuevo.js")));
        RunServicesFixture services(workspace);
        ScriptRunRecorder run(services, QStringLiteral("tsc00002"), QStringLiteral("boletoNuevo"),
                              workspace.evidencePath(QStringLiteral("tsc00002")));
        // The stop has to arrive while the compiler's processes are up. Two ids in the file show
        // that both have started; an earlier stop could pass without ending anything.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::pidsInFile(pidFile).size() == 2, runTimeoutMs);
        QVERIFY(!run.finished());
        QVERIFY(run.hasLine(QStringLiteral("Compilando archivos TypeScript...")));
        QVERIFY(run.run()->stop());
        QVERIFY(!run.run()->stop()); // accepted once
        waitUntilFinished(run);

        // Here a stopped run has no exit code, since the script never started, unlike a stop while
        // the script runs, where the code of the ended process is kept.
        QCOMPARE(int(run.outcome->kind), int(RunOutcome::Kind::stopped));
        QCOMPARE(run.outcome->exitCode, std::nullopt);
        // The last lines are still those of the compile step: no "Compilación completada", no end
        // block and no fatal error line.
        QCOMPARE(run.lines.mid(run.lines.size() - 2), QStringList({QStringLiteral("Compilando archivos TypeScript..."), QString()}));
        QVERIFY(!run.hasLine(QStringLiteral("Ejecutando: Boleto Nuevo")));
        QVERIFY(!QFileInfo::exists(services.scripts().getScriptPath(QStringLiteral("boletoNuevo"))));
        for (const qint64 pid : TestSupport::pidsInFile(pidFile))
            QVERIFY2(!TestSupport::isProcessAlive(pid), qPrintable(QStringLiteral("compiler process %1 outlived the stop").arg(pid)));
        QCOMPARE(run.finishedSignals, 1);
    }

    // Each row names a failure that the test body sets up, the lines expected before the fatal
    // ones, and how the error must begin. Only the beginning is compared, so the rest of a
    // system's message may vary. %NODE% and %SCRIPT% stand for paths that exist only once the
    // workspace has been made.
    void failedRunEndsCleanly_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("linesBeforeFatal"); // the lines just before "" and "❌ Error fatal: "
        QTest::addColumn<QString>("errorStart");

        QTest::newRow("workspace not ready")
            << "no runtime"
            << QStringList{QStringLiteral("🔍 Validando entorno de ejecución..."), QStringLiteral("❌ Validación fallida:"),
                           QStringLiteral("   • Node.js no encontrado en: %NODE%")}
            << "Exception: Workspace no está listo para ejecutar scripts";
        // This failure comes late: the environment block has already been written, so its closing
        // rule and the empty line after it come just before the fatal lines.
        QTest::newRow("runtime cannot start")
            << "runtime not executable" << QStringList{QStringLiteral("🔍 ") + rule, QString()}
            << "ProcessException: ";
        QTest::newRow("evidence folder cannot be made")
            << "evidence below a file"
            << QStringList{QStringLiteral("✓ Validación completada"), QString()} << "FileSystemException: ";
        QTest::newRow("compiler fails")
            << "type error" << QStringList{QStringLiteral("Compilando archivos TypeScript..."), QString()}
            << "ProcessException: el compilador terminó con código 2";
        QTest::newRow("compiler cannot start")
            << "no launcher" << QStringList{QStringLiteral("Compilando archivos TypeScript..."), QString()}
            << "ProcessException: ";
        // The compiler succeeds here but writes into another folder, so the run has to look for
        // the compiled file afterwards instead of relying on the compiler's exit code.
        QTest::newRow("compiled file still missing")
            << "compiled elsewhere" << QStringList{QStringLiteral("✓ Compilación completada"), QString()}
            << "Exception: No se pudo compilar el script. Verifica que el archivo .ts exists.";
        // Neither run (it would run what it points to) nor compiled over (the compiler would
        // write there).
        QTest::newRow("compiled file is a link")
            << "compiled link" << QStringList{QStringLiteral("✓ Validación completada"), QString()}
            << "Exception: '%SCRIPT%' es un enlace simbólico";
    }

    void failedRunEndsCleanly()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, linesBeforeFatal);
        QFETCH(QString, errorStart);

        const WorkspaceFixture workspace;
        const QString executionId = QStringLiteral("fail0001");
        QString scriptName = QStringLiteral("boletoListo");
        // The rows that fail without compiling start from a script that is ready to run, so the
        // one thing each branch spoils is the only cause of failure. Its output line is looked for
        // at the end to prove that it never ran.
        workspace.writeCompiledScript(scriptName, "console.log('no debería correr');\n");
        QString evidencePath = workspace.evidencePath(executionId);
        if (failure == QLatin1String("no runtime")) {
            workspace.removeFile(WorkspaceFixture::nodeRuntime());
        } else if (failure == QLatin1String("runtime not executable")) {
            // Removing the entry first makes the text land in a new file. If the entry were a
            // link, writing straight through it would change the file it points to.
            workspace.removeFile(WorkspaceFixture::nodeRuntime());
            workspace.writeFile(WorkspaceFixture::nodeRuntime(), "not a program");
        } else if (failure == QLatin1String("evidence below a file")) {
            // The configuration path is a regular file, so no folder can be created below it.
            evidencePath = workspace.layout().configPath() + QStringLiteral("/evidencias");
        } else if (failure == QLatin1String("compiled link")) {
            // The link's target lies outside the scripts folder and would print the forbidden line
            // if it were run. The compiled file is removed first because a link cannot be created
            // where a file already exists.
            const QString outside = workspace.applicationDir() + QStringLiteral("/fuera.js");
            TestSupport::writeFile(outside, "console.log('no debería correr');\n");
            workspace.removeFile(QStringLiteral("ScriptCompra/boletoListo.js"));
            MAKE_LINK_OR_SKIP(outside, workspace.layout().scriptCompiledPath(scriptName));
            errorStart.replace(QStringLiteral("%SCRIPT%"), workspace.layout().scriptCompiledPath(scriptName));
        } else {
            // The remaining rows switch to a script with only a source file, which forces the
            // compile step. In the type error row that source is correct and the error sits in
            // another script of the folder, so one broken source is enough to stop the run.
            scriptName = QStringLiteral("boletoSinCompilar");
            workspace.writeScriptSource(scriptName, "console.log('hola');\n");
            if (failure == QLatin1String("type error"))
                workspace.writeScriptSource(QStringLiteral("boletoRoto"), "const n: number = 'texto';\n");
            else if (failure == QLatin1String("no launcher"))
                QVERIFY(QFile::remove(workspace.layout().compilerLauncherPath()));
            else if (failure == QLatin1String("compiled elsewhere"))
                workspace.writeFile(QStringLiteral("ScriptCompra/tsconfig.json"),
                                    WorkspaceFixture::tsconfig(QStringLiteral("dist")));
        }
        // Does nothing for the rows without the placeholder, so it can run for all of them.
        linesBeforeFatal.replaceInStrings(QStringLiteral("%NODE%"), workspace.layout().nodeExecutablePath());

        RunServicesFixture services(workspace);
        ScriptRunRecorder run(services, executionId, scriptName, evidencePath);
        waitUntilFinished(run);

        verifyCouldNotStart(run);
        const QString raised = run.outcome->error;
        QVERIFY2(raised.startsWith(errorStart), qPrintable(raised));
        // Drops the empty line and the fatal line, which `verifyCouldNotStart` has already
        // checked.
        const QStringList beforeFatal = run.lines.mid(0, run.lines.size() - 2);
        QStringList tail = beforeFatal.mid(beforeFatal.size() - linesBeforeFatal.size());
        if (failure == QLatin1String("type error") || failure == QLatin1String("no launcher")) {
            // The compiler's failure is written once with its command and folder, never its output.
            QCOMPARE(beforeFatal.last(), QStringLiteral("❌ Error en compilación: ") + raised);
            QVERIFY(raised.contains(workspace.layout().compilerLauncherPath()));
            QVERIFY(raised.endsWith(QStringLiteral("Working directory: ") + workspace.scriptsDir()));
            QVERIFY(!raised.contains(QLatin1String("TS2322")));
            tail = beforeFatal.mid(beforeFatal.size() - 1 - linesBeforeFatal.size(), linesBeforeFatal.size());
        }
        QCOMPARE(tail, linesBeforeFatal);
        QVERIFY(!run.hasLine(QStringLiteral("no debería correr")));
    }

    // The exit code tells which signal ended the script: -15 for SIGTERM when it gives way at
    // once, -9 for SIGKILL when it ignores the first signal and is killed after the pause.
    void stopTerminatesThenKills_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("exitCode");
#ifndef Q_OS_WIN
        QTest::newRow("ends on terminate") << waitingScript << -SIGTERM;
        QTest::newRow("ignores terminate, killed after the pause")
            << QByteArray("process.on('SIGTERM', () => {});\n" + waitingScript) << -SIGKILL;
#else
        // These values are never read, since the test skips on Windows before it fetches them.
        QTest::newRow("no terminate on Windows") << waitingScript << 0;
#endif
    }

    void stopTerminatesThenKills()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no terminate signal: a stop ends the script's Job Object at once "
              "(stopAndTimeLimitEndTheWholeTree)");
#endif
        QFETCH(QByteArray, script);
        QFETCH(int, exitCode);

        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(QStringLiteral("boletoEspera"), script);
        RunServicesFixture services(workspace);
        const QString executionId = QStringLiteral("stop0001");
        ScriptRunRecorder run(services, executionId, QStringLiteral("boletoEspera"), workspace.evidencePath(executionId));
        // The script installs its SIGTERM handler before it prints "listo", so seeing the line
        // proves the handler is in place. A stop sent earlier could end the ignoring script with
        // SIGTERM and give -15 instead of -9.
        QTRY_VERIFY_WITH_TIMEOUT(run.hasLine(QStringLiteral("listo")), runTimeoutMs);

        QVERIFY(run.run()->stop());
        // The run goes on until its process group has gone.
        QVERIFY(!run.finished());
        waitUntilFinished(run);
        // The console shows the usual failure block with the negative code, while the outcome says
        // stopped and its error text stays empty: a stop the user asked for is not reported as an
        // error.
        QCOMPARE(run.lines.mid(run.lines.size() - 4),
                 endBlock(QStringLiteral("❌ Ejecución terminó con errores (código: %1)").arg(exitCode)));
        QCOMPARE(int(run.outcome->kind), int(RunOutcome::Kind::stopped));
        QCOMPARE(run.outcome->exitCode, exitCode);
        QVERIFY(run.outcome->errorText().isEmpty());
        // Once finished, the run may already be gone, which gives a null pointer; if it is still
        // there, it must refuse another stop.
        QVERIFY(!run.run() || !run.run()->stop());
        QCOMPARE(run.finishedSignals, 1);
    }

    // The script writes nothing, so the timeout notice follows the environment block directly,
    // with no end block after it. The notice counts whole minutes: a limit of 3000 ms is 0
    // minutes, hence "excedió 0 minutos".
    void timeLimitKillsTheScriptAndReportsOnce()
    {
        const WorkspaceFixture workspace;
        // Never writes and never ends: only the limit ends it.
        workspace.writeCompiledScript(QStringLiteral("boletoLento"), "setInterval(() => {}, 1000);\n");
        RunServicesFixture services(workspace, 3000ms);
        const QString executionId = QStringLiteral("late0001");
        ScriptRunRecorder run(services, executionId, QStringLiteral("boletoLento"), workspace.evidencePath(executionId));
        // The script's process id, read while the run waits for its limit.
        qint64 pid = 0;
        // The condition also stores the process id: it is polled until the id is above 0. The
        // check for a finished run comes first, so `run.run()` is not used once the run is over;
        // the id then stays 0 and the check at the end of the test says so.
        QTRY_VERIFY_WITH_TIMEOUT(run.finished() || (pid = run.run()->scriptProcessId()) > 0, runTimeoutMs);
        waitUntilFinished(run);

        QCOMPARE(int(run.outcome->kind), int(RunOutcome::Kind::timedOut));
        QCOMPARE(run.outcome->errorText(), QStringLiteral("Exception: Timeout de ejecución"));
        QCOMPARE(run.linesAfterEnvironmentBlock(), QStringList({QString(), QStringLiteral("⏱️ ") + rule,
                                                                QStringLiteral("⏱️ TIMEOUT: La ejecución excedió 0 minutos"),
                                                                QStringLiteral("⏱️ ") + rule}));
        QCOMPARE(run.finishedSignals, 1);
        QVERIFY2(pid > 0, "the run was never seen registered");
        QVERIFY2(!TestSupport::isProcessAlive(pid), "the script went on after its time limit");
    }

    // A stop and the time limit end the script's whole tree, not only the script.
    void stopAndTimeLimitEndTheWholeTree_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop") << true;
        QTest::newRow("time limit") << false;
    }

    // Both ways of ending a run early must reach the processes the script started, not just the
    // script. The two rows share one body and differ only in what ends the run and in the outcome
    // kind.
    void stopAndTimeLimitEndTheWholeTree()
    {
        QFETCH(bool, stop);
        const WorkspaceFixture workspace;
        const QString pidFile = workspace.applicationDir() + QStringLiteral("/pids.txt");
        const TestSupport::PidFileKiller cleanup(pidFile);
        // The script writes the process ids of its tree to the file, which lets the test look for
        // them after the run is over.
        workspace.writeCompiledScript(QStringLiteral("boletoArbol"), TestSupport::processTreeScript(pidFile));
        // The time limit row: long enough for three processes to start on a loaded machine.
        RunServicesFixture services(workspace, stop ? 60s : 5s);
        ScriptRunRecorder run(services, QStringLiteral("tree0001"), QStringLiteral("boletoArbol"), workspace.evidencePath(QStringLiteral("tree0001")));
        // The ids are read once the tree reports itself ready and before anything ends it, so the
        // list is complete and does not depend on the file afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(run.hasLine(QStringLiteral("arbol listo")), runTimeoutMs);
        const QList<qint64> pids = TestSupport::pidsInFile(pidFile);
        QCOMPARE(pids.size(), 3);
        if (stop)
            QVERIFY(run.run()->stop());
        waitUntilFinished(run);

        QCOMPARE(int(run.outcome->kind), int(stop ? RunOutcome::Kind::stopped : RunOutcome::Kind::timedOut));
        for (const qint64 pid : pids)
            QVERIFY2(!TestSupport::isProcessAlive(pid), qPrintable(QStringLiteral("process %1 outlived the run").arg(pid)));
    }

    // The first row prints one line and then waits, so it cannot end before the warning has been
    // seen. The second shows that silence counts only after a first line: it stays quiet for 4 s,
    // twice the threshold, without a warning. The third also lasts 4 s but keeps writing.
    void inactivityWarningComesOnceAfterSilence_data()
    {
        // The silence threshold is 2 s: a line every 100 ms keeps the run from counting as silent
        // even when this busy test program reads the lines late.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("warnings");
        QTest::newRow("one line, then silence until released") << "console.log('hola');\n" + exitWhenReleased << 1;
        QTest::newRow("never a line") << QByteArray("setTimeout(() => process.exit(0), 4000);\n") << 0;
        QTest::newRow("a line every 100 ms")
            << QByteArray("const t = setInterval(() => console.log('tic'), 100);\n"
                          "setTimeout(() => { clearInterval(t); process.exit(0); }, 4000);\n")
            << 0;
    }

    void inactivityWarningComesOnceAfterSilence()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, warnings);

        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(QStringLiteral("boletoCallado"), script);
        // The time limit of 30 minutes is far out of reach, so only the 2 s silence threshold can
        // act on these runs.
        RunServicesFixture services(workspace, 30min, 2s);
        ScriptRunRecorder run(services, QStringLiteral("idle0001"), QStringLiteral("boletoCallado"), workspace.evidencePath(QStringLiteral("idle0001")));
        if (warnings == 1) {
            // Releasing the script before the warning is seen could end the run too early and
            // leave nothing to count.
            QTRY_VERIFY(run.hasLine(QStringLiteral("⚠️ INACTIVIDAD DETECTADA")));
            releaseScripts(workspace);
        }
        waitUntilFinished(run);

        QCOMPARE(run.lines.count(QStringLiteral("⚠️ INACTIVIDAD DETECTADA")), warnings);
        verifySucceeded(run); // the warning leaves the run alone
        if (warnings == 1) {
            // The silence is given in whole minutes, so 2 s reads as "0 minutos". The warning
            // stands between the script's own output and a normal success block.
            const QStringList expected = {QStringLiteral("hola"),
                                          QString(),
                                          QStringLiteral("⚠️ ") + rule,
                                          QStringLiteral("⚠️ INACTIVIDAD DETECTADA"),
                                          QStringLiteral("⚠️ No hay salida desde hace 0 minutos"),
                                          QStringLiteral("⚠️ ") + rule,
                                          QString(),
                                          QStringLiteral("💡 Usa el botón \"Detener\" para terminar la ejecución")};
            QCOMPARE(run.linesAfterEnvironmentBlock(),
                     expected + endBlock(QStringLiteral("✓ Ejecución completada exitosamente")));
        }
    }

    // Five files are written but three are reported. "notes.txt" is not an image, and "shot2.JPG"
    // is left out because the extension is matched in lower case only. Rewriting "shot1.png" after
    // 300 ms must not report it again, and the script stays until 900 ms so that the rewrites
    // happen well within the run.
    void eachNewImageCountsOnce()
    {
        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(
            QStringLiteral("boletoFotos"),
            "const fs = require('fs'), path = require('path');\n"
            "const write = (name, text) => fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, name), text);\n"
            "for (const name of ['shot1.png', 'shot2.JPG', 'notes.txt', 'shot3.jpeg', 'foto.jpg']) write(name, 'x');\n"
            "setTimeout(() => { write('shot1.png', 'otra vez'); write('previa.png', 'reescrita'); console.log('listo'); }, 300);\n"
            "setTimeout(() => process.exit(0), 900);\n");
        RunServicesFixture services(workspace);
        const QString evidencePath = workspace.evidencePath(QStringLiteral("foto0001"));
        // An image of an earlier run of the same execution is not counted again.
        TestSupport::writeFile(evidencePath + QStringLiteral("/previa.png"), "x");
        ScriptRunRecorder run(services, QStringLiteral("foto0001"), QStringLiteral("boletoFotos"), evidencePath);
        waitUntilFinished(run);

        QStringList names;
        for (const QString &path : std::as_const(run.screenshots)) {
            QCOMPARE(TestSupport::portablePath(QFileInfo(path).absolutePath()), TestSupport::portablePath(evidencePath));
            names.append(QFileInfo(path).fileName());
        }
        // The order in which new files are noticed is not part of the contract, so the names are
        // sorted before they are compared.
        names.sort();
        QCOMPARE(names, QStringList({"foto.jpg", "shot1.png", "shot3.jpeg"}));
        QVERIFY(!run.hasLine(QStringLiteral("📁 Carpeta de evidencias creada: ") + evidencePath));
    }

    // Two runs of one compiled script overlap, and each must get its own configuration copy,
    // evidence folder, console and screenshots. The script puts the name from its configuration
    // into both its output and its image name, so any mix-up shows in the results.
    void twoRunsOfOneScriptKeepTheirOwnFilesAndConsoles()
    {
        const WorkspaceFixture workspace;
        workspace.writeCompiledScript(
            QStringLiteral("boletoDoble"),
            "const fs = require('fs'), path = require('path');\n"
            "const run = JSON.parse(fs.readFileSync(process.env.CONFIG_PATH, 'utf8')).passenger.name;\n"
            "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'captura_' + run + '.png'), 'x');\n"
            "console.log('run ' + run);\n"
            + exitWhenReleased);
        RunServicesFixture services(workspace);
        const QStringList ids = {QStringLiteral("dos00001"), QStringLiteral("dos00002")};
        ScriptRunRecorder first(services, ids[0], QStringLiteral("boletoDoble"), workspace.evidencePath(ids[0]));
        ScriptRunRecorder second(services, ids[1], QStringLiteral("boletoDoble"), workspace.evidencePath(ids[1]));
        // Both scripts wait for release after printing, so seeing both lines before
        // `releaseScripts` guarantees that the runs were alive at the same time.
        QTRY_VERIFY_WITH_TIMEOUT(first.hasLine("run " + ids[0]) && second.hasLine("run " + ids[1]), runTimeoutMs);
        QVERIFY(first.configPath() != second.configPath());
        releaseScripts(workspace);
        waitUntilFinished(first);
        waitUntilFinished(second);

        const ScriptRunRecorder *runs[] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            const ScriptRunRecorder &run = *runs[i];
            // Picks the id of the other run: for i = 0 it is ids[1], for i = 1 it is ids[0]. That
            // id may not appear anywhere in this run's console, paths included.
            const QString other = ids[1 - i];
            verifySucceeded(run);
            QVERIFY(!run.lines.join(u'\n').contains(other));
            QCOMPARE(TestSupport::portablePaths(run.screenshots),
                     TestSupport::portablePaths({workspace.evidencePath(ids[i]) + QStringLiteral("/captura_%1.png").arg(ids[i])}));
        }
    }
};

// The main function creates a QCoreApplication, so the tests have the event loop that processes
// and timers need but no display. The moc include has to follow because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestScriptRunner)
#include "tst_script_runner.moc"
