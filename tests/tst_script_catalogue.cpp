// labels: unit
#include "services/script_executor_service.h"
#include "test_support.h"
#include "workspace_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using TestSupport::runTask;

// Checks how the script service lists the runnable scripts of a workspace folder, how it names
// them, and how it judges whether the workspace is ready. The tests that touch the disk build a
// fixture or temporary directory of their own, change it, and only then ask the service, mostly
// through catalogue() or validate(). Slots ending in _data supply the rows for the test of the
// same name. The expected messages and paths are compared literally, so a change of wording in the
// service has to be made here too.
class TestScriptCatalogue : public QObject {
    Q_OBJECT

private:
    // Builds a new service for each call, so the list reflects the folder as it stands at that
    // moment. Make all changes to the workspace before calling it.
    static QList<AvailableScript> catalogue(const WorkspaceFixture &workspace)
    {
        ScriptExecutorService service(workspace.applicationDir());
        return *runTask(service.getAvailableScripts()).value;
    }

    // Takes a plain path instead of a fixture, so that a directory without any workspace can be
    // checked as well.
    static WorkspaceValidation validate(const QString &applicationDir)
    {
        ScriptExecutorService service(applicationDir);
        return *runTask(service.validateWorkspace()).value;
    }

private Q_SLOTS:
    void formatScriptName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("displayName");
        // A leading "boleto" in any case becomes "Boleto ", and each later capital starts a new
        // word: "boletoRedondoIda" leaves "RedondoIda", which gives "Boleto Redondo Ida".
        QTest::newRow("two words") << "boletoSencillo" << "Boleto Sencillo";
        QTest::newRow("three words") << "boletoRedondoIda" << "Boleto Redondo Ida";
        QTest::newRow("capitals one by one") << "boletoABC" << "Boleto A B C";
        QTest::newRow("underscore and digit") << "boleto_ida2" << "Boleto _ida2";
        // The trailing blank is part of the expected value; trimming the result would fail this
        // row.
        QTest::newRow("prefix alone keeps the blank") << "boleto" << "Boleto ";
        QTest::newRow("prefix in capitals") << "BoletoX" << "Boleto X";
        // A name without the prefix still gets it in front, and its own first letter is raised:
        // "compraRapida" gives "Compra Rapida" after the prefix.
        QTest::newRow("no prefix") << "compraRapida" << "Boleto Compra Rapida";
        QTest::newRow("accented capital") << "boletoÉxito" << "Boleto Éxito";
    }

    void formatScriptName()
    {
        QFETCH(QString, name);
        QFETCH(QString, displayName);
        QCOMPARE(ScriptExecutorService::formatScriptName(name), displayName);
    }

    void pathsAreBelowTheWorkspace()
    {
        const WorkspaceFixture workspace;
        ScriptExecutorService service(workspace.applicationDir());
        const QString workspacePath = QDir(workspace.applicationDir()).filePath(QStringLiteral("workspace"));
        QCOMPARE(TestSupport::portablePath(service.getNodePath()), workspacePath + u'/' + WorkspaceFixture::nodeRuntime());
        // The script path is built from the bare name and ends in .js, although the catalogue
        // lists the .ts sources.
        QCOMPARE(TestSupport::portablePath(service.getScriptPath(QStringLiteral("boletoSencillo"))),
                 workspacePath + QStringLiteral("/ScriptCompra/boletoSencillo.js"));
    }

    void catalogueKeepsOnlyScriptSources()
    {
        const WorkspaceFixture workspace;
        // The compiled script must not add a second entry beside its source. Of the rest, only
        // BoletoPrueba.ts qualifies: the prefix matches in any case, but the extension must be
        // lower-case, and a folder with a fitting name is not a script.
        workspace.writeCompiledScript(QStringLiteral("boletoSencillo"), "");
        workspace.writeFile(QStringLiteral("ScriptCompra/utils.ts"), "");
        workspace.writeFile(QStringLiteral("ScriptCompra/boletoMayusculas.TS"), "");
        workspace.writeFile(QStringLiteral("ScriptCompra/BoletoPrueba.ts"), "");
        QDir().mkpath(workspace.scriptsDir() + QStringLiteral("/boletoCarpeta.ts"));

        // The order follows the display name, not the file name. By file name, BoletoPrueba would
        // come first, since 'B' is 66 and 'b' is 98; as "Boleto Prueba" it falls between Abierto
        // and Redondo.
        const QList<AvailableScript> expected = {
            {QStringLiteral("boletoAbierto"), QStringLiteral("boletoAbierto.ts"), QStringLiteral("Boleto Abierto")},
            {QStringLiteral("BoletoPrueba"), QStringLiteral("BoletoPrueba.ts"), QStringLiteral("Boleto Prueba")},
            {QStringLiteral("boletoRedondo"), QStringLiteral("boletoRedondo.ts"), QStringLiteral("Boleto Redondo")},
            {QStringLiteral("boletoSencillo"), QStringLiteral("boletoSencillo.ts"), QStringLiteral("Boleto Sencillo")},
        };
        QCOMPARE(catalogue(workspace), expected);
    }

    void onlyTheLastExtensionIsTakenOff()
    {
        // boletoA.tsB.ts ran boletoAB.js when every ".ts" was taken out of the name.
        const WorkspaceFixture workspace;
        workspace.writeFile(QStringLiteral("ScriptCompra/boletoA.tsB.ts"), "");
        const QList<AvailableScript> scripts = catalogue(workspace);
        // The new script is first because its display name goes on with "A." where the next one
        // has "Ab", and '.' sorts before 'b'.
        QCOMPARE(scripts.first().name, QStringLiteral("boletoA.tsB"));
        QCOMPARE(scripts.first().fileName, QStringLiteral("boletoA.tsB.ts"));
        ScriptExecutorService service(workspace.applicationDir());
        QVERIFY(TestSupport::portablePath(service.getScriptPath(scripts.first().name)).endsWith(QStringLiteral("/ScriptCompra/boletoA.tsB.js")));
    }

    // A repository may ship any of the workspace's fixed places as a link to somewhere else:
    // the workspace is then not ready, and the catalogue does not look behind the link.
    void aFixedPlaceThatIsALinkMakesTheWorkspaceNotReady_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("Node") << QStringLiteral("Node");
        QTest::newRow("ScriptCompra") << QStringLiteral("ScriptCompra");
        QTest::newRow("temp_configs") << QStringLiteral("temp_configs");
        QTest::newRow("evidencias") << QStringLiteral("evidencias");
        QTest::newRow("config.json") << QStringLiteral("config.json");
    }

    void aFixedPlaceThatIsALinkMakesTheWorkspaceNotReady()
    {
        QFETCH(QString, place);
        const WorkspaceFixture workspace;
        QTemporaryDir outside;
        const QString inWorkspace = QDir(workspace.layout().workspacePath()).filePath(place);
        const QString target = outside.filePath(place);
        // The path must be vacated before a link can take its place. A place the fixture does not
        // create gets an empty folder as its target.
        if (QFileInfo::exists(inWorkspace))
            QVERIFY(QDir().rename(inWorkspace, target)); // the same content, now behind a link
        else
            QVERIFY(QDir().mkpath(target));
        MAKE_LINK_OR_SKIP(target, inWorkspace);

        const WorkspaceValidation result = validate(workspace.applicationDir());
        QVERIFY(!result.isReady);
        // Exactly one error: a linked place must not also be reported as missing.
        QCOMPARE(result.errors.size(), 1);
        QVERIFY2(result.errors.first().contains(inWorkspace) && result.errors.first().contains(QStringLiteral("enlace simbólico")),
                 qPrintable(result.errors.first()));
        // The fixture's valid scripts now sit behind the link, so a catalogue that followed it
        // would not be empty.
        if (place == QLatin1String("ScriptCompra"))
            QVERIFY(catalogue(workspace).isEmpty());
    }

    void catalogueSortsByCharacterCodes()
    {
        // A capital sorts before every lower-case letter; no locale collation.
        const WorkspaceFixture workspace;
        // Its display name is "Boleto Abc", which sorts first, as 'c' comes before the 'i' of
        // "Abierto". Sorted by file name, it would come last, after boletoZeta.
        workspace.writeFile(QStringLiteral("ScriptCompra/boletoabc.ts"), "");
        workspace.writeFile(QStringLiteral("ScriptCompra/boletoZeta.ts"), "");
        QStringList displayNames;
        for (const AvailableScript &script : catalogue(workspace))
            displayNames.append(script.displayName);
        QCOMPARE(displayNames, QStringList({"Boleto Abc", "Boleto Abierto", "Boleto Redondo", "Boleto Sencillo",
                                            "Boleto Zeta"}));
    }

    void catalogueWithoutScriptFolderIsEmpty()
    {
        const WorkspaceFixture workspace;
        workspace.removeFile(QStringLiteral("ScriptCompra"));
        // Capturing has to begin before the call. A missing script folder must give an empty list
        // without any logged message.
        TestSupport::DiagnosticsCapture diagnostics;
        QVERIFY(catalogue(workspace).isEmpty());
        QVERIFY(diagnostics.lines().isEmpty());
    }

    void validation_data()
    {
        // Paths are handled in list order by validation(): a plain one is removed, and one that
        // starts with '+' is then created as a folder.
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<bool>("isReady");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("ready") << QStringList{} << true << QStringList{} << QStringList{};
        // Missing files of this kind give warnings only, so the workspace stays ready.
        QTest::newRow("no config.json nor package.json")
            << QStringList{"config.json", "ScriptCompra/package.json"} << true << QStringList{}
            << QStringList{"package.json no encontrado en ScriptCompra",
                           "config.json no encontrado (se creará automáticamente)"};
        // The files are removed in the opposite order to the expected warnings, which shows that
        // the order comes from the service, not from the alphabet: Sencillo is reported before
        // Abierto.
        QTest::newRow("missing expected scripts, in their order")
            << QStringList{"ScriptCompra/boletoAbierto.ts", "ScriptCompra/boletoSencillo.ts"} << true << QStringList{}
            << QStringList{"Script boletoSencillo.ts no encontrado", "Script boletoAbierto.ts no encontrado"};
        // Without the folder, its package.json and scripts are not reported one by one; the single
        // error stands for them.
        QTest::newRow("no script folder")
            << QStringList{"ScriptCompra"} << false << QStringList{"Carpeta ScriptCompra no encontrada"}
            << QStringList{};
        QTest::newRow("no runtime and no script folder, runtime first")
            << QStringList{WorkspaceFixture::nodeRuntime(), "ScriptCompra", "config.json"} << false
            << QStringList{"Node.js no encontrado en: %NODE%", "Carpeta ScriptCompra no encontrada"}
            << QStringList{"config.json no encontrado (se creará automáticamente)"};
        // Something exists at the runtime's path, but a folder there counts as no runtime.
        QTest::newRow("runtime path is a folder")
            << QStringList{WorkspaceFixture::nodeRuntime(), u'+' + WorkspaceFixture::nodeRuntime()} << false << QStringList{"Node.js no encontrado en: %NODE%"}
            << QStringList{};
    }

    void validation()
    {
        QFETCH(QStringList, removed);
        QFETCH(bool, isReady);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);

        const WorkspaceFixture workspace;
        for (const QString &path : removed) {
            if (path.startsWith(u'+'))
                QDir().mkpath(QDir(workspace.layout().workspacePath()).filePath(path.mid(1)));
            else
                workspace.removeFile(path);
        }
        // The runtime's full path is known only once this fixture exists, so the rows carry a
        // placeholder. QFETCH made a local copy, and the row itself stays unchanged.
        errors.replaceInStrings(QStringLiteral("%NODE%"), workspace.layout().nodeExecutablePath());

        const WorkspaceValidation result = validate(workspace.applicationDir());
        // The messages are compared before the flag, because the first failed comparison ends the
        // test and the messages tell more.
        QCOMPARE(result.errors, errors);
        QCOMPARE(result.warnings, warnings);
        QCOMPARE(result.isReady, isReady);
        // The map form must carry the same flag under the key "isReady".
        QCOMPARE(result.toVariantMap().value(QStringLiteral("isReady")).toBool(), isReady);
    }

    void validationWithoutWorkspaceGivesOneError()
    {
        QTemporaryDir applicationDir;
        const WorkspaceValidation result = validate(applicationDir.path());
        // Without a workspace the check reports this alone, with no follow-up errors or warnings
        // about what would be inside it.
        QCOMPARE(result.errors, QStringList{QStringLiteral("Workspace no existe. Clona el repositorio primero.")});
        QVERIFY(result.warnings.isEmpty());
        QVERIFY(!result.isReady);
        QVERIFY2(!QFileInfo::exists(applicationDir.filePath(QStringLiteral("workspace"))),
                 "the check must never create the workspace");
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestScriptCatalogue)
#include "tst_script_catalogue.moc"
