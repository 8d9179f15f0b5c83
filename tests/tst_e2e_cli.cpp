// labels: e2e
// The command line against the demo world: store the demo credentials, clone the demo repository
// from the local "GitLab", and buy three tickets at once in Debian's Chromium on the demo site; then
// two scripts with the demo's three test-data profiles, all at once and split over two shards.
#include "demo_world.h"
#include "private_keyring.h"
#include "test_support.h"

#include "models/config_model.h"
#include "models/test_profile.h"
#include "services/config_service.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the built command-line program as a child process through whole scenarios and judges it
// from outside: by exit code, printed text, JUnit reports and evidence folders. Both tests go the
// same way, storing credentials, cloning, preparing the test data and then running scripts,
// because each step works on what the one before left in the same --app-dir folder. runCli starts
// the program and waits for it; the report and folder readers turn what a run left on disk into
// maps that are compared with expected ones. main wraps the class in a private keyring session,
// and a test skips itself when that session is not "ok".
constexpr int cloneTimeoutMs = 5 * 60 * 1000;
// Bounds one whole run command, not one script: in the profile test it has to hold six executions,
// two at a time.
constexpr int runTimeoutMs = 8 * 60 * 1000;

// What one finished command left behind. exitCode starts at -1, which no check here accepts, so a
// command that was killed fails its test.
struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    // Both streams in one text, for the failure messages: the reason may stand in either of them.
    QString both() const { return out + u"\n--- stderr:\n"_s + err; }
};

// Blocks until the child ends or timeoutMs is over. The input goes to the child's standard input,
// and the result holds both streams even after a timeout.
CliResult runCli(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs,
                 const QByteArray &input = {})
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(SENDALUZ_BOT_PATH), arguments);
    child.write(input);
    // Gives the child an end of file after the input; without it a command that reads to the end
    // of its input would wait until the timeout.
    child.closeWriteChannel();
    CliResult result;
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        // Waits for the killed child to be gone, so that the exit status and the last output are
        // settled before they are read below.
        child.waitForFinished();
        result.err = u"timed out: "_s;
    }
    // A killed or crashed child ends with CrashExit and keeps the -1, so its meaningless exit code
    // is not taken for a result.
    if (child.exitStatus() == QProcess::NormalExit)
        result.exitCode = child.exitCode();
    result.out = QString::fromUtf8(child.readAllStandardOutput());
    // Appended, not assigned, to keep the "timed out: " mark in front of whatever the child wrote.
    result.err += QString::fromUtf8(child.readAllStandardError());
    return result;
}

// Test case class (the script) → outcome ("passed", "failure", "error", "skipped") of a JUnit report.
QMap<QString, QString> junitOutcomes(const QString &path)
{
    // Keyed by class name, so several cases of one class leave a single entry. That suits one case
    // per script; a run with profiles is read by case name with junitCases.
    QMap<QString, QString> outcomes;
    QString current;
    QXmlStreamReader xml(TestSupport::readFile(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"testcase") {
            current = xml.attributes().value(u"classname"_s).toString();
            // A pass has no element of its own in JUnit, so a case counts as passed until a
            // failure, error or skipped element inside it overwrites the entry.
            outcomes.insert(current, u"passed"_s);
        } else if (xml.name() == u"failure" || xml.name() == u"error" || xml.name() == u"skipped") {
            outcomes.insert(current, xml.name().toString());
        }
    }
    // A broken report becomes a map with one entry that no expected map holds, so the caller's
    // comparison fails and prints the parser's message.
    return xml.hasError() ? QMap<QString, QString>{{u"not well-formed"_s, xml.errorString()}} : outcomes;
}

// Test case name → outcome and system-out of a JUnit report.
struct JunitCase {
    // The default carries meaning: junitCases inserts an empty JunitCase at each testcase element
    // and changes it only on a failure, error or skipped element.
    QString outcome = QStringLiteral("passed");
    QString console;
};
QMap<QString, JunitCase> junitCases(const QString &path)
{
    QMap<QString, JunitCase> cases;
    QString current;
    QXmlStreamReader xml(TestSupport::readFile(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"testcase") {
            current = xml.attributes().value(u"name"_s).toString();
            cases.insert(current, {});
        } else if (xml.name() == u"failure" || xml.name() == u"error" || xml.name() == u"skipped") {
            cases[current].outcome = xml.name().toString();
        } else if (xml.name() == u"system-out") {
            // Reads on to the closing tag. An element nested in the console text is a parser error
            // by default and ends in the "not well-formed" entry.
            cases[current].console = xml.readElementText();
        }
    }
    // The parser's message takes the place of the outcome, where the comparison of outcomes shows
    // it.
    return xml.hasError() ? QMap<QString, JunitCase>{{u"not well-formed"_s, {xml.errorString(), {}}}} : cases;
}

// Screenshot count of each evidence folder, by folder name.
QMap<QString, int> screenshotsByFolder(const QString &evidenceRoot)
{
    // A folder without PNG files is entered with 0, so the size of the map is the number of
    // evidence folders. A missing root gives an empty map.
    QMap<QString, int> counts;
    const auto folders = QDir(evidenceRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders)
        counts.insert(folder, QDir(evidenceRoot + u'/' + folder).entryList({u"*.png"_s}, QDir::Files).size());
    return counts;
}

} // namespace

// Each slot builds its own DemoWorld and application folder, so either can run alone and their
// order does not matter.
class TestEndToEndCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clonesAndBuysThreeTicketsAtOnce()
    {
        // The variable holds "ok" or something else that goes into the skip message: a machine
        // without a Secret Service skips the test and does not fail it.
        if (qEnvironmentVariable(TestSupport::keyringSessionVariable) != u"ok")
            QSKIP(qPrintable(u"no Secret Service: "_s + qEnvironmentVariable(TestSupport::keyringSessionVariable)));
        DemoWorld demo;
        QVERIFY2(demo.startError().isEmpty(), qPrintable(demo.startError()));
        QTemporaryDir applicationDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set in a copy of the environment that only the child processes get; the test's own
        // environment stays as it was.
        environment.insert(u"SENDALUZ_REPOSITORY_URL"_s, demo.repositoryUrl());
        const QStringList appDir{u"--app-dir"_s, applicationDir.path()};

        // The token goes in as a line on standard input, not as an argument, where the process
        // list would show it.
        CliResult result = runCli(QStringList{u"credentials"_s, u"set"_s, u"--user"_s, demo.user()} + appDir,
                                  environment, 30000, demo.token().toUtf8() + '\n');
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));

        result = runCli(QStringList{u"clone"_s} + appDir, environment, cloneTimeoutMs);
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));
        QVERIFY2(!result.out.contains(demo.token()) && !result.err.contains(demo.token()), "the token was printed");
        const QString workspace = applicationDir.filePath(u"workspace"_s);
        QVERIFY(QFileInfo::exists(workspace + u"/ScriptCompra/boletoSencillo.ts"_s));

        // Headless here: this test program has no display.
        ConfigService configService(applicationDir.path());
        // Reads the configuration, changes two values and writes it back before the run, which
        // gets no configuration option and so depends on what lies in the application folder.
        ConfigModel config = configService.readConfig();
        config.url = demo.siteUrl();
        config.browser.headless = true;
        configService.writeConfig(config);

        const QString junit = applicationDir.filePath(u"junit.xml"_s);
        result = runCli(QStringList{u"run"_s, u"boletoSencillo"_s, u"boletoRedondo"_s, u"boletoAbierto"_s, u"--jobs"_s,
                                    u"3"_s, u"--junit"_s, junit} + appDir,
                        environment, runTimeoutMs);
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));
        const QMap<QString, QString> expected{
            {u"boletoAbierto"_s, u"passed"_s}, {u"boletoRedondo"_s, u"passed"_s}, {u"boletoSencillo"_s, u"passed"_s}};
        QCOMPARE(junitOutcomes(junit), expected);

        // Each run kept its own evidence folder with a screenshot of every important step.
        const QMap<QString, int> screenshots = screenshotsByFolder(workspace + u"/evidencias"_s);
        // One folder per script: executions running at once must not share one.
        QCOMPARE(screenshots.size(), 3);
        for (auto folder = screenshots.cbegin(); folder != screenshots.cend(); ++folder)
            QVERIFY2(folder.value() >= 3, qPrintable(folder.key() + u": "_s + QString::number(folder.value())));

        // The names come from the disk, so the history command is held against the evidence that
        // is really there.
        result = runCli(QStringList{u"history"_s} + appDir, environment, 30000);
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));
        for (const QString &folder : screenshots.keys())
            QVERIFY2(result.out.contains(folder), qPrintable(result.out));
    }

    // The demo's profiles (accepted card, refused card, a second passenger on another route) with
    // two scripts: six executions with their own evidence and JUnit case each, the refused card's
    // failing with the site's refusal in their console; then the same pairs over two shards.
    void runsTwoScriptsWithTheDemoProfiles()
    {
        if (qEnvironmentVariable(TestSupport::keyringSessionVariable) != u"ok")
            QSKIP(qPrintable(u"no Secret Service: "_s + qEnvironmentVariable(TestSupport::keyringSessionVariable)));
        DemoWorld demo;
        QVERIFY2(demo.startError().isEmpty(), qPrintable(demo.startError()));
        QTemporaryDir applicationDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_REPOSITORY_URL"_s, demo.repositoryUrl());
        const QStringList appDir{u"--app-dir"_s, applicationDir.path()};
        CliResult result = runCli(QStringList{u"credentials"_s, u"set"_s, u"--user"_s, demo.user()} + appDir,
                                  environment, 30000, demo.token().toUtf8() + '\n');
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));
        result = runCli(QStringList{u"clone"_s} + appDir, environment, cloneTimeoutMs);
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));

        // The shipped profiles point at the demo site of `make run` and keep the browser's window:
        // here the site has a port of its own and there is no display.
        const QDir shipped(QStringLiteral(SENDALUZ_SOURCE_DIR "/demo/perfiles"));
        // Sorted by name, so the list can be compared exactly. A profile added to the demo folder
        // fails here, before it changes the six executions counted below.
        const QStringList files = shipped.entryList({u"*.json"_s}, QDir::Files, QDir::Name);
        QCOMPARE(files, (QStringList{u"segundo-pasajero.json"_s, u"tarjeta-aceptada.json"_s, u"tarjeta-rechazada.json"_s}));
        QStringList profileOptions;
        for (const QString &file : files) {
            TestProfile profile = TestProfile::fromFileText(TestSupport::readFile(shipped.filePath(file)), file);
            profile.config.url = demo.siteUrl();
            profile.config.browser.headless = true;
            // The same file is overwritten for each profile. That works because runCli returns
            // only after the import has ended, and because --name gives the profile its name.
            const QString adjusted = applicationDir.filePath(u"origen.json"_s);
            TestSupport::writeFile(adjusted, profile.config.toFileText());
            result = runCli(QStringList{u"profiles"_s, u"import"_s, adjusted, u"--name"_s, profile.name} + appDir, environment, 30000);
            QVERIFY2(result.exitCode == 0, qPrintable(result.both()));
            profileOptions += {u"--profile"_s, profile.name};
        }
        QCOMPARE(DemoWorld::refusedCardNumber(), u"4000000000000002"_s); // the card of tarjeta-rechazada

        const QStringList scripts{u"boletoSencillo"_s, u"boletoRedondo"_s};
        // Two scripts by three profiles make six entries, such as "boletoRedondo
        // [tarjeta-rechazada]" with "failure"; the refused card accounts for two of them.
        QMap<QString, QString> expected;
        for (const QString &script : scripts)
            for (const QString &profile : {u"segundo-pasajero"_s, u"tarjeta-aceptada"_s, u"tarjeta-rechazada"_s})
                expected.insert(script + u" ["_s + profile + u']', profile == u"tarjeta-rechazada" ? u"failure"_s : u"passed"_s);

        const QString junit = applicationDir.filePath(u"junit.xml"_s);
        result = runCli(QStringList{u"run"_s} + scripts + profileOptions
                            + QStringList{u"--jobs"_s, u"2"_s, u"--junit"_s, junit} + appDir,
                        environment, runTimeoutMs);
        QVERIFY2(result.exitCode == 1, qPrintable(result.both())); // the refused card fails its two runs
        const QMap<QString, JunitCase> cases = junitCases(junit);
        QMap<QString, QString> outcomes;
        for (auto testCase = cases.cbegin(); testCase != cases.cend(); ++testCase) {
            outcomes.insert(testCase.key(), testCase->outcome);
            if (testCase.key().endsWith(u"[tarjeta-rechazada]"_s))
                QVERIFY2(testCase->console.contains(u"Pago rechazado: la tarjeta fue declinada por el banco emisor."_s),
                         qPrintable(testCase->console));
        }
        // Comparing whole maps also catches a pair that is missing from the report or was not
        // asked for.
        QCOMPARE(outcomes, expected);
        const QMap<QString, int> screenshots = screenshotsByFolder(applicationDir.filePath(u"workspace/evidencias"_s));
        QCOMPARE(screenshots.size(), 6);
        for (auto folder = screenshots.cbegin(); folder != screenshots.cend(); ++folder)
            QVERIFY2(folder.value() >= 1, qPrintable(folder.key()));

        // Two shards run every pair exactly once between them.
        QStringList ran;
        for (const QString &shard : {u"1/2"_s, u"2/2"_s}) {
            // "1/2" gives junit-1.xml and "2/2" gives junit-2.xml, so the shards do not overwrite
            // each other's report.
            const QString shardReport = applicationDir.filePath(u"junit-"_s + shard.left(1) + u".xml"_s);
            result = runCli(QStringList{u"run"_s} + scripts + profileOptions
                                + QStringList{u"--shard"_s, shard, u"--jobs"_s, u"2"_s, u"--junit"_s, shardReport} + appDir,
                            environment, runTimeoutMs);
            // How the two refused pairs fall over the shards is left open: a shard with one of
            // them ends with 1, a shard without ends with 0. A timeout's -1 passes neither way.
            QVERIFY2(result.exitCode == 0 || result.exitCode == 1, qPrintable(result.both()));
            const QMap<QString, JunitCase> slice = junitCases(shardReport);
            for (auto testCase = slice.cbegin(); testCase != slice.cend(); ++testCase) {
                ran.append(testCase.key());
                // A case name outside the expected map gives an empty string here, which equals no
                // outcome.
                QCOMPARE(testCase->outcome, expected.value(testCase.key()));
            }
        }
        ran.sort();
        // ran is a list, not a set, so a pair run by both shards makes seven entries and fails, as
        // a pair run by neither does with five. Sorting puts it in the ascending order that
        // QMap::keys() has.
        QCOMPARE(ran, expected.keys());
    }
};

int main(int argc, char **argv)
{
    // Used in place of a QTEST_MAIN macro because the keyring session has to surround the whole
    // test run.
    return TestSupport::runTestsWithPrivateKeyring<TestEndToEndCommandLine>(argc, argv);
}

#include "tst_e2e_cli.moc"
