// labels: integration
#include "platform/command_lines.h"
#include "platform/process_runner.h"
#include "platform/updater_script.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::filesBelow;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const UpdaterTimes noPauses{0s, 0s, 0s, 0s, 60s};

QByteArray executable(const QString &path, const QByteArray &script)
{
    writeFile(path, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// An installed application folder whose name a shell would otherwise split or expand, with the
// old program, the user's files and an unpacked package in temp_update as the service leaves it.
struct InstalledFolder {
    QTemporaryDir root;
    QString app = root.filePath(QStringLiteral("mi app 'x' $HOME `id`"));
    QString temp = app + QStringLiteral("/temp_update");
    QString extracted = temp + QStringLiteral("/extracted");
    QString updater = app + QStringLiteral("/update_installer.sh");
    QString started = root.filePath(QStringLiteral("started.txt")); // what each program that ran wrote

    InstalledFolder()
    {
        // Each program appends its name and arguments, so a second start shows.
        executable(app + QStringLiteral("/run me"), "#!/bin/sh\necho \"viejo $*\" >> '" + started.toUtf8() + "'\n");
        writeFile(app + QStringLiteral("/readme.txt"), "old");
        writeFile(app + QStringLiteral("/keep.txt"), "old only");
        writeFile(app + QStringLiteral("/.hidden-old"), "old hidden");
        writeFile(app + QStringLiteral("/plugins/old.so"), "old plugin");
        writeFile(app + QStringLiteral("/workspace/config.json"), "{\"mine\":true}");
        writeFile(app + QStringLiteral("/workspace/evidencias/run 1/shot.png"), "evidence");
        writeFile(app + QStringLiteral("/.script_runs/1234.lock"), "running");
        writeFile(app + QStringLiteral("/perfiles/visa.json"), "{\"profileName\":\"visa\"}");
        writeFile(app + QStringLiteral("/version-anterior/from-an-older-update.txt"), "older");
        writeFile(extracted + QStringLiteral("/readme.txt"), "new");
        writeFile(extracted + QStringLiteral("/.hidden"), "hidden");
        writeFile(extracted + QStringLiteral("/lib/deep/x.txt"), "deep");
        writeFile(temp + QStringLiteral("/update.zip"), "zip");
        writeFile(temp + u'/' + UpdaterScript::failedStartNoteName, "2.1.0\n");
    }

    void newProgram(const QByteArray &script) { executable(extracted + QStringLiteral("/run me"), script); }

    QByteArray startedLines() const { return QFileInfo::exists(started) ? readFile(started) : QByteArray(); }

    bool runUpdater(const UpdaterTimes &times)
    {
        writeFile(updater, UpdaterScript::unixShell({app, QStringLiteral("run me"), temp, extracted}, times));
        return ProcessRunner::startDetached(
            CommandLines::runUpdater(PlatformFlavor::unix, UpdaterScript::fileName(PlatformFlavor::unix)), app);
    }

    // The user's files are never touched by the updater.
    void verifyUserFilesKept() const
    {
        QCOMPARE(readFile(app + QStringLiteral("/workspace/config.json")), QByteArray("{\"mine\":true}"));
        QCOMPARE(readFile(app + QStringLiteral("/workspace/evidencias/run 1/shot.png")), QByteArray("evidence"));
        QCOMPARE(readFile(app + QStringLiteral("/.script_runs/1234.lock")), QByteArray("running"));
        QCOMPARE(readFile(app + QStringLiteral("/perfiles/visa.json")), QByteArray("{\"profileName\":\"visa\"}"));
    }
};

} // namespace

class TestUpdateUpdaterScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsBatchIsExactlyTheInstallerText()
    {
        const UpdaterPaths paths{QStringLiteral("C:\\Apps\\Bot"), QStringLiteral("bot.exe"),
                                 QStringLiteral("C:\\Apps\\Bot\\temp_update"),
                                 QStringLiteral("C:\\Apps\\Bot\\temp_update\\extracted")};
        const QByteArray expected =
            "@echo off\n"
            "chcp 65001 >nul\n"
            "title Actualizando Sendaluz Bot QA\n"
            "color 0A\n"
            "mode con: cols=60 lines=12\n"
            "\n"
            "echo.\n"
            "echo  ================================================\n"
            "echo    ACTUALIZANDO SENDALUZ BOT QA\n"
            "echo  ================================================\n"
            "echo.\n"
            "echo  [1/4] Preparando actualizacion...\n"
            "timeout /t 2 /nobreak >nul\n"
            "REM La version instalada pasa a version-anterior, de donde vuelve si la nueva no se inicia\n"
            "cd /d \"C:\\Apps\\Bot\"\n"
            "if not exist \"update_installer.bat\" exit\n"
            "rmdir /S /Q \"C:\\Apps\\Bot\\version-anterior\" 2>nul\n"
            "mkdir \"C:\\Apps\\Bot\\version-anterior\" 2>nul\n"
            "call :mover \".\" \"version-anterior\"\n"
            "if defined quedan goto restaurar\n"
            "if not exist \"C:\\Apps\\Bot\\version-anterior\\bot.exe\" goto restaurar\n"
            "\n"
            "echo  [2/4] Instalando nuevos archivos...\n"
            "xcopy /E /I /Y \"C:\\Apps\\Bot\\temp_update\\extracted\" \"C:\\Apps\\Bot\" >nul 2>&1\n"
            "\n"
            "echo  [3/4] Reiniciando aplicacion...\n"
            "echo.\n"
            "echo  Abriendo aplicacion actualizada...\n"
            "timeout /t 2 /nobreak >nul\n"
            "start \"\" \"C:\\Apps\\Bot\\bot.exe\" --mark-started\n"
            "REM Hasta 60 segundos para que la nueva version marque que se inicio\n"
            "set /a esperados=0\n"
            ":esperar_inicio\n"
            "if exist \"C:\\Apps\\Bot\\temp_update\\started\" goto iniciada\n"
            "if %esperados% geq 60 goto deshacer\n"
            "ping -n 2 127.0.0.1 >nul\n"
            "set /a esperados+=1\n"
            "goto esperar_inicio\n"
            "\n"
            ":iniciada\n"
            "echo  [4/4] Limpiando archivos temporales...\n"
            "timeout /t 1 /nobreak >nul\n"
            "rmdir /S /Q \"C:\\Apps\\Bot\\temp_update\" 2>nul\n"
            "\n"
            "echo.\n"
            "echo  Actualizacion completada! Esta ventana se cerrara...\n"
            "timeout /t 2 /nobreak >nul\n"
            "\n"
            "REM Eliminar este script\n"
            "del \"%~f0\" 2>nul\n"
            "exit\n"
            "\n"
            ":deshacer\n"
            "echo  La nueva version no se inicio en 60 segundos.\n"
            "mkdir \"C:\\Apps\\Bot\\temp_update\\descartada\" 2>nul\n"
            "call :mover \".\" \"temp_update\\descartada\"\n"
            ":restaurar\n"
            "echo  Restaurando la version anterior...\n"
            "call :mover \"version-anterior\" \".\"\n"
            "rmdir \"C:\\Apps\\Bot\\version-anterior\" 2>nul\n"
            "move /y \"C:\\Apps\\Bot\\temp_update\\actualizacion-fallida.txt\" \"C:\\Apps\\Bot\\actualizacion-fallida.txt\" >nul 2>&1\n"
            "rmdir /S /Q \"C:\\Apps\\Bot\\temp_update\" 2>nul\n"
            "start \"\" \"C:\\Apps\\Bot\\bot.exe\"\n"
            "del \"%~f0\" 2>nul\n"
            "exit\n"
            "\n"
            ":mover\n"
            "REM Mueve cada entrada de la primera carpeta a la segunda, salvo el workspace y lo que usa\n"
            "REM la actualizacion; quedan dice si alguna no se pudo mover\n"
            "for /f \"eol=: delims=\" %%N in ('dir /b /a \"%~1\\*\" 2^>nul') do if /i not \"%%N\"==\"workspace\" if /i not \"%%N\"==\"perfiles\" if /i not \"%%N\"==\".script_runs\" if /i not \"%%N\"==\"temp_update\" if /i not \"%%N\"==\"version-anterior\" if /i not \"%%N\"==\"update_installer.bat\" if /i not \"%%N\"==\"actualizacion-fallida.txt\" move /y \"%~1\\%%N\" \"%~2\\\" >nul 2>&1\n"
            "set \"quedan=\"\n"
            "for /f \"eol=: delims=\" %%N in ('dir /b /a \"%~1\\*\" 2^>nul') do if /i not \"%%N\"==\"workspace\" if /i not \"%%N\"==\"perfiles\" if /i not \"%%N\"==\".script_runs\" if /i not \"%%N\"==\"temp_update\" if /i not \"%%N\"==\"version-anterior\" if /i not \"%%N\"==\"update_installer.bat\" if /i not \"%%N\"==\"actualizacion-fallida.txt\" set \"quedan=1\"\n"
            "exit /b\n";
        QCOMPARE(UpdaterScript::windowsBatch(paths), expected);
        QCOMPARE(UpdaterScript::forFlavor(PlatformFlavor::windows, paths), expected);
        QCOMPARE(UpdaterScript::fileName(PlatformFlavor::windows), QStringLiteral("update_installer.bat"));
        QCOMPARE(CommandLines::runUpdater(PlatformFlavor::windows, UpdaterScript::fileName(PlatformFlavor::windows)),
                 (CommandLine{QStringLiteral("cmd.exe"),
                              {QStringLiteral("/d"), QStringLiteral("/c"), QStringLiteral(".\\update_installer.bat")}}));

        // The time limit is the only time that the batch file takes from outside.
        UpdaterTimes fiveSeconds;
        fiveSeconds.startTimeLimit = 5s;
        const QByteArray shorter = UpdaterScript::windowsBatch(paths, fiveSeconds);
        QVERIFY(shorter.contains("if %esperados% geq 5 goto deshacer\n"));
        QCOMPARE(shorter.count("5 segundos"), 2);
        QCOMPARE(shorter.size(), expected.size() - 3);
    }

    // cmd expands %NAME% even inside double quotes and in set commands; a doubled percent sign
    // stays one.
    void windowsBatchKeepsPercentSignsInPaths()
    {
        const UpdaterPaths paths{QStringLiteral("C:\\50%OFF%\\Bot"), QStringLiteral("bot%1.exe"),
                                 QStringLiteral("C:\\50%OFF%\\Bot\\temp_update"),
                                 QStringLiteral("C:\\50%OFF%\\Bot\\temp_update\\extracted")};
        const QList<QByteArray> lines = UpdaterScript::windowsBatch(paths).split('\n');
        for (const QByteArray line : {
                 QByteArray("xcopy /E /I /Y \"C:\\50%%OFF%%\\Bot\\temp_update\\extracted\" \"C:\\50%%OFF%%\\Bot\" >nul 2>&1"),
                 QByteArray("rmdir /S /Q \"C:\\50%%OFF%%\\Bot\\temp_update\" 2>nul"),
                 QByteArray("start \"\" \"C:\\50%%OFF%%\\Bot\\bot%%1.exe\" --mark-started"),
                 QByteArray("start \"\" \"C:\\50%%OFF%%\\Bot\\bot%%1.exe\""),
                 QByteArray("cd /d \"C:\\50%%OFF%%\\Bot\""),
                 QByteArray("if not exist \"C:\\50%%OFF%%\\Bot\\version-anterior\\bot%%1.exe\" goto restaurar"),
                 QByteArray("if exist \"C:\\50%%OFF%%\\Bot\\temp_update\\started\" goto iniciada"),
                 QByteArray("del \"%~f0\" 2>nul"),
             })
            QVERIFY2(lines.contains(line), line.constData());
    }

    // The shell updater runs for real, with its pauses at zero: the installed version goes to
    // version-anterior (replacing an older one), the new one comes in and starts with the flag,
    // and its started mark ends the wait.
    void unixUpdaterKeepsThePreviousVersionAndStartsTheNewOne()
    {
#ifdef Q_OS_WIN
        QSKIP("the Unix updater is a sh script (the Windows batch file runs under Wine in tst_wine_updater)");
#endif
        InstalledFolder folder;
        // The mark's folder is found from the program's own place: the folder's name holds quotes.
        folder.newProgram("#!/bin/sh\necho \"nuevo $*\" >> '" + folder.started.toUtf8()
                          + "'\n: > \"${0%/*}/temp_update/started\"\n");
        QCOMPARE(UpdaterScript::fileName(PlatformFlavor::unix), QStringLiteral("update_installer.sh"));
        QVERIFY(folder.runUpdater(noPauses));

        QTRY_VERIFY(!QFileInfo::exists(folder.updater));
        QCOMPARE(folder.startedLines(), QByteArray("nuevo --mark-started\n"));
        QCOMPARE(filesBelow(folder.app),
                 (QStringList{".hidden", ".script_runs/1234.lock", "lib/deep/x.txt", "perfiles/visa.json", "readme.txt", "run me",
                              "version-anterior/.hidden-old", "version-anterior/keep.txt", "version-anterior/plugins/old.so",
                              "version-anterior/readme.txt", "version-anterior/run me", "workspace/config.json",
                              "workspace/evidencias/run 1/shot.png"}));
        QCOMPARE(readFile(folder.app + QStringLiteral("/readme.txt")), QByteArray("new"));
        QCOMPARE(readFile(folder.app + QStringLiteral("/version-anterior/readme.txt")), QByteArray("old"));
        folder.verifyUserFilesKept();
        QCOMPARE(QDir(folder.root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
    }

    // A new version that never writes its started mark is undone once the time limit has passed:
    // its files go, the previous ones come back and start again, and the note names the version.
    void unixUpdaterPutsThePreviousVersionBack_data()
    {
        QTest::addColumn<QByteArray>("newProgram");
        QTest::addColumn<bool>("runnable");
        QTest::addColumn<bool>("hangs");
        QTest::newRow("exits at once") << QByteArray("#!/bin/sh\nexit 3\n") << true << false;
        QTest::newRow("hangs without a window") << QByteArray("#!/bin/sh\necho $$ > 'PID_FILE'\nexec sleep 600\n") << true << true;
        QTest::newRow("not a program") << QByteArray("\x7f" "ELF broken") << false << false;
    }

    void unixUpdaterPutsThePreviousVersionBack()
    {
#ifdef Q_OS_WIN
        QSKIP("the Unix updater is a sh script (the Windows batch file runs under Wine in tst_wine_updater)");
#endif
        QFETCH(QByteArray, newProgram);
        QFETCH(bool, runnable);
        QFETCH(bool, hangs);
        InstalledFolder folder;
        const QString pidFile = folder.root.filePath(QStringLiteral("hung.pid"));
        TestSupport::PidFileKiller killer(pidFile);
        newProgram.replace("PID_FILE", pidFile.toUtf8());
        if (runnable)
            folder.newProgram(newProgram);
        else
            writeFile(folder.extracted + QStringLiteral("/run me"), newProgram);
        UpdaterTimes times = noPauses;
        times.startTimeLimit = 1s; // the limit is what this test is about
        QVERIFY(folder.runUpdater(times));

        QTRY_VERIFY(!QFileInfo::exists(folder.updater));
        QTRY_COMPARE(folder.startedLines(), QByteArray("viejo \n"));
        QCOMPARE(filesBelow(folder.app),
                 (QStringList{".hidden-old", ".script_runs/1234.lock", "actualizacion-fallida.txt", "keep.txt",
                              "perfiles/visa.json", "plugins/old.so", "readme.txt", "run me", "workspace/config.json",
                              "workspace/evidencias/run 1/shot.png"}));
        QCOMPARE(readFile(folder.app + QStringLiteral("/readme.txt")), QByteArray("old"));
        QCOMPARE(readFile(folder.app + u'/' + UpdaterScript::failedStartNoteName), QByteArray("2.1.0\n"));
        folder.verifyUserFilesKept();
        // The new version that hung was ended, not left running beside the previous one.
        const QList<qint64> hung = TestSupport::pidsInFile(pidFile);
        QCOMPARE(hung.size(), hangs ? 1 : 0);
        for (const qint64 pid : hung)
            QTRY_VERIFY(!TestSupport::isProcessAlive(pid));
    }

    // When the installed program could not be set aside, nothing new is copied in: the entries
    // that were moved come back and the update counts as failed.
    void unixUpdaterInstallsNothingWithoutThePreviousProgramSetAside()
    {
#ifdef Q_OS_WIN
        QSKIP("the Unix updater is a sh script (the Windows batch file runs under Wine in tst_wine_updater)");
#endif
        InstalledFolder folder;
        folder.newProgram("#!/bin/sh\necho \"nuevo $*\" >> '" + folder.started.toUtf8() + "'\n");
        QVERIFY(QFile::rename(folder.app + QStringLiteral("/run me"), folder.app + QStringLiteral("/run me.old")));
        QVERIFY(folder.runUpdater(noPauses));

        QTRY_VERIFY(!QFileInfo::exists(folder.updater));
        QCOMPARE(filesBelow(folder.app),
                 (QStringList{".hidden-old", ".script_runs/1234.lock", "actualizacion-fallida.txt", "keep.txt",
                              "perfiles/visa.json", "plugins/old.so", "readme.txt", "run me.old", "workspace/config.json",
                              "workspace/evidencias/run 1/shot.png"}));
        QCOMPARE(readFile(folder.app + QStringLiteral("/readme.txt")), QByteArray("old"));
        QCOMPARE(folder.startedLines(), QByteArray()); // the new program never ran
    }

    void unixUpdaterDoesTheStepsInTheBatchOrder()
    {
#ifdef Q_OS_WIN
        QSKIP("the Unix updater is a sh script (the Windows batch file runs under Wine in tst_wine_updater)");
#endif
        const QString script = QString::fromUtf8(UpdaterScript::unixShell(
            {QStringLiteral("/opt/bot"), QStringLiteral("bot"), QStringLiteral("/opt/bot/temp_update"),
             QStringLiteral("/opt/bot/temp_update/extracted")}));
        const QStringList steps{QStringLiteral("sleep 2"),
                                QStringLiteral("rm -rf '/opt/bot/version-anterior'"),
                                QStringLiteral("mkdir '/opt/bot/version-anterior'"),
                                QStringLiteral("mover '/opt/bot' '/opt/bot/version-anterior'"),
                                QStringLiteral("[ ! -e '/opt/bot/version-anterior/bot' ]; then restaurar; fi"),
                                QStringLiteral("cp -Rf '/opt/bot/temp_update/extracted/.' '/opt/bot'"),
                                QStringLiteral("sleep 2"),
                                QStringLiteral("nohup '/opt/bot/bot' --mark-started"),
                                QStringLiteral("while [ ! -e '/opt/bot/temp_update/started' ]"),
                                QStringLiteral("-ge 60 ]"),
                                QStringLiteral("mover '/opt/bot' '/opt/bot/temp_update/descartada'"),
                                QStringLiteral("restaurar"),
                                QStringLiteral("sleep 1"),
                                QStringLiteral("rm -rf '/opt/bot/temp_update'"),
                                QStringLiteral("sleep 2"),
                                QStringLiteral("rm -f -- \"$0\"")};
        qsizetype from = script.indexOf(QStringLiteral("echo \"\"")); // after the two functions
        for (const QString &step : steps) {
            const qsizetype at = script.indexOf(step, from);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: ") + step));
            from = at + step.size();
        }
    }
};

QTEST_GUILESS_MAIN(TestUpdateUpdaterScript)
#include "tst_update_updater_script.moc"
