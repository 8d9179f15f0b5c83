// labels: integration
#include "test_support.h"

#include "platform/keychain_credential_store.h"
#include "platform/preference_store.h"
#include "services/git_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::runTask;

namespace {

// Set in the environment of the second run: "ok", or why no Secret Service could start.
const char *const sessionVariable = "SENDALUZ_KEYRING_SESSION";

// The real store needs a Secret Service on a D-Bus session. The test runs itself a second time
// under dbus-run-session, with gnome-keyring started and unlocked from its standard input, in a
// home folder of its own so that no keyring of the machine is touched.
int runUnderPrivateKeyring(int argc, char **argv)
{
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbusRunSession.isEmpty() || keyringDaemon.isEmpty()) {
        qputenv(sessionVariable, "dbus-run-session o gnome-keyring-daemon no están instalados");
        return -1;
    }
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    const QString script = QStringLiteral(
        "if printf '%s' 'sendaluz-pruebas' | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then\n"
        "  export SENDALUZ_KEYRING_SESSION=ok\n"
        "else\n"
        "  export SENDALUZ_KEYRING_SESSION='gnome-keyring-daemon no pudo arrancar'\n"
        "fi\n"
        "exec \"$0\" \"$@\"\n");
    QStringList arguments = {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script};
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(dbusRunSession, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
        qputenv(sessionVariable, "dbus-run-session no pudo ejecutar la prueba");
        return -1;
    }
    return child.exitCode();
}

} // namespace

class TestGitKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray session = qgetenv(sessionVariable);
        if (session != "ok")
            QSKIP(qPrintable(QStringLiteral("sin Secret Service: ") + QString::fromUtf8(session)));
    }

    void credentialsGoThroughTheRealStore()
    {
        QTemporaryDir applicationDir;
        const auto service = std::make_unique<GitService>(
            applicationDir.path(), QStringLiteral("http://gitlab.example/java/r.git"), QStringLiteral("main"),
            std::make_shared<KeychainCredentialStore>(), std::make_shared<PreferenceStore>());
        QCOMPARE(runTask(service->hasCredentials()).value, false);

        const QString token = QStringLiteral("glpat-Ñandú-\"$x\"-9f8e7d");
        QVERIFY(!runTask(service->saveCredentials(QStringLiteral("qa.tester"), token)).failed());
        // Another store object reads what the keyring keeps.
        KeychainCredentialStore otherStore;
        QCOMPARE(*runTask(otherStore.read(GitService::usernameKey())).value, std::optional<QString>(u"qa.tester"_qs));
        QCOMPARE(*runTask(otherStore.read(GitService::passwordKey())).value, std::optional<QString>(token));
        QCOMPARE(runTask(service->hasCredentials()).value, true);

        QVERIFY(!runTask(service->saveCredentials(QString(), QString())).failed());
        QCOMPARE(runTask(service->hasCredentials()).value, true);

        QVERIFY(!runTask(otherStore.remove(GitService::usernameKey())).failed());
        QVERIFY(!runTask(otherStore.remove(GitService::passwordKey())).failed());
        QVERIFY(!runTask(otherStore.remove(GitService::passwordKey())).failed());
        const GitCredentials gone = *runTask(service->getCredentials()).value;
        QCOMPARE(gone.username, std::nullopt);
        QCOMPARE(gone.password, std::nullopt);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(sessionVariable)) {
        const int exitCode = runUnderPrivateKeyring(argc, argv);
        if (exitCode >= 0)
            return exitCode;
    }
    QCoreApplication application(argc, argv);
    TestGitKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_git_keychain.moc"
