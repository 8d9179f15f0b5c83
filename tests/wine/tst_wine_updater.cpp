// labels: wine
// The Windows updater batch file, run for real: written by the program for an installation folder
// whose name cmd.exe could misread, started with the program's own command line
// (cmd.exe /c <updater>) through CreateProcessW.
//
// Wine 8 lacks two commands of the batch file: `timeout` (the pauses) and `mode` (the console's
// size). cmd reports each as unknown on its standard error and goes on with the next line, so here
// the batch runs without its pauses; everything else runs, the one-second steps of the wait for
// the new version's started mark (ping) included.
#include "platform/command_lines.h"
#include "platform/updater_script.h"
#include "platform/workspace_layout.h"
#include "test_support.h"
#include "wine_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using TestSupport::filesBelow;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QByteArray readIfPresent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// cmd.exe reads each line of a batch file in the console's code page, which the batch's
// "chcp 65001" switches to UTF-8 on Windows. Wine 8's cmd reads batch lines in the OEM code page
// and ignores chcp there; a locale whose OEM code page is UTF-8 stands in for it. Wine takes the
// locale's name from the C library, which knows only C.UTF-8 here: a copy of that under another
// name, in a private locale folder, gives Wine the name and the C library UTF-8 file names.
void useUtf8CodePage(QProcessEnvironment &environment, const QString &localeFolder)
{
    const QString source = QStringLiteral("/usr/lib/locale/C.utf8");
    const QString copy = localeFolder + QStringLiteral("/hi_IN.utf8");
    QVERIFY(QDir().mkpath(copy));
    for (const QFileInfo &entry : QDir(source).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(entry.filePath(), copy + u'/' + entry.fileName()));
    for (const QFileInfo &entry : QDir(source + QStringLiteral("/LC_MESSAGES")).entryInfoList(QDir::Files)) {
        QVERIFY(QDir().mkpath(copy + QStringLiteral("/LC_MESSAGES")));
        QVERIFY(QFile::copy(entry.filePath(), copy + QStringLiteral("/LC_MESSAGES/") + entry.fileName()));
    }
    environment.insert(QStringLiteral("LOCPATH"), localeFolder);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("hi_IN.UTF-8"));
}

} // namespace

class TestWineUpdater : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WineSession> m_wine;

private Q_SLOTS:
    void initTestCase() { m_wine = std::make_unique<WineSession>(); }
    void cleanupTestCase() { m_wine.reset(); }

    void updaterKeepsThePreviousVersionAndStartsTheNewOne_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("utf8CodePage");
        QTest::newRow("space and accent") << QStringLiteral("José/Sendaluz Bot") << true;
        QTest::newRow("space and percent sign") << QStringLiteral("Sendaluz Bot 50%") << false;
        QTest::newRow("accent, space and percent sign") << QStringLiteral("José/Sendaluz Bot 50%") << true;
    }

    void updaterKeepsThePreviousVersionAndStartsTheNewOne()
    {
        QFETCH(QString, folderName);
        QFETCH(bool, utf8CodePage);
        QTemporaryDir root;
        const QString app = root.filePath(folderName);
        const QString extracted = app + QStringLiteral("/temp_update/extracted");
        writeFile(app + QStringLiteral("/sendaluz-bot.exe"), "old program");
        writeFile(app + QStringLiteral("/readme.txt"), "old");
        writeFile(app + QStringLiteral("/old plugins/qold.dll"), "old plugin");
        writeFile(app + QStringLiteral("/version-anterior/from an older update.txt"), "older");
        writeFile(app + QStringLiteral("/workspace/config.json"), "{\"the user's\": true}");
        writeFile(app + QStringLiteral("/workspace/evidencias/run 1/shot.png"), "evidence");
        writeFile(app + QStringLiteral("/temp_update/update.zip"), "package");
        writeFile(extracted + QStringLiteral("/readme.txt"), "new");
        writeFile(extracted + QStringLiteral("/plugins/platforms/qwindows.dll"), "plugin");
        QVERIFY(QFile::copy(WineSession::argvProgram(), extracted + QStringLiteral("/sendaluz-bot.exe")));

        // The places as the program forms them on Windows, from its own folder's Windows path.
        const WorkspaceLayout layout(m_wine->windowsPath(app), PlatformFlavor::windows);
        const QString tempDir = layout.join(layout.applicationDir(), QStringLiteral("temp_update"));
        const UpdaterPaths paths{layout.applicationDir(), QStringLiteral("sendaluz-bot.exe"), tempDir,
                                 layout.join(tempDir, QStringLiteral("extracted"))};
        const QString updaterName = UpdaterScript::fileName(PlatformFlavor::windows);
        writeFile(app + u'/' + updaterName, UpdaterScript::windowsBatch(paths));
        const QString updater = layout.join(layout.applicationDir(), updaterName);

        // The new program (argv.exe standing in) writes its report where the updater waits for the
        // started mark, as the new version does once its window is shown.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ARGV_OUTPUT_FILE"), layout.join(tempDir, UpdaterScript::startedMarkName));
        if (utf8CodePage)
            useUtf8CodePage(environment, root.filePath(QStringLiteral("locale")));

        const WineSession::Run run = m_wine->launch(
            {CommandLines::runUpdater(PlatformFlavor::windows, updater).toLine()}, app, environment);
        const QByteArray output = run.standardOutput + run.standardError;

        // The batch file ends by deleting itself once the mark has come; the program it started
        // may still be running.
        if (folderName.contains(u'%')) {
            QEXPECT_FAIL("", "Wine 8's cmd drops a lone percent sign from the batch file's own path "
                             "(%~f0), so its del misses the file; Windows expands %~f0 once and as it is",
                         Continue);
        }
        QVERIFY2(!QFileInfo::exists(app + u'/' + updaterName), output);
        QVERIFY2(!output.contains("no se inicio"), output);

        QCOMPARE(readFile(app + QStringLiteral("/sendaluz-bot.exe")), readFile(WineSession::argvProgram()));
        QCOMPARE(readFile(app + QStringLiteral("/readme.txt")), QByteArray("new"));
        QCOMPARE(readFile(app + QStringLiteral("/plugins/platforms/qwindows.dll")), QByteArray("plugin"));
        QCOMPARE(readFile(app + QStringLiteral("/version-anterior/sendaluz-bot.exe")), QByteArray("old program"));
        QCOMPARE(readFile(app + QStringLiteral("/workspace/config.json")), QByteArray("{\"the user's\": true}"));
        QCOMPARE(readFile(app + QStringLiteral("/workspace/evidencias/run 1/shot.png")), QByteArray("evidence"));
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/temp_update")));
        QStringList files = filesBelow(app);
        files.removeOne(updaterName); // left by Wine only, see above
        QCOMPARE(files, (QStringList{"plugins/platforms/qwindows.dll", "readme.txt", "sendaluz-bot.exe",
                                     "version-anterior/old plugins/qold.dll", "version-anterior/readme.txt",
                                     "version-anterior/sendaluz-bot.exe", "workspace/config.json",
                                     "workspace/evidencias/run 1/shot.png"}));
    }

    // The batch file's roll-back: a new version that never writes its started mark is undone once
    // the time limit has passed, and the previous one starts again beside the note that names the
    // version that failed.
    void updaterPutsThePreviousVersionBack_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("utf8CodePage");
        QTest::newRow("space and accent") << QStringLiteral("José/Sendaluz Bot") << true;
        QTest::newRow("space and percent sign") << QStringLiteral("Sendaluz Bot 50%") << false;
    }

    void updaterPutsThePreviousVersionBack()
    {
        QFETCH(QString, folderName);
        QFETCH(bool, utf8CodePage);
        QTemporaryDir root;
        const QString app = root.filePath(folderName);
        const QString extracted = app + QStringLiteral("/temp_update/extracted");
        // The previous program (argv.exe standing in) reports its start again in this file.
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QFile::copy(WineSession::argvProgram(), app + QStringLiteral("/sendaluz-bot.exe")));
        writeFile(app + QStringLiteral("/readme.txt"), "old");
        writeFile(app + QStringLiteral("/old plugins/qold.dll"), "old plugin");
        writeFile(app + QStringLiteral("/workspace/config.json"), "{\"the user's\": true}");
        writeFile(app + QStringLiteral("/temp_update/update.zip"), "package");
        writeFile(app + u'/' + QStringLiteral("temp_update/") + UpdaterScript::failedStartNoteName, "2.1.0\n");
        // A new version that cannot even be started.
        writeFile(extracted + QStringLiteral("/sendaluz-bot.exe"), "not a Windows program");
        writeFile(extracted + QStringLiteral("/readme.txt"), "new");
        writeFile(extracted + QStringLiteral("/plugins/platforms/qwindows.dll"), "plugin");

        const WorkspaceLayout layout(m_wine->windowsPath(app), PlatformFlavor::windows);
        const QString tempDir = layout.join(layout.applicationDir(), QStringLiteral("temp_update"));
        const UpdaterPaths paths{layout.applicationDir(), QStringLiteral("sendaluz-bot.exe"), tempDir,
                                 layout.join(tempDir, QStringLiteral("extracted"))};
        UpdaterTimes times;
        times.startTimeLimit = std::chrono::seconds(2); // the limit is what this test is about
        const QString updaterName = UpdaterScript::fileName(PlatformFlavor::windows);
        writeFile(app + u'/' + updaterName, UpdaterScript::windowsBatch(paths, times));
        const QString updater = layout.join(layout.applicationDir(), updaterName);

        const QString report = root.filePath(QStringLiteral("started.json"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ARGV_OUTPUT_FILE"), m_wine->windowsPath(report));
        if (utf8CodePage)
            useUtf8CodePage(environment, root.filePath(QStringLiteral("locale")));

        const WineSession::Run run = m_wine->launch(
            {CommandLines::runUpdater(PlatformFlavor::windows, updater).toLine()}, app, environment);
        const QByteArray output = run.standardOutput + run.standardError;

        QVERIFY2(output.contains("La nueva version no se inicio en 2 segundos."), output);
        QTRY_VERIFY2_WITH_TIMEOUT(!WineSession::argvReport(readIfPresent(report)).isEmpty(), output, 60000);
        const QJsonObject started = WineSession::argvReport(readFile(report));
        QCOMPARE(WineSession::words(started, "crt"), QStringList{paths.applicationDir + QStringLiteral("\\sendaluz-bot.exe")});

        QCOMPARE(readFile(app + QStringLiteral("/sendaluz-bot.exe")), readFile(WineSession::argvProgram()));
        QCOMPARE(readFile(app + QStringLiteral("/readme.txt")), QByteArray("old"));
        QCOMPARE(readFile(app + u'/' + UpdaterScript::failedStartNoteName), QByteArray("2.1.0\n"));
        QCOMPARE(readFile(app + QStringLiteral("/workspace/config.json")), QByteArray("{\"the user's\": true}"));
        QStringList files = filesBelow(app);
        if (folderName.contains(u'%'))
            files.removeOne(updaterName); // left by Wine only, see above
        QCOMPARE(files, (QStringList{"actualizacion-fallida.txt", "old plugins/qold.dll", "readme.txt", "sendaluz-bot.exe",
                                     "workspace/config.json"}));
    }
};

QTEST_GUILESS_MAIN(TestWineUpdater)
#include "tst_wine_updater.moc"
