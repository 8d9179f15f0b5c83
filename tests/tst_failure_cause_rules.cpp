// labels: unit
#include "test_support.h"

#include "services/failure_cause_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::readFile;
using TestSupport::writeFile;

// Checks how a set of rules turns a run's exit code and console lines into one named cause, and
// how that set survives the trip through a JSON file. The first tests call causeOf on the default
// rules and on a small set read from text; the later ones call load on a temporary folder whose
// file is absent, damaged or a link. FailureCauseRules::defaults() is the yardstick there: a file
// that cannot be used must give rules equal to it. The tests share no state, so their order does
// not matter.
class TestFailureCauseRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The default rules name the causes of what a purchase script prints when it fails.
    void defaultCauses_data()
    {
        // An empty optional stands for a run without an exit code, as in the rows for the runner's
        // time limit and for a run that never started.
        QTest::addColumn<std::optional<int>>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("cause");
        const std::optional<int> one = 1;
        QTest::newRow("the runner's time limit") << std::optional<int>() << QStringList{u"⏱️ TIMEOUT: 300 s sin actividad"_s}
                                                 << u"Tiempo de espera agotado"_s;
        QTest::newRow("a wait that ran out") << one << QStringList{u"page.goto: Timeout 30000ms exceeded."_s}
                                             << u"Tiempo de espera agotado"_s;
        // Its first line ends in the same "Timeout 30000ms exceeded." as the row above, so the
        // locator's cause has to win over that of a wait that ran out.
        QTest::newRow("a locator that never appeared")
            << one << QStringList{u"locator.click: Timeout 30000ms exceeded."_s, u"  - waiting for locator('#pagar')"_s}
            << u"Elemento no encontrado"_s;
        QTest::newRow("a refused card, any case") << one << QStringList{u"ERROR: TARJETA RECHAZADA por el banco"_s}
                                                  << u"Pago rechazado"_s;
        QTest::newRow("the site down") << one << QStringList{u"page.goto: net::ERR_CONNECTION_REFUSED at http://localhost"_s}
                                       << u"Sitio no disponible"_s;
        // Neither this text nor exit code 3 fits a more precise cause, so the answer is the
        // general one; the last row reaches it with no code and no lines.
        QTest::newRow("anything else") << std::optional<int>(3)
                                       << QStringList{u"TypeError: Cannot read properties of undefined"_s}
                                       << u"Error del script"_s;
        QTest::newRow("a run that never started") << std::optional<int>() << QStringList() << u"Error del script"_s;
    }

    void defaultCauses()
    {
        QFETCH(std::optional<int>, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QString, cause);
        QCOMPARE(FailureCauseRules::defaults().causeOf(exitCode, lines), cause);
    }

    // The team's own rules: exit codes and texts together, the first rule that holds wins, and
    // only the last lines count.
    void teamRules()
    {
        const FailureCauseRules rules = FailureCauseRules::fromFileText(R"({
  "lastLines": 2,
  "rules": [
    {"cause": "Asiento ocupado", "exitCodes": [4], "texts": ["asiento"]},
    {"cause": "Salida 4", "exitCodes": [4]},
    {"cause": "Asiento", "texts": ["asiento"]}
  ]
})");
        QCOMPARE(rules.consoleLines(), 2);
        // Exit code 4 and the text both fit, so the first rule wins although the other two would
        // hold as well.
        QCOMPARE(rules.causeOf(4, {u"el asiento 12 ya no está libre"_s}), u"Asiento ocupado"_s);
        // Without the text the first rule fails, since it needs both of its conditions, and the
        // code alone settles it.
        QCOMPARE(rules.causeOf(4, {u"otra cosa"_s}), u"Salida 4"_s);
        QCOMPARE(rules.causeOf(1, {u"el asiento 12 ya no está libre"_s}), u"Asiento"_s);
        // With lastLines at 2 only "uno" and "dos" are looked at; the line about the seat is third
        // from the end, and exit code 1 fits no rule.
        QCOMPARE(rules.causeOf(1, {u"el asiento 12 ya no está libre"_s, u"uno"_s, u"dos"_s}), u"Error del script"_s);
        // The causes come in the order of the rules and end with the fallback, which the file does
        // not name.
        QCOMPARE(rules.causes(), (QStringList{u"Asiento ocupado"_s, u"Salida 4"_s, u"Asiento"_s, u"Error del script"_s}));
        // What is written is read back the same.
        QCOMPARE(FailureCauseRules::fromFileText(rules.toFileText()), rules);
    }

    // A new application folder gets the defaults as a file the team can edit.
    void missingFileIsWrittenWithTheDefaults()
    {
        QTemporaryDir dir;
        const FailureCauseRules::Loaded loaded = FailureCauseRules::load(dir.path());
        QVERIFY(loaded.warning.isEmpty());
        QCOMPARE(loaded.rules, FailureCauseRules::defaults());
        const QString path = dir.filePath(u"causas_fallo.json"_s);
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(FailureCauseRules::fromFileText(readFile(path)), FailureCauseRules::defaults());
        // The second load finds the file the first one wrote and must come to the same rules.
        QCOMPARE(FailureCauseRules::load(dir.path()).rules, FailureCauseRules::defaults());
    }

    // A damaged file: one clear warning, the defaults, and the file left as the team wrote it.
    void damagedFileGivesAWarningAndTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("{\"rules\": [") << QString();
        QTest::newRow("no rules") << QByteArray("{}") << u"falta \"rules\""_s;
        QTest::newRow("a rule without a cause") << QByteArray(R"({"rules": [{"texts": ["x"]}]})") << u"la regla 1 necesita \"cause\""_s;
        QTest::newRow("a rule without conditions") << QByteArray(R"({"rules": [{"cause": "Todo"}]})")
                                                   << u"la regla 1 (\"Todo\") necesita \"exitCodes\" o \"texts\""_s;
        QTest::newRow("an exit code that is text") << QByteArray(R"({"rules": [{"cause": "X", "exitCodes": ["1"]}]})")
                                                   << u"\"exitCodes\" debe ser una lista de números enteros"_s;
        // The rules list is present here, so the complaint can only be about lastLines.
        QTest::newRow("too many last lines") << QByteArray(R"({"lastLines": 5000, "rules": []})") << u"\"lastLines\""_s;
    }

    void damagedFileGivesAWarningAndTheDefaults()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"causas_fallo.json"_s);
        writeFile(path, text);
        const FailureCauseRules::Loaded loaded = FailureCauseRules::load(dir.path());
        QCOMPARE(loaded.rules, FailureCauseRules::defaults());
        QVERIFY2(loaded.warning.startsWith(u"⚠️ Las reglas de causas de fallo de "_s + path + u" no son válidas"_s),
                 qPrintable(loaded.warning));
        QVERIFY2(loaded.warning.endsWith(u"se usan las predeterminadas"_s), qPrintable(loaded.warning));
        QVERIFY2(loaded.warning.contains(reason), qPrintable(loaded.warning));
        // The bytes are compared, so even a rewrite with the defaults would fail the test.
        QCOMPARE(readFile(path), text);
    }

    // A link in the file's place is neither followed nor written over.
    void linkInThePlaceOfTheFile()
    {
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(u"otro.json"_s);
        // The linked file holds valid rules that differ from the defaults, so following the link
        // would show in the comparison below.
        writeFile(elsewhere, R"({"rules": [{"cause": "Ajena", "texts": ["x"]}]})");
        MAKE_LINK_OR_SKIP(elsewhere, dir.filePath(u"causas_fallo.json"_s));
        const FailureCauseRules::Loaded loaded = FailureCauseRules::load(dir.path());
        QCOMPARE(loaded.rules, FailureCauseRules::defaults());
        QVERIFY(!loaded.warning.isEmpty());
        QCOMPARE(readFile(elsewhere), QByteArray(R"({"rules": [{"cause": "Ajena", "texts": ["x"]}]})"));
    }
};

QTEST_GUILESS_MAIN(TestFailureCauseRules)
#include "tst_failure_cause_rules.moc"
