#include "cli/script_run_command.h"

#include "cli/cli_output.h"
#include "cli/junit_report.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "providers/app_state_provider.h"
#include "services/config_service.h"
#include "services/script_executor_service.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString successLine = QStringLiteral("✓ Ejecución completada exitosamente");

// The runner's end block names the exit code only in its text: "❌ Ejecución terminó con errores
// (código: 3)". A script that exits with an error must not pass for a successful one.
std::optional<int> exitCodeOfEndLine(const QString &line)
{
    if (line == successLine)
        return 0;
    static const QRegularExpression failure(QStringLiteral(R"(^❌ Ejecución terminó con errores \(código: (-?\d+)\)$)"));
    const QRegularExpressionMatch match = failure.match(line);
    if (match.hasMatch())
        return match.captured(1).toInt();
    return std::nullopt;
}

// How a finished execution shows in the report: passed, or why not.
std::pair<JunitReport::Outcome, QString> reportOutcome(const ExecutionInstance &record, std::optional<int> exitCode)
{
    switch (record.status()) {
    case ExecutionStatus::completed:
        if (exitCode.value_or(0) != 0)
            return {JunitReport::Outcome::failure, QStringLiteral("Ejecución terminó con errores (código: %1)").arg(*exitCode)};
        return {JunitReport::Outcome::passed, QString()};
    case ExecutionStatus::cancelled:
        return {JunitReport::Outcome::skipped, QStringLiteral("Ejecución cancelada")};
    default:
        return {JunitReport::Outcome::error, record.errorMessage().value_or(executionStatusName(record.status()))};
    }
}

// A path below the current folder is written relative to it: CI servers resolve report
// attachments against the job's folder.
QString reportPath(const QString &path)
{
    const QString relative = QDir::current().relativeFilePath(path);
    return relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative) ? path : relative;
}

} // namespace

ScriptRunCommand::Options ScriptRunCommand::parseOptions(const CliArguments &arguments)
{
    Options options;
    options.scripts = arguments.positional();
    if (const auto shard = arguments.value(QStringLiteral("--shard")))
        options.shard = ScriptShard::parse(*shard);
    if (options.scripts.isEmpty() && !options.shard)
        throw UsageError(QStringLiteral("Falta el script que ejecutar"));
    options.configFile = arguments.value(QStringLiteral("--config"));
    options.junitFile = arguments.value(QStringLiteral("--junit"));
    if (options.junitFile) {
        try {
            JunitReport::prepareFolder(*options.junitFile);
        } catch (const AppError &error) {
            throw UsageError(QStringLiteral("No se puede escribir el informe JUnit %1: %2").arg(*options.junitFile, error.message()));
        }
    }
    if (const auto retries = arguments.value(QStringLiteral("--retries"))) {
        bool isNumber = false;
        options.retries = retries->toInt(&isNumber);
        if (!isNumber || options.retries < 0 || options.retries > maxRetries)
            throw UsageError(QStringLiteral("--retries debe ser un número de 0 a %1: %2").arg(maxRetries).arg(*retries));
    }
    if (const auto jobs = arguments.value(QStringLiteral("--jobs"))) {
        bool isNumber = false;
        options.jobs = jobs->toInt(&isNumber);
        if (!isNumber || options.jobs < 1 || options.jobs > maxJobs)
            throw UsageError(QStringLiteral("--jobs debe ser un número de 1 a %1: %2").arg(maxJobs).arg(*jobs));
    }
    return options;
}

ScriptRunCommand::ScriptRunCommand(AppStateProvider &state, Options options)
    : m_state(state), m_options(std::move(options))
{
}

QCoro::Task<int> ScriptRunCommand::execute()
{
    if (!loadConfig() || !co_await resolveScripts())
        co_return 1;
    const int jobs = std::min<int>(m_options.jobs, int(m_runs.size()));
    m_prefixLines = jobs > 1;
    // The workers start at once; each takes the next script until none is left.
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < jobs; ++i)
        workers.push_back(worker());
    for (QCoro::Task<void> &running : workers)
        co_await running;
    if (m_stopTask)
        co_await *m_stopTask;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (!m_runs[i].executionId.isEmpty() && !m_runs[i].record)
            finishRecord(i);
    }
    printSummary();
    const bool reportWritten = writeJunit();
    co_return succeeded() && reportWritten ? 0 : 1;
}

void ScriptRunCommand::interrupt()
{
    if (m_interrupted)
        return;
    m_interrupted = true;
    CliOutput::err(QStringLiteral("⚠️ Interrupción recibida: deteniendo las ejecuciones en curso..."));
    // Decided now: a terminal sends Ctrl+C to the scripts too, and one of them may end by itself
    // before its stop is asked for. Every run going on at this moment ends cancelled.
    for (const Run &run : std::as_const(m_runs)) {
        const ExecutionInstance *record = run.executionId.isEmpty() ? nullptr : m_state.getExecution(run.executionId);
        if (record && record->status() == ExecutionStatus::running)
            m_stopping.insert(run.executionId);
    }
    m_stopTask.emplace(stopRunning());
}

void ScriptRunCommand::takePendingInterrupt()
{
    if (!m_interrupted && m_interruptProbe && m_interruptProbe())
        interrupt();
}

bool ScriptRunCommand::loadConfig()
{
    try {
        if (m_options.configFile)
            m_config = ConfigModel::fromFileText(FileIo::readAll(*m_options.configFile));
        else
            m_config = m_state.configService().readConfig();
        return true;
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("Error leyendo la configuración %1: %2")
                           .arg(m_options.configFile.value_or(QStringLiteral("config.json")), errorText(error)));
        return false;
    }
}

QCoro::Task<bool> ScriptRunCommand::resolveScripts()
{
    const QList<AvailableScript> catalogue = co_await m_state.scriptExecutorService().getAvailableScripts();
    QStringList requestedScripts = m_options.scripts;
    if (requestedScripts.isEmpty()) { // a shard of every script there is
        for (const AvailableScript &script : catalogue)
            requestedScripts.append(script.name);
    }
    QStringList unknown;
    for (const QString &requested : std::as_const(requestedScripts)) {
        const auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const AvailableScript &script) {
            return script.name == requested || script.fileName == requested;
        });
        if (found == catalogue.end())
            unknown.append(requested);
        else
            m_runs.append(Run{*found, {}, {}, {}, {}, {}, false, false, {}});
    }
    if (unknown.isEmpty()) {
        if (m_options.shard) {
            m_runs = m_options.shard->slice(m_runs, [](const Run &run) { return run.script.name; });
            CliOutput::err(QStringLiteral("Fragmento %1: %2 script(s)").arg(m_options.shard->text()).arg(m_runs.size()));
        }
        co_return true;
    }
    for (const QString &name : std::as_const(unknown))
        CliOutput::err(QStringLiteral("Script no encontrado: ") + name);
    QStringList names;
    for (const AvailableScript &script : catalogue)
        names.append(script.name);
    CliOutput::err(names.isEmpty() ? QStringLiteral("No hay scripts disponibles")
                                   : QStringLiteral("Scripts disponibles: ") + names.join(QStringLiteral(", ")));
    co_return false;
}

QCoro::Task<void> ScriptRunCommand::worker()
{
    for (;;) {
        takePendingInterrupt();
        if (m_interrupted || m_nextRun >= m_runs.size())
            co_return;
        co_await runWithRetries(m_nextRun++);
    }
}

QCoro::Task<void> ScriptRunCommand::runWithRetries(int index)
{
    for (;;) {
        co_await runOne(index);
        takePendingInterrupt();
        Run &run = m_runs[index];
        if (m_interrupted || !run.record || passed(run) || run.failedAttempts.size() >= m_options.retries)
            co_return;
        // The failed attempt is kept for the report; the next one is a new execution.
        run.failedAttempts.append(FailedAttempt{*run.record, run.exitCode});
        CliOutput::err(QStringLiteral("⚠️ %1 falló en el intento %2 de %3; se ejecuta otra vez")
                           .arg(run.script.name)
                           .arg(run.failedAttempts.size())
                           .arg(m_options.retries + 1));
        run.executionId.clear();
        run.record.reset();
        run.screenshots.clear();
        run.recentLines.clear();
        run.exitCode.reset();
        run.processEnded = false;
        run.stopAsked = false;
    }
}

QCoro::Task<void> ScriptRunCommand::runOne(int index)
{
    const std::optional<QString> created = m_state.createNewExecution(m_config, m_runs[index].script.name);
    if (!created) {
        CliOutput::err(QStringLiteral("No se pudo crear la ejecución de ") + m_runs[index].script.name);
        co_return;
    }
    const QString executionId = *created;
    m_runs[index].executionId = executionId;
    // What the tab's run button does, in its order.
    m_state.markExecutionAsStarted(executionId);
    m_state.clearExecutionLogs(executionId);
    try {
        const QString configPath =
            m_state.configService().writeTemporaryConfig(m_state.getExecution(executionId)->config(), executionId);
        ScriptExecutionRequest request = makeRequest(index, configPath);
        co_await m_state.scriptExecutorService().executeScriptWithId(std::move(request));
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        m_state.markExecutionAsFailed(executionId, text);
        CliOutput::err(QStringLiteral("Error ejecutando script: ") + text);
    }
    // A run being stopped keeps its record until the stop has marked it cancelled.
    if (!m_stopping.contains(executionId))
        finishRecord(index);
}

ScriptExecutionRequest ScriptRunCommand::makeRequest(int index, const QString &configPath)
{
    const Run &run = m_runs[index];
    const QString executionId = run.executionId;
    ScriptExecutionRequest request;
    request.configPath = configPath;
    request.displayName = run.script.displayName;
    request.evidencePath = m_state.getExecution(executionId)->evidencePath();
    request.executionId = executionId;
    request.scriptName = run.script.name;
    request.onOutput = [this, index](const QString &line) { onOutput(index, line); };
    request.onScreenshot = [this, index, executionId](const QString &path) {
        m_runs[index].screenshots.append(path);
        m_state.incrementExecutionScreenshots(executionId);
    };
    request.onComplete = [this, index] { onComplete(index); };
    request.onError = [this, executionId](const std::exception &error) {
        m_state.markExecutionAsFailed(executionId, errorText(error));
    };
    return request;
}

void ScriptRunCommand::onOutput(int index, const QString &line)
{
    Run &run = m_runs[index];
    run.recentLines.append(line);
    if (run.recentLines.size() > 2)
        run.recentLines.removeFirst();
    m_state.addExecutionLog(run.executionId, line);
    // The line as the log stamped it; a late line of a finished run is stamped the same way.
    const ExecutionInstance *record = m_state.getExecution(run.executionId);
    const QString stamped = record && !record->log().isEmpty()
        ? record->log().lastLine()
        : ExecutionInstance::stampLogLine(line, QDateTime::currentDateTime());
    CliOutput::out(m_prefixLines ? u'[' + run.executionId + QStringLiteral("] ") + stamped : stamped);
}

void ScriptRunCommand::onComplete(int index)
{
    Run &run = m_runs[index];
    run.processEnded = true;
    // The end block is an empty line, a rule, the result line and a rule: the result line is the
    // one before the last.
    if (run.recentLines.size() == 2)
        run.exitCode = exitCodeOfEndLine(run.recentLines.first());
    // A run that Ctrl+C is stopping ends as cancelled, not completed.
    takePendingInterrupt();
    if (!m_stopping.contains(run.executionId))
        m_state.markExecutionAsCompleted(run.executionId);
}

void ScriptRunCommand::finishRecord(int index)
{
    Run &run = m_runs[index];
    if (const ExecutionInstance *record = m_state.getExecution(run.executionId))
        run.record = *record;
    // Like closing the tab: the state holds at most ten executions, and more scripts may follow.
    m_state.removeExecution(run.executionId);
}

bool ScriptRunCommand::hasEnded(const Run &run) const
{
    const ExecutionInstance *record = m_state.getExecution(run.executionId);
    return run.processEnded || !record || record->status() != ExecutionStatus::running;
}

QCoro::Task<void> ScriptRunCommand::stopRunning()
{
    // A run that is still validating or compiling cannot be stopped yet: try again until its
    // script process has started or the run has ended otherwise.
    for (;;) {
        std::vector<QCoro::Task<void>> stops;
        bool waiting = false;
        for (int i = 0; i < m_runs.size(); ++i) {
            Run &run = m_runs[i];
            if (!m_stopping.contains(run.executionId) || run.stopAsked)
                continue;
            if (hasEnded(run)) {
                run.stopAsked = true;
                if (run.processEnded) // its script ended with the Ctrl+C
                    m_state.markExecutionAsCancelled(run.executionId);
            } else if (m_state.scriptExecutorService().activeProcesses().contains(run.executionId)) {
                run.stopAsked = true;
                stops.push_back(stopOne(i));
            } else {
                waiting = true;
            }
        }
        for (QCoro::Task<void> &stop : stops)
            co_await stop;
        if (!waiting && stops.empty())
            co_return;
        if (stops.empty())
            co_await QCoro::sleepFor(50ms);
    }
}

QCoro::Task<void> ScriptRunCommand::stopOne(int index)
{
    const QString executionId = m_runs[index].executionId;
    const bool stopped = co_await m_state.scriptExecutorService().stopExecution(executionId);
    if (stopped || m_runs[index].processEnded)
        m_state.markExecutionAsCancelled(executionId);
    else
        CliOutput::err(QStringLiteral("No se pudo detener la ejecución ") + executionId);
}

void ScriptRunCommand::printSummary() const
{
    CliOutput::out(QString());
    CliOutput::out(QStringLiteral("ID\tSCRIPT\tESTADO\tDURACIÓN\tCAPTURAS\tEVIDENCIAS"));
    for (const Run &run : m_runs) {
        if (!run.record) {
            CliOutput::out(QStringLiteral("-\t%1\tno ejecutado\t-\t-\t-").arg(run.script.name));
            continue;
        }
        const ExecutionInstance &record = *run.record;
        QString status = executionStatusName(record.status());
        if (record.status() == ExecutionStatus::completed && run.exitCode.value_or(0) != 0)
            status += QStringLiteral(" (código: %1)").arg(*run.exitCode);
        if (!run.failedAttempts.isEmpty())
            status += QStringLiteral(" (%1 en el intento %2)")
                          .arg(passed(run) ? QStringLiteral("inestable: pasó") : QStringLiteral("falló también"))
                          .arg(run.failedAttempts.size() + 1);
        CliOutput::out(QStringLiteral("%1\t%2\t%3\t%4s\t%5\t%6")
                           .arg(record.executionId(), record.scriptName(), status)
                           .arg(record.durationMs().value_or(0) / 1000)
                           .arg(record.screenshotCount())
                           .arg(record.evidencePath()));
    }
    printCounts();
}

void ScriptRunCommand::printCounts() const
{
    int passedFirstTime = 0, flaky = 0, failed = 0, notRun = 0;
    for (const Run &run : m_runs) {
        if (!run.record)
            ++notRun;
        else if (!passed(run))
            ++failed;
        else if (run.failedAttempts.isEmpty())
            ++passedFirstTime;
        else
            ++flaky;
    }
    CliOutput::out(QStringLiteral("%1 correctos, %2 inestables (correctos tras reintentar), %3 fallidos, %4 no ejecutados")
                       .arg(passedFirstTime)
                       .arg(flaky)
                       .arg(failed)
                       .arg(notRun));
}

bool ScriptRunCommand::writeJunit() const
{
    if (!m_options.junitFile)
        return true;
    JunitReport report(QStringLiteral("sendaluz-bot run"));
    for (const Run &run : m_runs) {
        JunitReport::TestCase testCase;
        testCase.className = run.script.name;
        testCase.name = run.script.displayName;
        if (!run.record) {
            testCase.outcome = JunitReport::Outcome::skipped;
            testCase.message = QStringLiteral("No ejecutado: la ejecución se interrumpió");
            report.add(testCase);
            continue;
        }
        const ExecutionInstance &record = *run.record;
        testCase.name += QStringLiteral(" [%1]").arg(record.executionId());
        testCase.seconds = double(record.durationMs().value_or(0)) / 1000.0;
        testCase.console = record.log().lines();
        for (const QString &path : run.screenshots)
            testCase.attachments.append(reportPath(path));
        std::tie(testCase.outcome, testCase.message) = reportOutcome(record, run.exitCode);
        for (const FailedAttempt &attempt : run.failedAttempts) {
            const auto [outcome, message] = reportOutcome(attempt.record, attempt.exitCode);
            testCase.failedAttempts.append({outcome, message, attempt.record.evidencePath(), attempt.record.log().lines()});
        }
        report.add(testCase);
    }
    try {
        report.write(*m_options.junitFile);
        return true;
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("Error escribiendo el informe JUnit: ") + errorText(error));
        return false;
    }
}

bool ScriptRunCommand::passed(const Run &run)
{
    return run.record && run.record->status() == ExecutionStatus::completed && run.exitCode == 0;
}

bool ScriptRunCommand::succeeded() const
{
    return !m_interrupted && std::all_of(m_runs.begin(), m_runs.end(), &ScriptRunCommand::passed);
}
