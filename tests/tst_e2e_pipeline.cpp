// labels: e2e
// The example GitLab pipeline of docs/ run by a real GitLab CI runner (gitlab-ci-local, shell
// executor, every job in a folder of its own) against the demo world: each job clones the demo
// repository with the masked credentials, validates it and buys tickets in Chromium; the smoke job
// runs one script, the purchases job runs every script split over two parallel jobs. The test reads
// what each job kept as artifacts: its JUnit report and the evidence folders with the screenshots.
#include "demo_world.h"
#include "git_fixtures.h"
#include "test_support.h"

#include "models/config_model.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int pipelineTimeoutMs = 15 * 60 * 1000;

QString pipelineFile()
{
    return QStringLiteral(SENDALUZ_SOURCE_DIR "/docs/gitlab-ci.example.yml");
}

QString runnerProgram()
{
    return QStringLiteral(SENDALUZ_SOURCE_DIR "/tests/support/gitlab-ci-local/node_modules/.bin/gitlab-ci-local");
}

// The first ```yaml block of a Markdown text.
QString firstYamlBlock(const QString &markdown)
{
    static const QRegularExpression block(u"```yaml\n(.*?)```"_s, QRegularExpression::DotMatchesEverythingOption);
    return block.match(markdown).captured(1);
}

// The runner in a process group of its own. When the test ends before the pipeline does, the
// runner, its job shells and sendaluz-bot get Ctrl+C (sendaluz-bot stops its scripts with it), then
// whatever is left of the group is killed.
class PipelineRunner {
public:
    PipelineRunner(const QStringList &arguments, const QProcessEnvironment &environment, const QString &folder)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(runnerProgram(), arguments);
    }

    ~PipelineRunner()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const pid_t group = pid_t(m_process.processId());
        ::kill(-group, SIGINT);
        if (!m_process.waitForFinished(60000))
            ::kill(-group, SIGKILL);
        m_process.waitForFinished();
        ::kill(-group, SIGKILL); // job shells that outlived the runner
    }

    // Exit code, or -1 when it did not end in time or crashed.
    int finish(int timeoutMs)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString output() { return m_output += QString::fromUtf8(m_process.readAll()); }

private:
    QProcess m_process;
    QString m_output;
};

// One test case of a JUnit report, as read back.
struct JunitCase {
    QString className;
    QString outcome = u"passed"_s;
    QStringList attachments;
    int failedAttempts = 0; // attempts before the last one, each with its own evidence folder
};

QList<JunitCase> readJunit(const QString &path, QString *error)
{
    static const QRegularExpression attachment(u"\\[\\[ATTACHMENT\\|([^\\]]+)\\]\\]"_s);
    QList<JunitCase> cases;
    QXmlStreamReader xml(TestSupport::readFile(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"testcase") {
            cases.append({xml.attributes().value(u"classname"_s).toString(), u"passed"_s, {}, 0});
        } else if (!cases.isEmpty() && (xml.name().startsWith(u"flaky") || xml.name().startsWith(u"rerun"))) {
            ++cases.last().failedAttempts;
            xml.skipCurrentElement(); // its console is that attempt's, not the case's
        } else if (!cases.isEmpty() && (xml.name() == u"failure" || xml.name() == u"error" || xml.name() == u"skipped")) {
            cases.last().outcome = xml.name().toString();
        } else if (!cases.isEmpty() && xml.name() == u"system-out") {
            auto matches = attachment.globalMatch(xml.readElementText());
            while (matches.hasNext())
                cases.last().attachments.append(matches.next().captured(1));
        }
    }
    if (xml.hasError())
        *error = path + u": "_s + xml.errorString();
    return cases;
}

} // namespace

class TestEndToEndPipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readmeShowsThePipelineFile()
    {
        // The README shows the pipeline; the file is the one source, and the copy may not drift.
        const QString readme = QString::fromUtf8(TestSupport::readFile(QStringLiteral(SENDALUZ_SOURCE_DIR "/README.md")));
        QVERIFY(readme.contains(u"docs/gitlab-ci.example.yml"_s));
        QCOMPARE(firstYamlBlock(readme), QString::fromUtf8(TestSupport::readFile(pipelineFile())));
    }

    void everyJobClonesBuysAndKeepsItsEvidence()
    {
        QVERIFY2(QFileInfo(runnerProgram()).isExecutable(),
                 "gitlab-ci-local is not installed: scripts/install-deps installs it from its lockfile");
        DemoWorld demo;
        QVERIFY2(demo.startError().isEmpty(), qPrintable(demo.startError()));

        // The project that the runner runs: a git repository holding the example as .gitlab-ci.yml.
        QTemporaryDir project;
        QFile::copy(pipelineFile(), project.filePath(u".gitlab-ci.yml"_s));
        try {
            GitFixtures::git({u"init"_s, u"-q"_s, u"-b"_s, u"main"_s}, project.path());
            GitFixtures::git({u"remote"_s, u"add"_s, u"origin"_s, u"https://gitlab.sendaluz.test/qa/compras.git"_s}, project.path());
            // The runner reads the author from the repository's settings (the home it gets is empty).
            GitFixtures::git({u"config"_s, u"user.name"_s, u"QA"_s}, project.path());
            GitFixtures::git({u"config"_s, u"user.email"_s, u"qa@sendaluz.test"_s}, project.path());
            GitFixtures::git({u"add"_s, u".gitlab-ci.yml"_s}, project.path());
            GitFixtures::git({u"commit"_s, u"-q"_s, u"-m"_s, u"Pipeline"_s}, project.path());
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }

        // The test data, as a File variable gives it to the jobs: the demo site, headless.
        QTemporaryDir outside;
        ConfigModel config = ConfigModel::defaultConfig();
        config.url = demo.siteUrl();
        config.browser.headless = true;
        const QString configFile = outside.filePath(u"qa-config.json"_s);
        TestSupport::writeFile(configFile, config.toFileText());

        // The runner's machine: sendaluz-bot of this build first on PATH, a home of its own (the
        // preference store and gitlab-ci-local write there), the demo world's repository address,
        // and the masked variables in the environment, never on a command line.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = outside.filePath(u"home"_s);
        QDir().mkpath(home);
        environment.insert(u"HOME"_s, home);
        environment.remove(u"XDG_CONFIG_HOME"_s);
        environment.remove(u"XDG_DATA_HOME"_s);
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        environment.insert(u"PATH"_s, QFileInfo(QStringLiteral(SENDALUZ_BOT_PATH)).absolutePath() + u':'
                                          + environment.value(u"PATH"_s));
        environment.insert(u"SENDALUZ_REPOSITORY_URL"_s, demo.repositoryUrl());
        environment.insert(u"QA_GIT_USER"_s, demo.user());
        environment.insert(u"QA_GIT_TOKEN"_s, demo.token());

        PipelineRunner runner({u"--shell-executor-no-image"_s, u"--shell-isolation"_s, u"--no-artifacts-to-source"_s,
                               u"--no-color"_s, u"--home"_s, outside.filePath(u"gitlab-ci-local"_s), u"--variable"_s,
                               u"QA_CONFIG="_s + configFile},
                              environment, project.path());
        const int exitCode = runner.finish(pipelineTimeoutMs);
        const QString log = runner.output();
        QVERIFY2(exitCode == 0, qPrintable(log.right(20000)));
        QVERIFY2(!log.contains(demo.token()), "the token was printed");

        // Three jobs kept artifacts: the smoke job and the two halves of the purchases job.
        const QString artifacts = project.filePath(u".gitlab-ci-local/artifacts"_s);
        const QStringList jobs = QDir(artifacts).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(jobs.size() == 3, qPrintable(jobs.join(u", "_s) + u"\n"_s + log.right(20000)));
        QVERIFY(jobs.contains(u"smoke"_s));
        QMap<QString, QStringList> scriptsByJob;
        for (const QString &job : jobs) {
            const QString folder = artifacts + u'/' + job;
            QString error;
            const QList<JunitCase> cases = readJunit(folder + u"/junit.xml"_s, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const QStringList evidenceFolders =
                QDir(folder + u"/app/workspace/evidencias"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            // One folder per attempt: a purchase that failed once on a loaded runner and passed on
            // its retry left two.
            qsizetype attempts = 0;
            for (const JunitCase &testCase : cases)
                attempts += 1 + testCase.failedAttempts;
            QVERIFY2(evidenceFolders.size() == attempts, qPrintable(job + u": "_s + evidenceFolders.join(u", "_s)));
            for (const JunitCase &testCase : cases) {
                QVERIFY2(testCase.outcome == u"passed", qPrintable(job + u": "_s + testCase.className + u' ' + testCase.outcome));
                scriptsByJob[job].append(testCase.className);
                // Every screenshot that the report names was kept beside it, a few per purchase.
                QVERIFY2(testCase.attachments.size() >= 3, qPrintable(job + u": "_s + testCase.className));
                for (const QString &path : testCase.attachments) {
                    QVERIFY2(path.startsWith(u"app/workspace/evidencias/"_s), qPrintable(path));
                    QVERIFY2(QFileInfo(folder + u'/' + path).size() > 0, qPrintable(job + u": "_s + path));
                }
            }
        }
        QCOMPARE(scriptsByJob.take(u"smoke"_s), QStringList{u"boletoSencillo"_s});
        // The two halves: every script of the repository in exactly one of them, by name in turns.
        QList<QStringList> halves = scriptsByJob.values();
        std::sort(halves.begin(), halves.end(), [](const QStringList &a, const QStringList &b) { return a.size() > b.size(); });
        QCOMPARE(halves.size(), 2);
        halves[0].sort();
        QCOMPARE(halves.at(0), (QStringList{u"boletoAbierto"_s, u"boletoSencillo"_s}));
        QCOMPARE(halves.at(1), QStringList{u"boletoRedondo"_s});
    }
};

QTEST_GUILESS_MAIN(TestEndToEndPipeline)
#include "tst_e2e_pipeline.moc"
