// labels: integration
#include "platform/command_lines.h"
#include "platform/process_runner.h"
#include "platform/updater_script.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using TestSupport::readFile;
using TestSupport::writeFile;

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
            "\n"
            "echo  [2/4] Instalando nuevos archivos...\n"
            "xcopy /E /I /Y \"C:\\Apps\\Bot\\temp_update\\extracted\" \"C:\\Apps\\Bot\" >nul 2>&1\n"
            "\n"
            "echo  [3/4] Limpiando archivos temporales...\n"
            "timeout /t 1 /nobreak >nul\n"
            "rmdir /S /Q \"C:\\Apps\\Bot\\temp_update\" 2>nul\n"
            "\n"
            "echo  [4/4] Reiniciando aplicacion...\n"
            "echo.\n"
            "echo  Abriendo aplicacion actualizada...\n"
            "timeout /t 2 /nobreak >nul\n"
            "start \"\" \"C:\\Apps\\Bot\\bot.exe\"\n"
            "\n"
            "echo.\n"
            "echo  Actualizacion completada! Esta ventana se cerrara...\n"
            "timeout /t 2 /nobreak >nul\n"
            "\n"
            "REM Eliminar este script\n"
            "del \"%~f0\" 2>nul\n"
            "exit\n";
        QCOMPARE(UpdaterScript::windowsBatch(paths), expected);
        QCOMPARE(UpdaterScript::forFlavor(PlatformFlavor::windows, paths), expected);
        QCOMPARE(UpdaterScript::fileName(PlatformFlavor::windows), QStringLiteral("update_installer.bat"));
        QCOMPARE(CommandLines::runUpdater(PlatformFlavor::windows, QStringLiteral("C:\\Apps\\Bot\\update_installer.bat")),
                 (CommandLine{QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("C:\\Apps\\Bot\\update_installer.bat")}}));
    }

    // cmd expands %NAME% even inside double quotes; a doubled percent sign stays one.
    void windowsBatchKeepsPercentSignsInPaths()
    {
        const UpdaterPaths paths{QStringLiteral("C:\\50%OFF%\\Bot"), QStringLiteral("bot%1.exe"),
                                 QStringLiteral("C:\\50%OFF%\\Bot\\temp_update"),
                                 QStringLiteral("C:\\50%OFF%\\Bot\\temp_update\\extracted")};
        const QList<QByteArray> lines = UpdaterScript::windowsBatch(paths).split('\n');
        QCOMPARE(lines.at(15), QByteArray("xcopy /E /I /Y \"C:\\50%%OFF%%\\Bot\\temp_update\\extracted\" \"C:\\50%%OFF%%\\Bot\" >nul 2>&1"));
        QCOMPARE(lines.at(19), QByteArray("rmdir /S /Q \"C:\\50%%OFF%%\\Bot\\temp_update\" 2>nul"));
        QCOMPARE(lines.at(25), QByteArray("start \"\" \"C:\\50%%OFF%%\\Bot\\bot%%1.exe\""));
        QCOMPARE(lines.at(32), QByteArray("del \"%~f0\" 2>nul"));
    }

    // The shell updater runs for real, with its pauses at zero, in folders whose names a shell
    // would otherwise split or expand.
    void unixUpdaterInstallsStartsTheProgramAndDeletesItself()
    {
        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("mi app 'x' $HOME `id`"));
        const QString temp = app + QStringLiteral("/temp_update");
        const QString extracted = temp + QStringLiteral("/extracted");
        const QString marker = root.filePath(QStringLiteral("started.marker"));
        writeFile(app + QStringLiteral("/keep.txt"), "kept");
        writeFile(app + QStringLiteral("/readme.txt"), "old");
        writeFile(extracted + QStringLiteral("/readme.txt"), "new");
        writeFile(extracted + QStringLiteral("/.hidden"), "hidden");
        writeFile(extracted + QStringLiteral("/lib/deep/x.txt"), "deep");
        writeFile(extracted + QStringLiteral("/run me"),
                  "#!/bin/sh\nprintf started > '" + marker.toUtf8() + "'\n");
        QFile::setPermissions(extracted + QStringLiteral("/run me"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(temp + QStringLiteral("/update.zip"), "zip");

        const QString updater = app + QStringLiteral("/update_installer.sh");
        const UpdaterPauses noPauses{std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0),
                                     std::chrono::seconds(0)};
        writeFile(updater, UpdaterScript::unixShell({app, QStringLiteral("run me"), temp, extracted}, noPauses));
        QCOMPARE(UpdaterScript::fileName(PlatformFlavor::unix), QStringLiteral("update_installer.sh"));

        QVERIFY(ProcessRunner::startDetached(CommandLines::runUpdater(PlatformFlavor::unix, updater), app));
        QTRY_VERIFY(QFileInfo::exists(marker) && !QFileInfo::exists(updater));
        QCOMPARE(readFile(marker), QByteArray("started"));
        QCOMPARE(readFile(app + QStringLiteral("/readme.txt")), QByteArray("new"));
        QCOMPARE(readFile(app + QStringLiteral("/keep.txt")), QByteArray("kept"));
        QCOMPARE(readFile(app + QStringLiteral("/.hidden")), QByteArray("hidden"));
        QCOMPARE(readFile(app + QStringLiteral("/lib/deep/x.txt")), QByteArray("deep"));
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("mi app 'x' $HOME `id`"))));
        QCOMPARE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
    }

    void unixUpdaterDoesTheStepsInTheBatchOrder()
    {
        const QString script = QString::fromUtf8(UpdaterScript::unixShell(
            {QStringLiteral("/opt/bot"), QStringLiteral("bot"), QStringLiteral("/opt/bot/temp_update"),
             QStringLiteral("/opt/bot/temp_update/extracted")}));
        const QStringList steps{QStringLiteral("sleep 2"), QStringLiteral("cp -Rf '/opt/bot/temp_update/extracted/.' '/opt/bot'"),
                                QStringLiteral("sleep 1"), QStringLiteral("rm -rf '/opt/bot/temp_update'"),
                                QStringLiteral("sleep 2"), QStringLiteral("nohup '/opt/bot/bot'"), QStringLiteral("sleep 2"),
                                QStringLiteral("rm -f -- \"$0\"")};
        qsizetype from = 0;
        for (const QString &step : steps) {
            const qsizetype at = script.indexOf(step, from);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: ") + step));
            from = at + step.size();
        }
    }
};

QTEST_GUILESS_MAIN(TestUpdateUpdaterScript)
#include "tst_update_updater_script.moc"
