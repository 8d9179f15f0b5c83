// labels: e2e
// The command line against the demo world: store the demo credentials, clone the demo repository
// from the local "GitLab", and buy three tickets at once in Debian's Chromium on the demo site.
#include "demo_world.h"
#include "private_keyring.h"
#include "test_support.h"

#include "models/config_model.h"
#include "services/config_service.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int cloneTimeoutMs = 5 * 60 * 1000;
constexpr int runTimeoutMs = 8 * 60 * 1000;

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    QString both() const { return out + u"\n--- stderr:\n"_s + err; }
};

CliResult runCli(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs,
                 const QByteArray &input = {})
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(SENDALUZ_BOT_PATH), arguments);
    child.write(input);
    child.closeWriteChannel();
    CliResult result;
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        result.err = u"timed out: "_s;
    }
    if (child.exitStatus() == QProcess::NormalExit)
        result.exitCode = child.exitCode();
    result.out = QString::fromUtf8(child.readAllStandardOutput());
    result.err += QString::fromUtf8(child.readAllStandardError());
    return result;
}

// Test case class (the script) → outcome ("passed", "failure", "error", "skipped") of a JUnit report.
QMap<QString, QString> junitOutcomes(const QString &path)
{
    QMap<QString, QString> outcomes;
    QString current;
    QXmlStreamReader xml(TestSupport::readFile(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"testcase") {
            current = xml.attributes().value(u"classname"_s).toString();
            outcomes.insert(current, u"passed"_s);
        } else if (xml.name() == u"failure" || xml.name() == u"error" || xml.name() == u"skipped") {
            outcomes.insert(current, xml.name().toString());
        }
    }
    return xml.hasError() ? QMap<QString, QString>{{u"not well-formed"_s, xml.errorString()}} : outcomes;
}

// Screenshot count of each evidence folder, by folder name.
QMap<QString, int> screenshotsByFolder(const QString &evidenceRoot)
{
    QMap<QString, int> counts;
    const auto folders = QDir(evidenceRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders)
        counts.insert(folder, QDir(evidenceRoot + u'/' + folder).entryList({u"*.png"_s}, QDir::Files).size());
    return counts;
}

} // namespace

class TestEndToEndCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clonesAndBuysThreeTicketsAtOnce()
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
        QVERIFY2(!result.out.contains(demo.token()) && !result.err.contains(demo.token()), "the token was printed");
        const QString workspace = applicationDir.filePath(u"workspace"_s);
        QVERIFY(QFileInfo::exists(workspace + u"/ScriptCompra/boletoSencillo.ts"_s));

        // Headless here: this test program has no display.
        ConfigService configService(applicationDir.path());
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
        QCOMPARE(screenshots.size(), 3);
        for (auto folder = screenshots.cbegin(); folder != screenshots.cend(); ++folder)
            QVERIFY2(folder.value() >= 3, qPrintable(folder.key() + u": "_s + QString::number(folder.value())));

        result = runCli(QStringList{u"history"_s} + appDir, environment, 30000);
        QVERIFY2(result.exitCode == 0, qPrintable(result.both()));
        for (const QString &folder : screenshots.keys())
            QVERIFY2(result.out.contains(folder), qPrintable(result.out));
    }
};

int main(int argc, char **argv)
{
    return TestSupport::runTestsWithPrivateKeyring<TestEndToEndCommandLine>(argc, argv);
}

#include "tst_e2e_cli.moc"
