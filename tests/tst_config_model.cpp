// labels: unit
#include "build_settings.h"
#include "models/config_model.h"
#include "platform/errors.h"
#include "test_support.h"

#include <QTest>

// Checks ConfigModel's JSON form in both directions, and the browser name derived from the
// configured path. Writing is compared byte for byte with a fixture, and a fully filled model must
// come back equal after writing and reading. Reading is then tried on the default configuration
// with a single value changed or removed, so a row's result comes from that one change. Rows may
// therefore rely on default values, and a changed default can affect them.
class TestConfigModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultConfigFileText()
    {
        // The fixture is the file byte for byte, with the build settings as placeholders.
        QByteArray expected = TestSupport::readFile(QStringLiteral(SENDALUZ_FIXTURES_DIR "/default_config.json"));
        // The browser path gets its backslashes doubled before it is inserted, as JSON writes
        // them: C:\x stands in the file as C:\\x. The other three values go in as they are, so
        // they must hold no character that JSON escapes.
        expected.replace("@BROWSER@", QByteArray(BuildSettings::defaultBrowserPath).replace("\\", "\\\\"))
            .replace("@URL@", BuildSettings::defaultWebUrl)
            .replace("@EMAIL@", BuildSettings::placeholderEmail)
            .replace("@PHONE@", BuildSettings::placeholderPhone);
        // All bytes count, so key order, indentation and the end of the text are fixed along with
        // the values.
        QCOMPARE(ConfigModel::defaultConfig().toFileText(), expected);
    }

    void roundTripKeepsEveryField()
    {
        // The values bring in quotes, backslashes, a tab, a line break, accents and a control
        // character, so each kind of escaping is used. A new field is covered only when it is set
        // here to something other than its default: otherwise losing it would go unnoticed.
        ConfigModel config;
        config.chromePath = QStringLiteral("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");
        config.url = QStringLiteral("https://pruebas.example.mx/compra?x=\"1\"");
        config.browser = {true, {1280, 720}};
        config.search = {QStringLiteral("Querétaro"), QStringLiteral("León\tGto\n"), DateConfig{QStringLiteral("offset"), 12}, false};
        config.passenger = {QStringLiteral("José"), QStringLiteral("Núñez Peña"), QStringLiteral("jose@example.mx"), QStringLiteral("5500000000")};
        config.payment = {QStringLiteral("4111111111111111"), QStringLiteral("JOSÉ NÚÑEZ"), QStringLiteral("01/2031"), QStringLiteral("123")};
        config.login = LoginConfig{true, QStringLiteral("login@example.mx"), QStringLiteral("pa\\ss\u0001")};

        const QByteArray text = config.toFileText();
        QVERIFY(text.contains("\"origin\": \"Querétaro\"")); // accented letters as they are
        QVERIFY(text.contains("\\u0001"));                   // control characters escaped
        QVERIFY(!text.endsWith('\n'));
        QCOMPARE(ConfigModel::fromFileText(text), config);

        // Unset optionals are written as null and not left out, and null must read back as unset.
        ConfigModel withoutOptionals = config;
        withoutOptionals.login.reset();
        withoutOptionals.search.date.reset();
        const QByteArray bare = withoutOptionals.toFileText();
        QVERIFY(bare.contains("\"login\": null"));
        QVERIFY(bare.contains("\"date\": null"));
        QCOMPARE(ConfigModel::fromFileText(bare), withoutOptionals);
    }

    void readingChecksTypes_data()
    {
        QTest::addColumn<QByteArray>("change"); // JSON Pointer path and its new value, or "-path" to remove
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("check");     // what the read configuration must show

        // Fractions are cut toward zero, not rounded: 7.9 gives 7, and -3.7 in the next row gives
        // -3, where rounding down would give -4.
        QTest::newRow("days with a fraction is cut") << QByteArray("/search/date/days=7.9") << true << "days=7";
        QTest::newRow("negative fraction toward zero") << QByteArray("/browser/viewport/width=-3.7") << true << "width=-3";
        QTest::newRow("days as a string") << QByteArray("/search/date/days=\"7\"") << false << "";
        QTest::newRow("headless as a string") << QByteArray("/browser/headless=\"false\"") << false << "";
        QTest::newRow("number where text belongs") << QByteArray("/passenger/phone=5512345678") << false << "";
        QTest::newRow("null in a required place") << QByteArray("/payment/cvv=null") << false << "";
        QTest::newRow("passenger missing") << QByteArray("-/passenger") << false << "";
        // The login and the search date may be absent or null; the passenger row above shows that
        // a required section may not.
        QTest::newRow("login missing") << QByteArray("-/login") << true << "login=none";
        QTest::newRow("login null") << QByteArray("/login=null") << true << "login=none";
        QTest::newRow("date missing") << QByteArray("-/search/date") << true << "date=none";
        QTest::newRow("login not an object") << QByteArray("/login=true") << false << "";
        // 1e300 is valid JSON but has no int value, and converting it in C++ would be undefined,
        // so reading has to refuse it.
        QTest::newRow("width too large for an integer") << QByteArray("/browser/viewport/width=1e300") << false << "";
        // An unknown key does not stop the reading, but it is not carried along: the text written
        // afterwards must not contain it.
        QTest::newRow("unknown key ignored") << QByteArray("/browser/zoom=2") << true << "width=1600";
    }

    void readingChecksTypes()
    {
        QFETCH(QByteArray, change);
        QFETCH(bool, readable);
        QFETCH(QString, check);

        OrderedJson json = ConfigModel::defaultConfig().toJson();
        if (change.startsWith('-')) {
            // The key is erased from the object that holds it: "-/search/date" gives the parent
            // /search and the key "date", while "-/passenger" has the root as its parent.
            const auto pointer = OrderedJson::json_pointer(change.mid(1).toStdString());
            json[pointer.parent_pointer()].erase(pointer.back());
        } else {
            // The split is at the first "=", so a path may not contain one. The right side is
            // parsed as JSON: 7 is a number, but "7" with its quotes is text. Assigning through a
            // pointer creates a missing key, which is how zoom gets in.
            const int equals = change.indexOf('=');
            json[OrderedJson::json_pointer(change.left(equals).toStdString())] =
                OrderedJson::parse(change.mid(equals + 1).toStdString());
        }

        try {
            const ConfigModel config = ConfigModel::fromJson(json);
            // Reached only when fromJson did not throw, so a row marked unreadable fails here.
            QVERIFY2(readable, "a damaged configuration was read");
            // A new check word needs its own branch in this chain, since a word without one is
            // compared with nothing.
            if (check == QLatin1String("days=7"))
                QCOMPARE(config.search.date->days, 7);
            else if (check == QLatin1String("width=-3"))
                QCOMPARE(config.browser.viewport.width, -3);
            else if (check == QLatin1String("login=none"))
                QVERIFY(!config.login);
            else if (check == QLatin1String("date=none"))
                QVERIFY(!config.search.date);
            else if (check == QLatin1String("width=1600"))
                QVERIFY(!config.toFileText().contains("zoom"));
        } catch (const FormatError &error) {
            // Only FormatError counts as a refusal; another exception type leaves the function and
            // fails the test.
            QVERIFY2(!readable, error.what());
        }
    }

    void navegador_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("chrome") << "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe" << "Chrome";
        // The match is case-sensitive: "msedge/edge" has no "Edge", so the general name is used.
        // The default Windows path below matches through its folder "Edge", not through
        // msedge.exe.
        QTest::newRow("edge only in lower case") << "/opt/microsoft/msedge/edge" << "Navegador";
        QTest::newRow("default windows path") << "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe" << "Edge";
        // Both names occur, so the order of the tests decides: Edge is looked for first.
        QTest::newRow("edge wins over chrome") << "Edge/Chrome" << "Edge";
        QTest::newRow("chromium") << "/usr/bin/chromium" << "Navegador";
    }

    void navegador()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        ConfigModel config = ConfigModel::defaultConfig();
        config.chromePath = path;
        QCOMPARE(config.navegador(), name);
    }
};

QTEST_GUILESS_MAIN(TestConfigModel)
#include "tst_config_model.moc"
