// Ten runs at once, each a Node.js script printing 200,000 lines of 80 characters as fast as it
// can, through the script runner into ten execution logs, against the same ten Node.js processes
// writing to /dev/null, measured in the same program run. Every line must arrive, in order.
//
//   bench_console_throughput [repetitions=5] [lines=200000]
//
// Prints the wall times of each repetition, the median ratio with its spread, and the lines
//   BENCH console_throughput ratio=<median> goal=1.3 met|missed
//   BENCH console_log_memory ratio=<heap the ten finished logs hold / their lines' UTF-8 bytes> goal=1.5 met|missed

#include "measurements.h"
#include "models/config_model.h"
#include "models/execution_instance.h"
#include "providers/script_run.h"
#include "script_run_recorder.h"
#include "services/script_executor_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoroTask>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int runCount = 10;
constexpr double goal = 1.3;
constexpr double memoryGoal = 1.5;
const QString scriptName = QStringLiteral("boletoRafaga");

// Each line is its number in eight digits, a blank and filler up to 80 characters.
const QByteArray burstScript = R"(const fs = require('fs');
const count = Number(process.env.BENCH_LINES);
const filler = 'x'.repeat(71);
for (let i = 0; i < count; i++) console.log(String(i).padStart(8, '0') + ' ' + filler);
)";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct RunLogs {
    std::vector<ExecutionInstance> executions; // the application's logs
};

struct Bench {
    QTemporaryDir applicationDir;
    WorkspaceLayout layout{applicationDir.path()};
    int lineCount = 0;

    void buildWorkspace()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            qFatal("Node.js is not installed");
        QDir().mkpath(layout.nodeDir());
        QFile::link(node, layout.nodeExecutablePath());
        for (const char *name : {"boletoSencillo", "boletoRedondo", "boletoAbierto"})
            writeFile(layout.scriptSourcePath(QString::fromLatin1(name)), "");
        writeFile(layout.join(layout.scriptsDir(), QStringLiteral("package.json")), "{}");
        writeFile(layout.configPath(), "{}");
        writeFile(layout.scriptCompiledPath(scriptName), burstScript);
        // The scripts learn how many lines to print from their inherited environment.
        qputenv("BENCH_LINES", QByteArray::number(lineCount));
    }

    // The same ten processes, their output thrown away by the system.
    qint64 baselineMs() const
    {
        std::vector<std::unique_ptr<QProcess>> processes;
        QEventLoop loop;
        int running = runCount;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < runCount; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setWorkingDirectory(layout.scriptsDir());
            process->setStandardOutputFile(QProcess::nullDevice());
            QObject::connect(process.get(), &QProcess::finished, &loop, [&] {
                if (--running == 0)
                    loop.quit();
            });
            process->start(layout.nodeExecutablePath(), {layout.scriptCompiledPath(scriptName)});
            processes.push_back(std::move(process));
        }
        loop.exec();
        return clock.elapsed();
    }

    // The ten runs, each a ScriptRun as the application starts them: every line goes into its
    // execution's log with its time stamp and into its console file.
    qint64 runnerMs(RunLogs &logs) const
    {
        RunServicesFixture services(applicationDir.path());
        std::vector<std::unique_ptr<ScriptRun>> runs;
        QEventLoop loop;
        int running = runCount;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < runCount; ++i) {
            ExecutionInstance &execution = logs.executions.at(i);
            ScriptRun::Request request;
            request.executionId = execution.executionId();
            request.script = {scriptName, scriptName + QStringLiteral(".ts"), ScriptExecutorService::formatScriptName(scriptName)};
            request.config = ConfigModel::defaultConfig();
            request.evidencePath = execution.evidencePath();
            request.log = execution.writableLog();
            auto run = std::make_unique<ScriptRun>(services.services(), std::move(request));
            QObject::connect(run.get(), &ScriptRun::finished, &loop, [&](const RunOutcome &outcome) {
                if (outcome.kind != RunOutcome::Kind::succeeded)
                    qFatal("run failed: %s", qPrintable(outcome.errorText()));
                if (--running == 0)
                    loop.quit();
            });
            run->start();
            runs.push_back(std::move(run));
        }
        loop.exec();
        return clock.elapsed();
    }

    RunLogs makeLogs() const
    {
        RunLogs logs;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < runCount; ++i) {
            const QString id = ExecutionInstance::generateId();
            logs.executions.emplace_back(id, scriptName, now, ConfigModel::defaultConfig(),
                                         ExecutionInstance::generateEvidencePath(id, scriptName, now,
                                                                                 layout.workspacePath()),
                                         ExecutionStatus::running);
        }
        return logs;
    }

    // Every script line is there once, in order, 80 characters long.
    template <typename MessageAt>
    bool logIsWhole(qsizetype size, MessageAt messageAt) const
    {
        int expected = 0;
        for (qsizetype index = 0; index < size; ++index) {
            const QString message = messageAt(index);
            if (message.size() != 80 || !message.at(0).isDigit())
                continue; // the runner's own lines
            if (QStringView(message).left(8).toInt() != expected)
                return false;
            ++expected;
        }
        return expected == lineCount;
    }

    bool logsAreWhole(const RunLogs &logs) const
    {
        for (int i = 0; i < runCount; ++i) {
            const ConsoleLog &log = logs.executions.at(i).log();
            if (!logIsWhole(log.size(), [&log](qsizetype index) { return log.message(index); }))
                return false;
        }
        return true;
    }
};

// Processor time that this program itself has used, in milliseconds.
double ownCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Bytes in use on the heap, the large blocks that malloc maps on their own included.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Measurement {
    double ratio = 0;
    size_t logBytes = 0;
    qsizetype lineBytes = 0; // the UTF-8 bytes of the lines in the logs
};

// One pass of the ten runs, checked line by line.
Measurement measure(const Bench &bench, qint64 baseline, const char *label)
{
    const size_t heldBefore = heapInUse();
    RunLogs logs = bench.makeLogs();
    const double cpuBefore = ownCpuMs();
    const qint64 runner = bench.runnerMs(logs);
    const double runnerCpu = ownCpuMs() - cpuBefore;
    Measurement result;
    // The runs are over: the logs are kept as a finished run keeps them.
    for (ExecutionInstance &execution : logs.executions) {
        execution.markAsCompleted();
        result.lineBytes += execution.log().messageBytes();
    }
    result.logBytes = heapInUse() - heldBefore;
    if (!bench.logsAreWhole(logs)) {
        std::printf("BENCH console_throughput FAILED: a log lost, repeated or reordered lines\n");
        std::exit(1);
    }
    result.ratio = double(runner) / double(std::max<qint64>(baseline, 1));
    std::printf("  %-14s %6lld ms (this program's processor time %5.0f ms), ratio %.2f, logs %.1f MB (%.2fx their "
                "UTF-8 bytes)\n",
                label, static_cast<long long>(runner), runnerCpu, result.ratio, double(result.logBytes) / (1024.0 * 1024.0),
                double(result.logBytes) / double(std::max<qsizetype>(result.lineBytes, 1)));
    std::fflush(stdout);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int repetitions = arguments.size() > 1 ? arguments.at(1).toInt() : 5;
    Bench bench;
    bench.lineCount = arguments.size() > 2 ? arguments.at(2).toInt() : 200000;
    bench.buildWorkspace();

    std::vector<double> stampedRatios;
    std::vector<double> memoryRatios;
    size_t stampedLogBytes = 0;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        const qint64 baseline = bench.baselineMs();
        std::printf("repetition %d: /dev/null %lld ms\n", repetition + 1, static_cast<long long>(baseline));
        const Measurement stamped = measure(bench, baseline, "stamped logs");
        stampedRatios.push_back(stamped.ratio);
        stampedLogBytes = stamped.logBytes;
        memoryRatios.push_back(double(stamped.logBytes) / double(std::max<qsizetype>(stamped.lineBytes, 1)));
    }

    const double medianRatio = median(stampedRatios);
    const auto [lowest, highest] = std::minmax_element(stampedRatios.begin(), stampedRatios.end());
    std::printf("%d runs x %d lines of 80 characters, %d repetitions\n", runCount, bench.lineCount, repetitions);
    std::printf("into the executions' logs: ratio median %.2f, spread %.2f..%.2f\n", medianRatio, *lowest,
                *highest);
    std::printf("the ten logs hold %.1f MB (%.0f bytes per line)\n", double(stampedLogBytes) / (1024.0 * 1024.0),
                double(stampedLogBytes) / (double(runCount) * bench.lineCount));
    Measurements::printRatio("console_throughput", Measurements::spreadOf(stampedRatios), "1.3", medianRatio <= goal,
                             QStringLiteral("lines_complete=yes"));
    const Measurements::Spread memory = Measurements::spreadOf(memoryRatios);
    Measurements::printRatio("console_log_memory", memory, "1.5", memory.median <= memoryGoal);
    return 0;
}
