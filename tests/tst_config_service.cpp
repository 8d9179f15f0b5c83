// labels: unit
#include "models/json_limits.h"
#include "services/config_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using TestSupport::DiagnosticsCapture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {
// Returns bare file names, not paths, so a caller that opens a backup has to join the name with
// the workspace folder again.
QStringList backupsIn(const QString &workspace)
{
    return QDir(workspace).entryList({QStringLiteral("config.json.backup_*")}, QDir::Files);
}

// {"a": {"a": ... {} ...}}, `depth` objects deep.
QByteArray nestedObjects(int depth)
{
    QByteArray text;
    // The loop opens depth - 1 objects and the "{}" after it is the innermost: depth 3 gives {"a":
    // {"a": {}}}. Depth 1 skips the loop and gives {}.
    for (int level = 1; level < depth; ++level)
        text += "{\"a\": ";
    text += "{}";
    text += QByteArray(depth - 1, '}');
    return text;
}
} // namespace

// Runs ConfigService on real files in temporary folders and checks what it returns, what it leaves
// on disk and which diagnostic lines it prints. Each test prepares the workspace first and starts
// a DiagnosticsCapture just before the calls whose lines it examines. The common rule is that
// readConfig answers with the defaults when config.json is unusable, while content that would be
// replaced is first copied to a backup. Failed writes raise an exception, and failed deletions
// only leave a diagnostic line.
class TestConfigService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesWorkspaceAndDefaults()
    {
        QTemporaryDir app;
        // Neither nested nor app exists yet, so reading has to create the whole chain of folders
        // before it can write the file.
        const ConfigService service(app.filePath(QStringLiteral("nested/app")));
        DiagnosticsCapture diagnostics;
        QCOMPARE(service.readConfig(), ConfigModel::defaultConfig());
        const QString configPath = app.filePath(QStringLiteral("nested/app/workspace/config.json"));
        QCOMPARE(TestSupport::portablePath(service.getConfigPath()), configPath);
        QCOMPARE(readFile(configPath), ConfigModel::defaultConfig().toFileText());
        QCOMPARE(diagnostics.lines(), QStringList{QStringLiteral("⚠️ config.json no encontrado, creando uno nuevo...")});
    }

    void recovery_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("diagnostics"); // the first words of each line
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("rewritten");

        // These are prefixes, in the order the lines appear; the first and last lines continue
        // with an error text and a path that vary.
        const QStringList damaged{"❌ Error leyendo config.json: ", "💡 Respaldando archivo corrupto y creando uno nuevo...",
                                  "✓ Backup creado: "};
        // The replacement works only while the default text contains "days": 5. With another
        // default it would change nothing, and the row would feed a valid file.
        QByteArray daysAsText = ConfigModel::defaultConfig().toFileText();
        daysAsText.replace("\"days\": 5", "\"days\": \"5\"");
        OrderedJson withoutPassenger = ConfigModel::defaultConfig().toJson();
        withoutPassenger.erase("passenger");

        // A file that is empty or only blanks holds nothing worth keeping, so the defaults are
        // used without a backup and the file stays as it is.
        QTest::newRow("empty") << QByteArray() << QStringList{"⚠️ config.json vacío, usando valores por defecto"} << false << false;
        QTest::newRow("blank") << QByteArray(" \n\t\r\n ") << QStringList{"⚠️ config.json vacío, usando valores por defecto"} << false << false;
        // What the user wrote by hand is kept before the defaults replace it, also here.
        const QStringList invalidStructure{"⚠️ config.json con estructura inválida, recreando...", "✓ Backup creado: "};
        QTest::newRow("empty object") << QByteArray("{}") << invalidStructure << true << true;
        // Valid JSON without the search section is recognised by its structure and gets the
        // shorter diagnostics. A missing passenger, a few rows below, is found only while the
        // fields are read, so it follows the path for damaged files.
        QTest::newRow("search missing") << QByteArray("{\"browser\": {\"headless\": true}}") << invalidStructure << true << true;
        QTest::newRow("not json") << QByteArray("{ \"browser\": ") << damaged << true << true;
        QTest::newRow("array") << QByteArray("[1, 2]") << damaged << true << true;
        QTest::newRow("days as text") << daysAsText << damaged << true << true;
        QTest::newRow("passenger missing") << QByteArray::fromStdString(withoutPassenger.dump(2)) << damaged << true << true;
        // The decoder recursed once per level: this crashed every start.
        QTest::newRow("50000 nested arrays") << QByteArray(50000, '[') + QByteArray(50000, ']') << damaged << true << true;
        // One level past the limit; jsonDepthLimit shows that the limit itself is still accepted.
        QTest::newRow("65 nested objects") << nestedObjects(maxJsonDepth + 1) << damaged << true << true;
        // The text is well-formed, so only its size can condemn it: the filling alone has
        // maxJsonBytes bytes and the JSON around it adds 15 more.
        QTest::newRow("larger than 10 MB")
            << QByteArray("{\"browser\": \"") + QByteArray(maxJsonBytes, 'x') + QByteArray("\"}") << damaged << true << true;
        // The bytes ff and fe never occur in UTF-8. Both section names are present, so the row
        // does not end in the check for missing sections.
        QTest::newRow("not utf-8") << QByteArray("{\"browser\": \"\xff\xfe\", \"search\": {}}") << damaged << true << true;
    }

    void recovery()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, diagnostics);
        QFETCH(bool, backedUp);
        QFETCH(bool, rewritten);

        QTemporaryDir app;
        const ConfigService service(app.path());
        const QString configPath = service.getConfigPath();
        writeFile(configPath, content);

        DiagnosticsCapture capture;
        QCOMPARE(service.readConfig(), ConfigModel::defaultConfig());

        // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps
        // at(i) below within range.
        QCOMPARE(capture.lines().size(), diagnostics.size());
        for (int i = 0; i < diagnostics.size(); ++i)
            QVERIFY2(capture.lines().at(i).startsWith(diagnostics.at(i)), qPrintable(capture.lines().at(i)));

        const QStringList backups = backupsIn(service.getWorkspacePath());
        QCOMPARE(backups.size(), backedUp ? 1 : 0);
        if (backedUp) {
            QVERIFY(QRegularExpression(QStringLiteral("^config\\.json\\.backup_\\d{13}$")).match(backups.first()).hasMatch());
            QCOMPARE(readFile(QDir(service.getWorkspacePath()).filePath(backups.first())), content); // byte for byte
            // The line must name the backup by its full path. Section 2 of config.json.backup_N,
            // split at the dots, is backup_N, which is put after configPath and a dot.
            QCOMPARE(capture.lines().last(), QStringLiteral("✓ Backup creado: ") + configPath + QLatin1String(".") +
                                                 backups.first().section(u'.', 2));
        }
        // Where nothing was rewritten, the original bytes must still be there, blanks included.
        QCOMPARE(readFile(configPath), rewritten ? ConfigModel::defaultConfig().toFileText() : content);
    }

    // Both sides of the boundary are tried: maxJsonDepth levels pass and one more is refused. The
    // last text also has an escaped quote after its brackets, so a level counter that took it for
    // the end of the text would go wrong.
    void jsonDepthLimit()
    {
        QCOMPARE(parseJsonText(nestedObjects(maxJsonDepth)).is_object(), true);
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJsonText(nestedObjects(maxJsonDepth + 1)));
        // Brackets inside texts are not levels.
        QVERIFY(parseJsonText("{\"a\": \"" + QByteArray(1000, '[') + "\\\"\"}").is_object());
    }

    // The workspace comes from a repository that many people write: a config.json that is a link
    // (to anything, or to nothing), a FIFO or a folder is never read through, backed up or
    // written over. The defaults serve and the entry stays as it is.
    void configEntryThatIsNotARegularFileIsLeftAlone_data()
    {
        // The kind selects which entry the test puts in place of config.json, and the problem is
        // the phrase its first diagnostic line must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("link to a file outside") << QStringLiteral("link") << QStringLiteral("enlace simbólico");
        QTest::newRow("dangling link") << QStringLiteral("dangling") << QStringLiteral("enlace simbólico");
        QTest::newRow("link to a folder") << QStringLiteral("folder link") << QStringLiteral("enlace simbólico");
        QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("no es un archivo normal");
    }

    void configEntryThatIsNotARegularFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir app;
        QTemporaryDir outside;
        const ConfigService service(app.path());
        const QString configPath = service.getConfigPath();
        const QString outsideFile = outside.filePath(QStringLiteral("precious.txt"));
        // Nothing is ever created under this name. A write that followed the dangling link would
        // make the file, and the comparison of the folder listings would show it.
        const QString neverMade = outside.filePath(QStringLiteral("made-by-a-link.json"));
        writeFile(outsideFile, "outside content");
        if (kind == QLatin1String("link"))
            MAKE_LINK_OR_SKIP(outsideFile, configPath);
        else if (kind == QLatin1String("dangling"))
            MAKE_LINK_OR_SKIP(neverMade, configPath);
        else if (kind == QLatin1String("folder link"))
            MAKE_LINK_OR_SKIP(outside.path(), configPath);
        else
            MAKE_FIFO_OR_SKIP(configPath);
        // Taken after the setup, so a later difference can come only from the service. The listing
        // shows added or removed files; the content of precious.txt is compared separately.
        const QStringList outsideBefore = TestSupport::filesBelow(outside.path());

        DiagnosticsCapture capture;
        QCOMPARE(service.readConfig(), ConfigModel::defaultConfig());
        QVERIFY2(capture.lines().first().contains(problem), qPrintable(capture.lines().join(u'\n')));
        // An explicit write has no defaults to fall back on, so it has to raise instead of
        // replacing the entry.
        QVERIFY_THROWS_EXCEPTION(std::exception, service.writeConfig(ConfigModel::defaultConfig()));

        QCOMPARE(readFile(outsideFile), QByteArray("outside content"));
        QCOMPARE(TestSupport::filesBelow(outside.path()), outsideBefore);
        QVERIFY(backupsIn(service.getWorkspacePath()).isEmpty());
        const QFileInfo entry(configPath);
        // isSymLink looks at the entry itself, so it is true for the dangling link too, where
        // exists() would follow the link and answer false.
        QCOMPARE(entry.isSymLink(), kind != QLatin1String("fifo"));
    }

    void temporaryConfigsFolderThatIsALinkIsNotFollowed()
    {
        QTemporaryDir app;
        QTemporaryDir outside;
        const ConfigService service(app.path());
        // The name is the one that id "abc" leads to, so a write or a deletion that went through
        // the linked folder would hit exactly this file.
        writeFile(outside.filePath(QStringLiteral("config_abc.json")), "theirs");
        MAKE_LINK_OR_SKIP(outside.path(), service.getWorkspacePath() + QLatin1String("/temp_configs"));

        DiagnosticsCapture capture;
        QVERIFY_THROWS_EXCEPTION(std::exception, service.writeTemporaryConfig(ConfigModel::defaultConfig(), QStringLiteral("abc")));
        QVERIFY2(capture.lines().last().contains(QStringLiteral("enlace simbólico")), qPrintable(capture.lines().last()));
        // Unlike the write above, a refused deletion does not throw: the only sign is the
        // diagnostic line checked next.
        service.deleteTemporaryConfig(QStringLiteral("abc"));
        QVERIFY(capture.lines().last().startsWith(QLatin1String("Error eliminando config temporal: ")));
        QCOMPARE(readFile(outside.filePath(QStringLiteral("config_abc.json"))), QByteArray("theirs"));
        QCOMPARE(TestSupport::filesBelow(outside.path()), QStringList{QStringLiteral("config_abc.json")});
    }

    void validFileIsReadAsItIs()
    {
        QTemporaryDir app;
        const ConfigService service(app.path());
        ConfigModel config = ConfigModel::defaultConfig();
        config.search.origin = QStringLiteral("Guadalajara");
        // An unset login is written as null, so this also shows that null there is not taken for
        // damage.
        config.login.reset();
        service.writeConfig(config);
        DiagnosticsCapture capture;
        QCOMPARE(service.readConfig(), config);
        QVERIFY(capture.lines().isEmpty());
    }

    void damagedFileThatCannotBeBackedUpIsKept()
    {
        // Root is not bound by permission bits, so the backup would succeed and the case under
        // test would not arise.
        if (!TestSupport::permissionsStopWrites())
            QSKIP("permissions do not stop this user's writes (root, or Windows), so the backup cannot be made to fail here");
        QTemporaryDir app;
        const ConfigService service(app.path());
        const QString configPath = service.getConfigPath();
        writeFile(configPath, "no es json");
        // Without write permission on the folder no backup can be created, but config.json itself
        // keeps its own permissions. An overwrite in place could still succeed, so its content
        // survives only if the service gives up after the failed backup.
        QFile::setPermissions(service.getWorkspacePath(), QFile::ReadOwner | QFile::ExeOwner);
        DiagnosticsCapture capture;
        QCOMPARE(service.readConfig(), ConfigModel::defaultConfig());
        // The permission has to return before app is destroyed, because deleting the files inside
        // needs write access to the folder.
        QFile::setPermissions(service.getWorkspacePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readFile(configPath), QByteArray("no es json"));
    }

    void writeFailuresAreReportedAndRaised()
    {
        QTemporaryDir app;
        const ConfigService service(app.path());
        // A folder where the file should be makes every write fail, also for root.
        QDir().mkpath(service.getConfigPath());
        // mkpath also creates temp_configs, so the write for id "abc" fails at the file itself and
        // not because its folder is missing.
        QDir().mkpath(service.getWorkspacePath() + QLatin1String("/temp_configs/config_abc.json"));
        DiagnosticsCapture capture;
        // The failure must show in both ways: an exception for the caller and a line in the
        // diagnostics.
        QVERIFY_THROWS_EXCEPTION(std::exception, service.writeConfig(ConfigModel::defaultConfig()));
        QVERIFY(capture.lines().last().startsWith(QLatin1String("Error escribiendo config.json: ")));
        QVERIFY_THROWS_EXCEPTION(std::exception, service.writeTemporaryConfig(ConfigModel::defaultConfig(), QStringLiteral("abc")));
        QVERIFY(capture.lines().last().startsWith(QLatin1String("Error escribiendo config temporal: ")));
        // A config.json that cannot be read or copied stays as it is: the defaults serve this time.
        QCOMPARE(service.readConfig(), ConfigModel::defaultConfig());
        // The folder in the file's place must survive the failed recovery and not be removed to
        // make room for the defaults.
        QVERIFY(QFileInfo(service.getConfigPath()).isDir());

        // readConfig fails only when even the defaults cannot be written: here the workspace
        // folder cannot be made because a file stands in its place.
        QTemporaryDir blocked;
        writeFile(blocked.filePath(QStringLiteral("workspace")), "not a folder");
        QVERIFY_THROWS_EXCEPTION(std::exception, ConfigService(blocked.path()).readConfig());
    }

    void temporaryConfigsPerExecution()
    {
        QTemporaryDir app;
        const ConfigService service(app.path());
        ConfigModel first = ConfigModel::defaultConfig();
        ConfigModel second = first;
        // The two configurations have to differ, or the overwrite below could not be told from a
        // write that did nothing.
        second.search.destination = QStringLiteral("Monterrey");

        const QString pathA = service.writeTemporaryConfig(first, QStringLiteral("aaaa1111"));
        QCOMPARE(TestSupport::portablePath(pathA),
                 TestSupport::portablePath(service.getWorkspacePath() + QLatin1String("/temp_configs/config_aaaa1111.json")));
        // The path depends only on the id, so a second write under aaaa1111 replaces the content
        // and adds no other file.
        QCOMPARE(service.writeTemporaryConfig(second, QStringLiteral("aaaa1111")), pathA); // a second run overwrites
        QCOMPARE(ConfigModel::fromFileText(readFile(pathA)), second);
        const QString pathB = service.writeTemporaryConfig(first, QStringLiteral("bbbb2222"));
        QVERIFY(pathB != pathA);

        DiagnosticsCapture capture;
        service.deleteTemporaryConfig(QStringLiteral("aaaa1111"));
        // Deleting a configuration that was never written is no error: the capture must stay empty
        // after both calls, so cleaning up needs no check beforehand.
        service.deleteTemporaryConfig(QStringLiteral("neverran"));
        QVERIFY(!QFile::exists(pathA));
        // Executions are separate: removing the file of aaaa1111 must leave that of bbbb2222 in
        // place.
        QVERIFY(QFile::exists(pathB));
        QVERIFY(capture.lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConfigService)
#include "tst_config_service.moc"
