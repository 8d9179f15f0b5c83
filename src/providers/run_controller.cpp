#include "providers/run_controller.h"

#include "platform/errors.h"
#include "providers/app_state_provider.h"
#include "providers/run_recorder.h"
#include "services/config_service.h"
#include "services/script_executor_service.h"


#include <memory>

RunController::RunController(AppStateProvider &state, QObject *parent) : QObject(parent), m_state(state)
{
}

QCoro::Task<RunOutcome> RunController::run(QString executionId, AvailableScript script, Observers observers)
{
    const ExecutionInstance *execution = m_state.getExecution(executionId);
    if (!execution)
        co_return RunOutcome::couldNotStart(QStringLiteral("Ejecución no encontrada"));
    if (isLive(executionId) || execution->status() == ExecutionStatus::running)
        co_return RunOutcome::couldNotStart(QStringLiteral("Esta ejecución ya está en progreso"));
    // The record changes with every state operation below: keep what the run needs.
    const ConfigModel config = execution->config();
    const QString evidencePath = execution->evidencePath();

    m_liveRuns.insert(executionId, false);
    m_state.markExecutionAsStarted(executionId);
    m_state.clearExecutionLogs(executionId);

    // The run's record and console go beside its screenshots while it runs.
    auto recorder = std::make_shared<RunRecorder>(m_state, executionId, script.name, evidencePath, config);
    RunRecorder::gatherRunContext(recorder); // not waited for: it frees itself when it ends

    RunOutcome outcome;
    try {
        ScriptExecutionRequest request;
        request.configPath = m_state.configService().writeTemporaryConfig(config, executionId);
        request.displayName = script.displayName;
        request.evidencePath = evidencePath;
        request.executionId = executionId;
        request.scriptName = script.name;
        // These reach the state by id: the run outlives whatever screen started it.
        AppStateProvider *state = &m_state;
        request.onOutput = [state, executionId, recorder, onLine = observers.onLine](const QStringList &lines) {
            state->addExecutionLogs(executionId, lines);
            recorder->addLines(lines);
            if (onLine) {
                for (const QString &line : lines)
                    onLine(line);
            }
        };
        request.onScreenshot = [state, executionId, onScreenshot = observers.onScreenshot](const QString &path) {
            state->incrementExecutionScreenshots(executionId);
            if (onScreenshot)
                onScreenshot(path);
        };
        outcome = co_await m_state.scriptExecutorService().executeScriptWithId(std::move(request));
    } catch (const std::exception &error) {
        outcome = RunOutcome::couldNotStart(errorText(error));
    }

    // An accepted stop is the end of the run, whatever the script did meanwhile.
    if (m_liveRuns.value(executionId) && outcome.kind != RunOutcome::Kind::stopped)
        outcome = RunOutcome::stopped(outcome.exitCode);
    m_liveRuns.remove(executionId);
    markEnd(executionId, outcome);
    co_await recorder->finish(outcome);
    Q_EMIT runEnded(executionId);
    co_return outcome;
}

bool RunController::stop(const QString &executionId)
{
    const auto live = m_liveRuns.find(executionId);
    if (live == m_liveRuns.end() || !m_state.scriptExecutorService().stopExecution(executionId))
        return false;
    *live = true;
    m_state.markExecutionAsCancelled(executionId);
    return true;
}

void RunController::markEnd(const QString &executionId, const RunOutcome &outcome)
{
    const ExecutionInstance *execution = m_state.getExecution(executionId);
    if (!execution)
        return;
    switch (outcome.kind) {
    case RunOutcome::Kind::succeeded:
        m_state.markExecutionAsCompleted(executionId);
        break;
    case RunOutcome::Kind::stopped:
        if (execution->status() != ExecutionStatus::cancelled)
            m_state.markExecutionAsCancelled(executionId);
        break;
    case RunOutcome::Kind::failed:
    case RunOutcome::Kind::timedOut:
    case RunOutcome::Kind::couldNotStart:
        m_state.markExecutionAsFailed(executionId, outcome.errorText());
        break;
    }
}
