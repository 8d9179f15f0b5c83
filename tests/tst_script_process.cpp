// labels: integration
#include "platform/script_process.h"
#include "test_support.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(ProcessEnding)

using namespace std::chrono_literals;
using TestSupport::isProcessAlive;
using TestSupport::pidsInFile;

namespace {

constexpr int endTimeoutMs = 20000;

// A script process with the product's pause between the two kills and no time limit unless given.
struct ScriptUnderTest {
    QStringList lines;
    std::unique_ptr<ScriptProcess> process;
    std::unique_ptr<QSignalSpy> done;

    explicit ScriptUnderTest(const CommandLine &command, std::optional<std::chrono::milliseconds> timeLimit = {})
    {
        ScriptProcess::Settings settings;
        settings.command = command;
        settings.timeLimit = timeLimit;
        settings.onStandardOutputLines = [this](const QStringList &read) { lines.append(read); };
        process = std::make_unique<ScriptProcess>(settings);
        done = std::make_unique<QSignalSpy>(process.get(), &ScriptProcess::done);
        process->start();
    }

    void waitForEnd() const { QTRY_VERIFY_WITH_TIMEOUT(process->hasEnded(), endTimeoutMs); }
};

CommandLine shell(const QString &script)
{
    return {QStringLiteral("sh"), {QStringLiteral("-c"), script}};
}

QString nodePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

} // namespace

class TestScriptProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyEndIsReportedOnceAndTruthfully_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("exit 0") << "exit 0" << int(ProcessEnding::Kind::finished) << 0;
        QTest::newRow("exit 3") << "exit 3" << int(ProcessEnding::Kind::finished) << 3;
        QTest::newRow("killed by a signal") << "kill -KILL $$" << int(ProcessEnding::Kind::crashed) << -SIGKILL;
        QTest::newRow("cannot start") << "" << int(ProcessEnding::Kind::failedToStart) << 0;
        QTest::newRow("time limit") << "sleep 600" << int(ProcessEnding::Kind::timedOut) << -SIGKILL;
        QTest::newRow("stopped") << "echo listo; sleep 600" << int(ProcessEnding::Kind::stopped) << -SIGTERM;
    }

    void everyEndIsReportedOnceAndTruthfully()
    {
        QFETCH(QString, how);
        QFETCH(int, kind);
        QFETCH(int, exitCode);

        const bool startable = !how.isEmpty();
        const CommandLine command = startable ? shell(how) : CommandLine{QStringLiteral("no-such-program-sendaluz"), {}};
        // The time limit is short only in the row that tests it, against a script that hangs.
        const auto limit = kind == int(ProcessEnding::Kind::timedOut) ? std::optional(300ms) : std::nullopt;
        ScriptUnderTest script(command, limit);
        if (kind == int(ProcessEnding::Kind::stopped)) {
            QTRY_VERIFY_WITH_TIMEOUT(script.lines.contains(QStringLiteral("listo")), endTimeoutMs);
            script.process->stop();
            script.process->stop(); // a second stop changes nothing
        }
        script.waitForEnd();

        QCOMPARE(script.done->size(), 1);
        const ProcessEnding ending = script.done->first().first().value<ProcessEnding>();
        QCOMPARE(int(ending.kind), kind);
        QCOMPARE(ending.exitCode, exitCode);
        QCOMPARE(int(script.process->ending()->kind), kind);
        if (!startable)
            QVERIFY2(ending.errorText.contains(QLatin1String("no-such-program-sendaluz")), qPrintable(ending.errorText));
        // Asking for a stop after the end changes nothing.
        script.process->stop();
        QCOMPARE(script.done->size(), 1);
    }

    // A script that reads its input reads end-of-file at once and goes on.
    void scriptReadsEndOfFileOnItsInput()
    {
        ScriptUnderTest script(shell(QStringLiteral("cat; echo fin")));
        script.waitForEnd();
        QCOMPARE(int(script.process->ending()->kind), int(ProcessEnding::Kind::finished));
        QCOMPARE(script.lines, QStringList{QStringLiteral("fin")});
    }

    // Whatever ends the run, no process of the script's tree is left: not the script, not its
    // child, not the grandchild that ignores SIGTERM, not even when that grandchild lives in a
    // session of its own and its parent has ended (it was started detached and left behind, as a
    // browser may be). Once the end is reported, no dead process of the run waits to be reaped.
    void everyEndEndsTheWholeTree_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("sleeperInOwnSession");
        QTest::addColumn<bool>("childLeaves");
        QTest::newRow("stop") << "stop" << false << false;
        QTest::newRow("time limit") << "time limit" << false << false;
        QTest::newRow("the script ends and leaves its children") << "script ends" << false << false;
        QTest::newRow("the program lets go of the run") << "destroyed" << false << false;
        QTest::newRow("stop, a grandchild in a session of its own") << "stop" << true << false;
        QTest::newRow("time limit, a grandchild in a session of its own") << "time limit" << true << false;
        QTest::newRow("the program lets go, a grandchild in a session of its own") << "destroyed" << true << false;
        QTest::newRow("stop, an orphan in a session of its own") << "stop" << true << true;
        QTest::newRow("time limit, an orphan in a session of its own") << "time limit" << true << true;
        QTest::newRow("the script ends, an orphan in a session of its own") << "script ends" << true << true;
        QTest::newRow("the program lets go, an orphan in a session of its own") << "destroyed" << true << true;
    }

    void everyEndEndsTheWholeTree()
    {
        QFETCH(QString, how);
        QFETCH(bool, sleeperInOwnSession);
        QFETCH(bool, childLeaves);
        QVERIFY2(!nodePath().isEmpty(), "Node.js is missing: run scripts/install-deps");
        const QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("pids.txt"));
        const TestSupport::PidFileKiller cleanup(pidFile);
        QByteArray code = TestSupport::processTreeScript(pidFile, sleeperInOwnSession, childLeaves);
        if (how == QLatin1String("script ends")) // once the tree is complete, the script ends by itself
            code += "setInterval(() => {\n"
                    "  if (fs.readFileSync(pidFile, 'utf8').trim().split('\\n').length === 3) process.exit(0);\n"
                    "}, 20);\n";
        TestSupport::writeFile(folder.filePath(QStringLiteral("tree.js")), code);

        // Long enough for three processes to start on a loaded machine; this row tests the limit.
        const auto limit = how == QLatin1String("time limit") ? std::optional<std::chrono::milliseconds>(5s) : std::nullopt;
        ScriptUnderTest script({nodePath(), {folder.filePath(QStringLiteral("tree.js"))}}, limit);
        QTRY_COMPARE_WITH_TIMEOUT(pidsInFile(pidFile).size(), 3, endTimeoutMs);
        const QList<qint64> pids = pidsInFile(pidFile);
        QCOMPARE(pids.first(), script.process->processId());
        // The sleeper is an orphan only once its parent has ended.
        if (childLeaves)
            QTRY_VERIFY_WITH_TIMEOUT(!isProcessAlive(pids.at(1)), endTimeoutMs);

        if (how == QLatin1String("stop")) {
            script.process->stop();
        } else if (how == QLatin1String("destroyed")) {
            script.process.reset();
        }
        if (script.process) {
            script.waitForEnd();
            const auto expected = how == QLatin1String("stop")          ? ProcessEnding::Kind::stopped
                : how == QLatin1String("time limit")                     ? ProcessEnding::Kind::timedOut
                                                                         : ProcessEnding::Kind::finished;
            QCOMPARE(int(script.process->ending()->kind), int(expected));
            // The end is reported only once the whole group has gone, and nothing of it is left
            // unreaped: the program reaps what it adopted.
            for (const qint64 pid : pids) {
                QVERIFY2(!isProcessAlive(pid), qPrintable(QStringLiteral("process %1 outlived the end").arg(pid)));
                QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)),
                         qPrintable(QStringLiteral("process %1 was left unreaped").arg(pid)));
            }
        } else {
            for (const qint64 pid : pids)
                QTRY_VERIFY2_WITH_TIMEOUT(!isProcessAlive(pid), qPrintable(QString::number(pid)), endTimeoutMs);
        }
    }

    void scriptRunsBelowTheProgramsPriority()
    {
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        ScriptUnderTest script({QStringLiteral("nice"), {}});
        script.waitForEnd();
        QCOMPARE(script.lines, QStringList{QString::number(std::min(own + ScriptProcess::niceIncrement, 19))});

        // Where sessions are scheduled as groups, the script's session group is lowered too.
        if (!QFileInfo::exists(QStringLiteral("/proc/self/autogroup")))
            return;
        ScriptUnderTest group(shell(QStringLiteral("cat /proc/self/autogroup")));
        group.waitForEnd();
        QCOMPARE(group.lines.size(), 1);
        QVERIFY2(group.lines.first().endsWith(QStringLiteral(" nice %1").arg(ScriptProcess::niceIncrement)),
                 qPrintable(group.lines.first()));
    }
};

QTEST_GUILESS_MAIN(TestScriptProcess)
#include "tst_script_process.moc"
