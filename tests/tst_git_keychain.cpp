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

#include "private_keyring.h"

using TestSupport::runTask;

namespace {

using TestSupport::keyringSessionVariable;

} // namespace

class TestGitKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray session = qgetenv(keyringSessionVariable);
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
    return TestSupport::runTestsWithPrivateKeyring<TestGitKeychain>(argc, argv);
}

#include "tst_git_keychain.moc"
