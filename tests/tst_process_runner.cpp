// labels: integration
#include "platform/process_runner.h"
#include "test_support.h"

#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::runTask;

class TestProcessRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void directRunGivesExitCodeAndBothOutputs()
    {
        const auto outcome = runTask(ProcessRunner::runDirect(
            {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf 'sí\\n'; printf 'mal' >&2; exit 3")}}));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->exitCode, 3);
        QCOMPARE(outcome.value->standardOutput, QStringLiteral("sí\n"));
        QCOMPARE(outcome.value->standardError, QStringLiteral("mal"));
    }

    void missingProgramRaises()
    {
        const auto outcome = runTask(ProcessRunner::runDirect({QStringLiteral("no-such-program-sendaluz"), {}}));
        QVERIFY(outcome.failed());
        QVERIFY(outcome.error.contains(QLatin1String("no-such-program-sendaluz")));
    }

    void lineRunSplitsByWindowsRulesAndAddsEnvironment()
    {
        QTemporaryDir folder;
        const auto outcome = runTask(ProcessRunner::runLine(
            QStringLiteral("sh -c \"printf '%s|%s|%s' \\\"$SENDALUZ_X\\\" \\\"$(pwd)\\\" \\\"$HOME\\\"\""), folder.path(),
            {{QStringLiteral("SENDALUZ_X"), QStringLiteral("a b")}}));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->standardOutput,
                 QStringLiteral("a b|%1|%2").arg(QDir(folder.path()).canonicalPath(), qEnvironmentVariable("HOME")));
    }

    void errorFlagDecidesWhetherAFailureRaises()
    {
        const QString failing = QStringLiteral("sh -c \"echo nope >&2; exit 2\"");
        const auto quiet = runTask(ProcessRunner::runLine(failing, {}, {}, false));
        QCOMPARE(quiet.value->exitCode, 2);
        const auto loud = runTask(ProcessRunner::runLine(failing, {}, {}, true));
        QVERIFY(loud.failed());
        QVERIFY(loud.error.contains(QLatin1String("nope")));
    }

    // A child that reads its input reads end-of-file at once instead of waiting for input that
    // never comes, as a tool that asks a question would.
    void childReadsEndOfFileOnItsInput()
    {
        ProcessRequest request;
        request.command = {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat; echo fin")}};
        request.timeLimit = 60s; // only so that a child left waiting fails the test instead of hanging it
        const auto outcome = runTask(ProcessRunner::run(request));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->standardOutput, QStringLiteral("fin\n"));
    }

    void timeLimitKillsTheProcess()
    {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        ProcessRequest request;
        request.command = {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; sleep 30").arg(pidFile)}};
        request.timeLimit = 300ms;
        const auto outcome = runTask(ProcessRunner::run(request));
        QVERIFY(outcome.failed());
        QVERIFY(outcome.error.startsWith(QLatin1String("TimeoutException")));
        // On a busy machine the limit may pass before the shell has written its id; then there is
        // no process left to look for.
        const QByteArray written = QFileInfo::exists(pidFile) ? TestSupport::readFile(pidFile).trimmed() : QByteArray();
        if (!written.isEmpty()) {
            const qint64 pid = written.toLongLong();
            QVERIFY(pid > 0);
            QVERIFY2(!TestSupport::isProcessAlive(pid), "the process went on after its time limit");
        }
    }

    // The command runs in a group of its own and its time limit ends the whole group: what it
    // started (git's transport helpers, for one) goes with it.
    void timeLimitEndsWhatTheCommandStarted()
    {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        ProcessRequest request;
        request.command = {QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $! > '%1'; wait").arg(pidFile)}};
        request.timeLimit = 1000ms;
        const auto outcome = runTask(ProcessRunner::run(request));
        QVERIFY(outcome.error.startsWith(QLatin1String("TimeoutException")));
        const QByteArray written = QFileInfo::exists(pidFile) ? TestSupport::readFile(pidFile).trimmed() : QByteArray();
        if (written.isEmpty())
            QSKIP("the limit passed before the shell started its child");
        QVERIFY2(!TestSupport::isProcessAlive(written.toLongLong()), "the command's child went on after its time limit");
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_process_runner.moc"
