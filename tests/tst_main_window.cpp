// labels: gui
#include "execution_test_bed.h"
#include "test_support.h"

#include "providers/run_controller.h"
#include "screens/main_window.h"
#include "services/script_executor_service.h"
#include "ui/confirm_dialog.h"
#include "ui/desktop_notification.h"

#include <QScopeGuard>

#include <QSignalSpy>
#include <QTest>

using TestSupport::isProcessAlive;
using TestSupport::pidsInFile;

namespace {
constexpr int runTimeoutMs = TestSupport::eventTimeoutMs;
}

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closeQuestionCountsTheRuns_data()
    {
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("question");
        QTest::newRow("one") << 1
                             << "Hay 1 ejecución en curso. Si cierras la aplicación se detendrá. ¿Cerrar de todos modos?";
        QTest::newRow("three") << 3
                               << "Hay 3 ejecuciones en curso. Si cierras la aplicación se detendrán. ¿Cerrar de todos modos?";
    }

    void closeQuestionCountsTheRuns()
    {
        QFETCH(int, runs);
        QFETCH(QString, question);
        QCOMPARE(MainWindow::closeQuestion(runs), question);
    }

    void closingWithoutRunsAsksNothing()
    {
        ExecutionTestBed bed;
        MainWindow window(bed.state());
        window.show();
        ConfirmDialog::Texts marker;
        marker.title = QStringLiteral("antes de cerrar");
        ConfirmDialog::setNextAnswer(true);
        QVERIFY(ConfirmDialog::ask(nullptr, marker));
        QVERIFY(window.close());
        QCOMPARE(ConfirmDialog::lastQuestion().title, marker.title);
    }

    // With a run going on, closing asks first: no keeps everything running; yes stops the run
    // (recorded as cancelled), ends every process it started, and then closes the window.
    void closingWithALiveRunAsksAndYesEndsIt()
    {
        ExecutionTestBed bed;
        const QString pidFile = bed.workspace().applicationDir() + QStringLiteral("/pids.txt");
        const TestSupport::PidFileKiller cleanup(pidFile);
        bed.workspace().writeCompiledScript(QStringLiteral("boletoArbol"), TestSupport::processTreeScript(pidFile));
        const QString id = bed.addExecution(QStringLiteral("boletoArbol"));
        MainWindow window(bed.state());
        window.show();
        RunController &runs = bed.state().runController();
        const AvailableScript script{QStringLiteral("boletoArbol"), QStringLiteral("boletoArbol.ts"),
                                     ScriptExecutorService::formatScriptName(QStringLiteral("boletoArbol"))};
        QVERIFY(runs.start(id, script).run);
        QTRY_COMPARE_WITH_TIMEOUT(pidsInFile(pidFile).size(), 3, runTimeoutMs);
        const QList<qint64> pids = pidsInFile(pidFile);

        ConfirmDialog::setNextAnswer(false);
        QVERIFY(!window.close());
        const ConfirmDialog::Texts asked = ConfirmDialog::lastQuestion();
        QCOMPARE(asked.message, MainWindow::closeQuestion(1));
        QVERIFY(asked.cancelIsDefault);
        QVERIFY(window.isVisible());
        QVERIFY(runs.isLive(id));
        for (const qint64 pid : pids)
            QVERIFY(isProcessAlive(pid));

        ConfirmDialog::setNextAnswer(true);
        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), runTimeoutMs);
        QVERIFY(!runs.isLive(id));
        QCOMPARE(bed.state().getExecution(id)->status(), ExecutionStatus::cancelled);
        for (const qint64 pid : pids)
            QVERIFY2(!isProcessAlive(pid), qPrintable(QStringLiteral("process %1 outlived the window").arg(pid)));
    }

    // A run that ends while the user is in another window is told by a desktop notification; one
    // that ends under the user's eyes is not.
    void runEndedWhileAwayIsNotified()
    {
        ExecutionTestBed bed;
        bed.workspace().writeCompiledScript(QStringLiteral("boletoPago"),
                                            "console.log('ERROR: tarjeta rechazada por el banco');\nprocess.exitCode = 1;\n");
        MainWindow window(bed.state());
        window.show();
        QList<DesktopNotification::Message> shown;
        DesktopNotification::setRecorder([&shown](const DesktopNotification::Message &message) { shown.append(message); });
        const auto stopRecording = qScopeGuard([] { DesktopNotification::setRecorder({}); });
        RunController &runs = bed.state().runController();
        const AvailableScript script{QStringLiteral("boletoPago"), QStringLiteral("boletoPago.ts"),
                                     ScriptExecutorService::formatScriptName(QStringLiteral("boletoPago"))};

        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(!window.isActiveWindow());
        const QString away = bed.addExecution(QStringLiteral("boletoPago"));
        QSignalSpy ended(&runs, &RunController::runEnded);
        QVERIFY(runs.start(away, script).run);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).title, QStringLiteral("Ejecución fallida"));
        QCOMPARE(shown.at(0).kind, DesktopNotification::Kind::warning);
        QVERIFY2(shown.at(0).text.startsWith(QStringLiteral("boletoPago: ❌ falló (Pago rechazado)")), qPrintable(shown.at(0).text));

        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        const QString watched = bed.addExecution(QStringLiteral("boletoPago"));
        QVERIFY(runs.start(watched, script).run);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, runTimeoutMs);
        QCOMPARE(shown.size(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
