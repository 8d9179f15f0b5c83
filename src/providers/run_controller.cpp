/*
 * Turns an execution id into a live run, and the run's signals back into marks on the execution
 * records. start() checks, resets the records and registers the run before launching it; from then
 * on log ranges, screenshots and the end come back by id. onRunFinished() drops the run from the
 * live map before it marks the final status, so listeners of runEnded() find the execution no
 * longer live.
 */
#include "providers/run_controller.h"

#include "providers/execution_records.h"

#include <QCoroSignal>

RunController::RunController(ExecutionRecords &records, ScriptRun::Services services, QObject *parent)
    : QObject(parent), m_records(records), m_services(services)
{
}

// The runs still live are children of this object: they end their processes as they go.
RunController::~RunController() = default;

RunController::Start RunController::start(const QString &executionId, const AvailableScript &script,
                                         const ScriptRun::Attempt &attempt)
{
    Start start;
    const ExecutionInstance *execution = m_records.getExecution(executionId);
    if (!execution) {
        start.refusal = QStringLiteral("Ejecución no encontrada");
        return start;
    }
    // Both tests count: a stopped run is marked cancelled while its processes are still ending, so
    // the status alone would let a second run start beside it.
    if (isLive(executionId) || execution->status() == ExecutionStatus::running) {
        start.refusal = QStringLiteral("Esta ejecución ya está en progreso");
        return start;
    }
    // Asked before the first mark, so a refusal leaves the old status and log as they were.
    if (m_startGate) {
        if (const std::optional<QString> refusal = m_startGate()) {
            start.refusal = *refusal;
            return start;
        }
    }

    m_records.markExecutionAsStarted(executionId);
    m_records.clearExecutionLogs(executionId);
    execution = m_records.getExecution(executionId); // the marks may have moved it
    ScriptRun::Request request;
    request.executionId = executionId;
    request.script = script;
    request.config = execution->config();
    request.evidencePath = execution->evidencePath();
    request.log = m_records.executionLog(executionId);
    request.profileName = execution->profileName();
    request.attempt = attempt;
    auto *run = new ScriptRun(m_services, std::move(request), this);
    m_liveRuns.insert(executionId, run);
    // These reach the state by id: the run outlives whatever screen started it.
    connect(run, &ScriptRun::linesAppended, this, [this, executionId](qsizetype first, qsizetype count) {
        m_records.executionLogsAppended(executionId, first, count);
    });
    connect(run, &ScriptRun::screenshotTaken, this,
            [this, executionId] { m_records.incrementExecutionScreenshots(executionId); });
    connect(run, &ScriptRun::finished, this,
            [this, executionId](const RunOutcome &outcome) { onRunFinished(executionId, outcome); });
    // recorded() is emitted from the run's own code, so the deletion waits for the event loop.
    connect(run, &ScriptRun::recorded, run, &QObject::deleteLater);
    // Comes after the connections because start() itself writes the validation lines, and their
    // linesAppended() would otherwise miss the records.
    run->start();
    start.run = run;
    return start;
}

QCoro::Task<RunOutcome> RunController::run(QString executionId, AvailableScript script)
{
    const Start started = start(executionId, script);
    if (!started.run)
        co_return RunOutcome::couldNotStart(started.refusal);
    co_return co_await waitForEnd(started.run);
}

QCoro::Task<RunOutcome> RunController::waitForEnd(QPointer<ScriptRun> run)
{
    // finished() comes once: awaiting it on a run that has already ended would never resume, so
    // the stored outcome answers then.
    if (run && !run->hasEnded()) {
        // A run that goes away before its end (its owner is closing) never resumes this.
        const RunOutcome outcome = co_await qCoro(run.get(), &ScriptRun::finished);
        co_return outcome;
    }
    co_return run ? *run->outcome() : RunOutcome::couldNotStart(QString());
}

void RunController::onRunFinished(const QString &executionId, const RunOutcome &outcome)
{
    m_liveRuns.remove(executionId);
    if (const ExecutionInstance *execution = m_records.getExecution(executionId)) {
        switch (ScriptRun::finalStatus(outcome)) {
        case ExecutionStatus::completed:
            m_records.markExecutionAsCompleted(executionId);
            break;
        case ExecutionStatus::cancelled:
            // After an accepted stop() the execution is cancelled already and is not marked again.
            if (execution->status() != ExecutionStatus::cancelled)
                m_records.markExecutionAsCancelled(executionId);
            break;
        // Failed, timed out and could not start all arrive here, as finalStatus() maps the three
        // to failed.
        default:
            m_records.markExecutionAsFailed(executionId, outcome.errorText());
            break;
        }
    }
    Q_EMIT runEnded(executionId, outcome);
}

bool RunController::stop(const QString &executionId)
{
    ScriptRun *run = m_liveRuns.value(executionId);
    if (!run || !run->stop())
        return false;
    m_records.markExecutionAsCancelled(executionId);
    return true;
}

int RunController::stopAll()
{
    int stopped = 0;
    // Walks a copy of the ids, since a run that ends during the loop is removed from the map. With
    // three live runs, one of them already stopping, the answer is 2.
    const QStringList ids = m_liveRuns.keys();
    for (const QString &executionId : ids) {
        if (stop(executionId))
            ++stopped;
    }
    return stopped;
}

// Turns false again once the run has ended, because onRunFinished() has removed it by then.
bool RunController::isStopping(const QString &executionId) const
{
    const ScriptRun *run = m_liveRuns.value(executionId);
    return run && run->isStopAccepted();
}
