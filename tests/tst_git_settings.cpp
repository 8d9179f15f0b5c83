// labels: unit
#include "memory_credential_store.h"
#include "test_support.h"

#include "platform/git_askpass.h"
#include "services/git_service.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

using TestSupport::runTask;

class TestGitSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_settingsFolder;
    QTemporaryDir m_applicationDir;
    std::shared_ptr<MemoryCredentialStore> m_credentials;
    std::unique_ptr<GitService> m_service;

    static int modeOf(const QString &path)
    {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    }

    // Runs the helper as git does: its one argument is git's prompt.
    static QString askHelper(const QMap<QString, QString> &environment, const QString &prompt)
    {
        QProcess helper;
        QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            processEnvironment.insert(it.key(), it.value());
        helper.setProcessEnvironment(processEnvironment);
        helper.start(environment.value(QStringLiteral("GIT_ASKPASS")), {prompt});
        helper.waitForFinished(TestSupport::eventTimeoutMs);
        return QString::fromUtf8(helper.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    }

    void init()
    {
        QSettings(PreferenceStore::organisationName(), PreferenceStore::applicationName()).clear();
        m_credentials = std::make_shared<MemoryCredentialStore>();
        m_service = std::make_unique<GitService>(m_applicationDir.path(), QStringLiteral("http://gitlab.example/java/r.git"),
                                                 QStringLiteral("feature/mejoras-script-compra"), m_credentials,
                                                 std::make_shared<PreferenceStore>());
    }

    void workspacePathsCreateNothing()
    {
        QCOMPARE(TestSupport::portablePath(m_service->getWorkspacePath()), m_applicationDir.path() + QStringLiteral("/workspace"));
        QVERIFY(!QFileInfo::exists(m_service->getWorkspacePath()));
        QVERIFY(!m_service->isRepositoryCloned());
        QDir().mkpath(m_service->getWorkspacePath() + QStringLiteral("/.git"));
        QVERIFY(m_service->isRepositoryCloned());
        QDir(m_service->getWorkspacePath()).removeRecursively();
    }

    void credentialsAreWrittenInOrderAndEmptyCountsAsStored()
    {
        GitCredentials nothing = *runTask(m_service->getCredentials()).value;
        QCOMPARE(nothing.username, std::nullopt);
        QCOMPARE(nothing.password, std::nullopt);
        QCOMPARE(runTask(m_service->hasCredentials()).value, false);

        QCoro::waitFor(m_credentials->write(GitService::usernameKey(), QStringLiteral("qa.user")));
        QCOMPARE(runTask(m_service->hasCredentials()).value, false);

        QVERIFY(!runTask(m_service->saveCredentials(QString(), QString())).failed());
        QCOMPARE(m_credentials->writtenKeys().mid(1), QStringList({"git_username", "git_password"}));
        const GitCredentials empty = *runTask(m_service->getCredentials()).value;
        QCOMPARE(empty.username, std::optional<QString>(QString()));
        QCOMPARE(empty.password, std::optional<QString>(QString()));
        QCOMPARE(runTask(m_service->hasCredentials()).value, true);
    }

    void branchPreference()
    {
        QCOMPARE(m_service->getBranch(), QStringLiteral("feature/mejoras-script-compra"));
        m_service->saveBranch(QStringLiteral("master"));
        QCOMPARE(m_service->getBranch(), QStringLiteral("master"));
        m_service->saveBranch(QString());
        QCOMPARE(m_service->getBranch(), QString());
        m_service->saveBranch(QStringLiteral("develop"));
#ifdef Q_OS_WIN
        // The platform's store of the application's own names: the registry.
        const QSettings stored(PreferenceStore::organisationName(), PreferenceStore::applicationName());
#else
        // The platform's store of the application's own names, kept in this test's folder.
        const QSettings stored(m_settingsFolder.filePath(QStringLiteral("Sendaluz/Sendaluz Bot QA.conf")),
                               QSettings::IniFormat);
#endif
        QCOMPARE(stored.value(QStringLiteral("git_branch")).toString(), QStringLiteral("develop"));
    }

    void askpassHandsOverValuesFromItsOwnFolder()
    {
#ifdef Q_OS_WIN
        // Git for Windows runs the helper, a sh script, with the sh it brings; there is none here.
        QSKIP("the helper is a sh script, which Git for Windows runs with its own sh (not available here)");
#endif
        const QString username = QStringLiteral("qa.user");
        const QString token = QStringLiteral("glpat-$(touch pwned)'\"`id`;|&");
        QString folder;
        {
            const GitAskpass askpass(QStringLiteral("http://gitlab.example/java/r.git"), username, token);
            const auto environment = askpass.environment();
            const QString helper = environment.value(QStringLiteral("GIT_ASKPASS"));
            folder = QFileInfo(helper).path();
            QCOMPARE(environment.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(helper), 0700);
            QVERIFY(!TestSupport::readFile(helper).contains(token.toUtf8()));
            QCOMPARE(askHelper(environment, QStringLiteral("Username for 'http://gitlab.example': ")), username + u'\n');
            QCOMPARE(askHelper(environment, QStringLiteral("Password for 'http://qa.user@gitlab.example': ")),
                     token + u'\n');
            QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        }
        QVERIFY2(!QFileInfo::exists(folder), "the helper's folder outlived its command");
    }

    void askpassAnswersOnlyItsOwnServer_data()
    {
        QTest::addColumn<QString>("repositoryUrl");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("answer");
        const QString url = QStringLiteral("http://gitlab.example:8080/java/r.git");
        const QString user = QStringLiteral("qa.user");
        const QString token = QStringLiteral("glpat-secreto");
        QTest::newRow("user name") << url << user << "Username for 'http://gitlab.example:8080': " << user;
        QTest::newRow("token") << url << user << "Password for 'http://qa.user@gitlab.example:8080': " << token;
        QTest::newRow("with the path") << url << user << "Password for 'http://qa.user@gitlab.example:8080/java/r.git': "
                                       << token;
        QTest::newRow("empty user name") << url << QString() << "Password for 'http://gitlab.example:8080': " << token;
        QTest::newRow("another host") << url << user << "Password for 'http://qa.user@evil.example:8080': " << QString();
        QTest::newRow("a longer host") << url << user << "Password for 'http://qa.user@gitlab.example:8080.evil.example': "
                                       << QString();
        QTest::newRow("another port") << url << user << "Password for 'http://qa.user@gitlab.example:8081': " << QString();
        QTest::newRow("another scheme") << url << user << "Password for 'https://qa.user@gitlab.example:8080': "
                                        << QString();
        QTest::newRow("another user") << url << user << "Password for 'http://otro@gitlab.example:8080': " << QString();
        QTest::newRow("user name for another host") << url << user << "Username for 'http://evil.example': " << QString();
        QTest::newRow("something else") << url << user << "Passphrase for key: " << QString();
        QTest::newRow("no address") << "gitlab.example:java/r.git" << user << "Username for '': " << QString();
    }

    // A redirect sends git to another server, which then asks for the credentials: it gets none.
    void askpassAnswersOnlyItsOwnServer()
    {
        QFETCH(QString, repositoryUrl);
        QFETCH(QString, username);
        QFETCH(QString, prompt);
        QFETCH(QString, answer);
#ifdef Q_OS_WIN
        // Git for Windows runs the helper, a sh script, with the sh it brings; there is none here.
        QSKIP("the helper is a sh script, which Git for Windows runs with its own sh (not available here)");
#endif
        const GitAskpass askpass(repositoryUrl, username, QStringLiteral("glpat-secreto"));
        QCOMPARE(askHelper(askpass.environment(), prompt), answer.isEmpty() ? QString() : answer + u'\n');
    }

    void repositoryUrlWithCredentialsIsNeverShown()
    {
        const GitService service(m_applicationDir.path(), QStringLiteral("http://qa:secreto@gitlab.example/java/r.git"),
                                 QStringLiteral("feature/mejoras-script-compra"), m_credentials,
                                 std::make_shared<PreferenceStore>());
        QCOMPARE(service.repositoryUrl(), QStringLiteral("http://gitlab.example/java/r.git"));
    }
};

QTEST_GUILESS_MAIN(TestGitSettings)
#include "tst_git_settings.moc"
