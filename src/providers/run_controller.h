#pragma once

#include "models/available_script.h"
#include "models/run_outcome.h"
#include "providers/script_run.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class ExecutionRecords;

// Starts and stops the runs of the executions, the same for the execution tab and the command
// line, and holds the rule that guards them: an execution has at most one live run, from the
// moment it is started until every process of the run has gone. It marks the execution from its
// run: started (its log emptied), each screenshot, and its end (completed, failed with the
// outcome's error text, or cancelled once a stop is accepted).
//
// The configuration copy stays until its owner removes the execution; the application state
// refuses to remove an execution whose run is live, so the copy never goes from under a script.
class RunController : public QObject {
    Q_OBJECT

public:
    // Why no run may start now (a repository operation replaces the workspace), or nothing.
    using StartGate = std::function<std::optional<QString>()>;

    RunController(ExecutionRecords &records, ScriptRun::Services services, QObject *parent = nullptr);
    ~RunController() override;

    struct Start {
        ScriptRun *run = nullptr; // owned by the controller; it goes once its record is complete
        QString refusal;          // why nothing started, for the user
    };
    // Starts a run of `script` for the execution. The execution is running when this returns; the
    // run's end comes through its finished() signal (and runEnded()). An unknown execution, one
    // with a live run, or a refusal of the gate starts nothing and changes nothing.
    Start start(const QString &executionId, const AvailableScript &script, const ScriptRun::Attempt &attempt = {});
    // Starts and waits for the end; a refused start is the outcome couldNotStart with the refusal.
    [[nodiscard]] QCoro::Task<RunOutcome> run(QString executionId, AvailableScript script);
    // The outcome of a run that was started, once it has ended.
    [[nodiscard]] static QCoro::Task<RunOutcome> waitForEnd(QPointer<ScriptRun> run);

    // Accepts a stop for a live run and marks the execution cancelled at once; the run stays live
    // until its processes have gone. False when no run of the execution is live or a stop was
    // accepted already.
    bool stop(const QString &executionId);
    // Stops every live run; answers how many were stopped.
    int stopAll();
    bool isLive(const QString &executionId) const { return m_liveRuns.contains(executionId); }
    // A live run whose stop has been accepted: it is ending.
    bool isStopping(const QString &executionId) const;
    int liveRunCount() const { return int(m_liveRuns.size()); }

    void setStartGate(StartGate gate) { m_startGate = std::move(gate); }

Q_SIGNALS:
    // A run is over: its processes have gone and the execution shows its final status.
    void runEnded(const QString &executionId, const RunOutcome &outcome);

private:
    void onRunFinished(const QString &executionId, const RunOutcome &outcome);

    ExecutionRecords &m_records;
    ScriptRun::Services m_services;
    StartGate m_startGate;
    QHash<QString, QPointer<ScriptRun>> m_liveRuns;
};
