// labels: unit
#include "app_state_fixture.h"
#include "build_settings.h"
#include "https_test_server.h"
#include "platform/async_task.h"
#include "providers/app_state_provider.h"
#include "services/config_service.h"
#include "test_support.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using TestSupport::DiagnosticsCapture;
using TestSupport::runTask;

class TestAppStateProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initializeReadsConfigAndRepositoryFlag()
    {
        AppStateFixture fixture;
        QDir().mkpath(fixture.workspacePath() + QLatin1String("/.git"));
        AppStateProvider &state = fixture.state();
        QSignalSpy changes(&state, &AppStateProvider::changed);
        QVERIFY(!runTask(state.initialize()).failed());
        QVERIFY(!state.isLoading());
        QVERIFY(state.isRepositoryCloned());
        QCOMPARE(state.currentConfig().value(), ConfigModel::defaultConfig());
        // loading on, loading off; the silent check then notifies once at its end.
        QTRY_COMPARE(changes.count(), 3);
        QVERIFY(!state.isCheckingUpdates());
        QVERIFY(!state.updateInfo());
    }

    void failedStartUpLeavesDefaultsForNewExecutions()
    {
        AppStateFixture fixture;
        // A file where the workspace folder belongs makes reading the configuration fail.
        TestSupport::writeFile(fixture.workspacePath(), "not a folder");
        AppStateProvider &state = fixture.state();
        QSignalSpy changes(&state, &AppStateProvider::changed);
        DiagnosticsCapture diagnostics;
        runTask(state.initialize());
        QCOMPARE(changes.count(), 2);
        QVERIFY(!state.isLoading());
        QVERIFY(!state.currentConfig());
        QVERIFY(diagnostics.lines().last().startsWith(QLatin1String("Error inicializando app: ")));
        QVERIFY(!state.isCheckingUpdates()); // no update check after a failed start-up

        QFile::remove(fixture.workspacePath());
        const auto id = state.createNewExecution(std::nullopt, QStringLiteral("boletoSencillo"));
        QVERIFY(id);
        QCOMPARE(state.getExecution(*id)->config(), ConfigModel::defaultConfig());
    }

    void executionLimitAndCreation()
    {
        AppStateFixture fixture;
        AppStateProvider &state = fixture.state();
        QSignalSpy changes(&state, &AppStateProvider::changed);
        ConfigModel custom = ConfigModel::defaultConfig();
        custom.search.origin = QStringLiteral("Puebla");
        for (int i = 0; i < 9; ++i)
            QVERIFY(state.createNewExecution(custom, QStringLiteral("boletoRedondo")));
        QVERIFY(state.canCreateNewExecution());
        const auto tenth = state.createNewExecution(std::nullopt, QStringLiteral("boletoAbierto"));
        QVERIFY(tenth);
        QCOMPARE(*state.activeExecutionId(), *tenth);
        QCOMPARE(state.getExecution(*tenth)->status(), ExecutionStatus::idle);
        QVERIFY(TestSupport::portablePath(state.getExecution(*tenth)->evidencePath())
                    .startsWith(TestSupport::portablePath(fixture.workspacePath()) + QLatin1String("/evidencias/boletoabierto_")));
        QCOMPARE(changes.count(), 10);

        QVERIFY(!state.canCreateNewExecution());
        QVERIFY(!state.createNewExecution(std::nullopt, QStringLiteral("boletoAbierto")));
        QCOMPARE(changes.count(), 10); // a refused creation notifies nobody
        QCOMPARE(state.executionsList().first().config().search.origin, QStringLiteral("Puebla"));
    }

    void removalRulesAndActiveRepair()
    {
        AppStateFixture fixture;
        AppStateProvider &state = fixture.state();
        const QString first = *state.createNewExecution(std::nullopt, QStringLiteral("a"));
        const QString running = *state.createNewExecution(std::nullopt, QStringLiteral("b"));
        const QString last = *state.createNewExecution(std::nullopt, QStringLiteral("c"));
        state.markExecutionAsStarted(running);
        const QString tempConfig = fixture.state().configService().writeTemporaryConfig(ConfigModel::defaultConfig(), last);

        QSignalSpy changes(&state, &AppStateProvider::changed);
        QVERIFY(!state.removeExecution(running));
        QVERIFY(!state.removeExecution(QStringLiteral("unknown1")));
        QCOMPARE(changes.count(), 0);

        QCOMPARE(*state.activeExecutionId(), last);
        QVERIFY(state.removeExecution(last));
        QVERIFY(!QFile::exists(tempConfig));
        QCOMPARE(*state.activeExecutionId(), first); // the earliest inserted one that remains
        QCOMPARE(changes.count(), 1);

        QStringList order;
        for (const ExecutionInstance &record : state.executionsList())
            order << record.executionId();
        QCOMPARE(order, QStringList({first, running}));
    }

    void clearCompletedKeepsRunningOnes()
    {
        AppStateFixture fixture;
        AppStateProvider &state = fixture.state();
        const QString idle = *state.createNewExecution(std::nullopt, QStringLiteral("a"));
        const QString running = *state.createNewExecution(std::nullopt, QStringLiteral("b"));
        const QString completed = *state.createNewExecution(std::nullopt, QStringLiteral("c"));
        const QString failed = *state.createNewExecution(std::nullopt, QStringLiteral("d"));
        state.markExecutionAsStarted(running);
        state.markExecutionAsCompleted(completed);
        state.markExecutionAsFailed(failed, QStringLiteral("x"));
        const QString tempConfig = state.configService().writeTemporaryConfig(ConfigModel::defaultConfig(), idle);

        QSignalSpy changes(&state, &AppStateProvider::changed);
        QCOMPARE(state.clearCompletedExecutions(), 3);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(state.executionCount(), 1);
        QCOMPARE(*state.activeExecutionId(), running);
        QVERIFY(QFile::exists(tempConfig)); // clearing leaves temporary files behind
        QCOMPARE(state.clearCompletedExecutions(), 0);
        QCOMPARE(changes.count(), 1);
    }

    void perExecutionOperationsNotifyOnlyForKnownIds()
    {
        AppStateFixture fixture;
        AppStateProvider &state = fixture.state();
        const QString id = *state.createNewExecution(std::nullopt, QStringLiteral("boletoSencillo"));
        QSignalSpy changes(&state, &AppStateProvider::changed);

        const QString unknown = QStringLiteral("00000000");
        state.setActiveExecution(unknown);
        state.markExecutionAsStarted(unknown);
        state.addExecutionLog(unknown, QStringLiteral("x"));
        state.incrementExecutionScreenshots(unknown);
        state.updateExecution(unknown, *state.getExecution(id));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(state.executionCount(), 1);

        state.addExecutionLog(id, QStringLiteral("hola"));
        state.incrementExecutionScreenshots(id);
        ConfigModel changed = ConfigModel::defaultConfig();
        changed.passenger.name = QStringLiteral("Ana");
        state.updateExecution(id, state.getExecution(id)->copyWith(changed));
        state.setRepositoryCloned(false); // notifies also when nothing changed
        QCOMPARE(changes.count(), 4);
        const ExecutionInstance *record = state.getExecution(id);
        QCOMPARE(record->config().passenger.name, QStringLiteral("Ana"));
        QCOMPARE(record->log().size(), 1);
        QVERIFY(record->log().line(0).endsWith(QLatin1String("] hola")));
        QCOMPARE(record->screenshotCount(), 1);
    }

    void updateChecksDoNotOverlap()
    {
        AppStateFixture fixture;
        AppStateProvider &state = fixture.state();
        QSignalSpy changes(&state, &AppStateProvider::changed);
        auto first = state.checkForUpdates(false);
        QVERIFY(state.isCheckingUpdates());
        QCOMPARE(changes.count(), 1);
        runTask(state.checkForUpdates(false)); // returns at once, changes nothing
        QCOMPARE(changes.count(), 1);
        runTask(std::move(first));
        QVERIFY(!state.isCheckingUpdates());
        QCOMPARE(changes.count(), 2);
        QVERIFY(!state.updateInfo()); // the release repository was unreachable

        runTask(state.checkForUpdates(true)); // a silent check notifies only at its end
        QCOMPARE(changes.count(), 3);
    }

    // The state goes while its update check waits on a slow release server: when the answer
    // arrives, the check resumes, sees that its state has gone and touches nothing of it.
    void updateAnswerAfterTheStateHasGoneIsDropped()
    {
#ifdef Q_OS_WIN
        QSKIP("the HTTPS test server's certificate is made by openssl, which has no Windows build here");
#endif
        HttpsTestServer server;
        HttpsTestServer::Response slow = HttpsTestServer::Response::json(R"({"tag_name": "v9.9.9", "assets": []})");
        slow.held = true;
        server.setRoute(QStringLiteral("/repos/%1/releases/latest").arg(QString::fromUtf8(BuildSettings::releaseRepository)),
                        slow);
        AppStateFixture::Options options;
        options.releaseApiUrl = server.baseUrl();
        options.trustedCertificates = {HttpsTestServer::certificate()};
        auto fixture = std::make_unique<AppStateFixture>(options);
        AsyncTask::start(fixture->state().checkForUpdates(true), &fixture->state());
        QTRY_COMPARE(server.heldCount(), 1);

        const int droppedBefore = AsyncTask::Guard::droppedResumptions();
        fixture.reset();
        server.releaseHeld();
        QTRY_COMPARE(AsyncTask::Guard::droppedResumptions(), droppedBefore + 1);
    }
};

QTEST_GUILESS_MAIN(TestAppStateProvider)
#include "tst_app_state_provider.moc"
