// labels: integration
// The command line's `run` as CI uses it, on every platform the program is built for: the real
// program runs compiled scripts through the workspace's Node.js, two at a time, and answers with
// its verdict (the exit code) and a JUnit report. The Windows build runs it under Wine with Node.js
// for Windows and the console build of the program (sendaluz-bot.com); Linux's own details
// (signals, process groups, the credential store) are in tst_cli.
#include "cli_process.h"
#include "test_support.h"
#include "workspace_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QXmlStreamReader>

namespace {

struct JunitCase {
    QString className;
    QString outcome = QStringLiteral("passed");
    QString message;
    QString systemOut;
};

// The test cases of a JUnit report, with the suite's counts in `suite`; nothing when it is not
// well-formed.
QList<JunitCase> readJunit(const QString &path, QMap<QString, QString> &suite)
{
    QList<JunitCase> cases;
    QXmlStreamReader xml(TestSupport::readFile(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"testsuite") {
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                suite.insert(attribute.name().toString(), attribute.value().toString());
        } else if (name == u"testcase") {
            cases.append({xml.attributes().value(QStringLiteral("classname")).toString()});
        } else if (!cases.isEmpty() && (name == u"failure" || name == u"error")) {
            cases.last().outcome = name.toString();
            cases.last().message = xml.attributes().value(QStringLiteral("message")).toString();
        } else if (!cases.isEmpty() && name == u"system-out") {
            cases.last().systemOut = xml.readElementText();
        }
    }
    return xml.hasError() ? QList<JunitCase>() : cases;
}

} // namespace

class TestCliRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runGivesTheVerdictAndTheJunitReport_data()
    {
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outcomes");
        QTest::newRow("every script passes") << QStringList{QStringLiteral("boletoSencillo")} << 0
                                             << QStringList{QStringLiteral("passed")};
        QTest::newRow("one script fails")
            << QStringList{QStringLiteral("boletoSencillo"), QStringLiteral("boletoRedondo")} << 1
            << QStringList{QStringLiteral("passed"), QStringLiteral("failure")};
    }

    void runGivesTheVerdictAndTheJunitReport()
    {
        QFETCH(QStringList, scripts);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outcomes);
        const WorkspaceFixture fixture;
        // The script reads its configuration and keeps a screenshot, as the purchase scripts do.
        fixture.writeCompiledScript(QStringLiteral("boletoSencillo"),
                                    "const fs = require('fs'), path = require('path');\n"
                                    "const config = JSON.parse(fs.readFileSync(process.env.CONFIG_PATH, 'utf8'));\n"
                                    "console.log('headless=' + config.browser.headless + ' año ✓');\n"
                                    "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'paso1.png'), 'png');\n");
        fixture.writeCompiledScript(QStringLiteral("boletoRedondo"),
                                    "console.error('sin asientos'); process.exitCode = 3;\n");
        const QString junit = fixture.applicationDir() + QStringLiteral("/reportes/junit.xml");
        QVERIFY(QDir().mkpath(QFileInfo(junit).path()));

        CliProcess program(QStringLiteral(SENDALUZ_BOT_PATH),
                           QStringList{QStringLiteral("run")} + scripts
                               + QStringList{QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--junit"),
                                             junit, QStringLiteral("--app-dir"), fixture.applicationDir()});
        const CliResult result = program.finish();
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.describe()));
        QVERIFY2(result.out.contains(QStringLiteral("headless=")), qPrintable(result.describe()));

        QMap<QString, QString> suite;
        const QList<JunitCase> cases = readJunit(junit, suite);
        QCOMPARE(cases.size(), scripts.size());
        QCOMPARE(suite.value(QStringLiteral("tests")), QString::number(scripts.size()));
        QCOMPARE(suite.value(QStringLiteral("failures")), QString::number(outcomes.count(QStringLiteral("failure"))));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            QCOMPARE(cases.at(i).className, scripts.at(i));
            QCOMPARE(cases.at(i).outcome, outcomes.at(i));
        }
        // The script's output as it wrote it (UTF-8 through the pipe), and its screenshot attached.
        QVERIFY2(cases.at(0).systemOut.contains(QStringLiteral("año ✓")), qPrintable(cases.at(0).systemOut));
        QVERIFY2(cases.at(0).systemOut.contains(QStringLiteral("paso1.png]]")), qPrintable(cases.at(0).systemOut));
        if (scripts.size() > 1)
            QCOMPARE(cases.at(1).message, QStringLiteral("Ejecución terminó con errores (código: 3)"));
    }
};

QTEST_GUILESS_MAIN(TestCliRun)
#include "tst_cli_run.moc"
