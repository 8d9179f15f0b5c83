#pragma once

#include "models/available_script.h"
#include "models/run_outcome.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class AppStateProvider;

// The steps of one run of an execution, the same for the execution tab and the command line:
// mark the execution started and empty its log, write its configuration copy, run the script,
// and mark its end from the run's outcome (completed, failed with the outcome's error text, or
// cancelled). It also holds the one rule that guards them: an execution has at most one live run,
// from the moment it is started until its script's process group has gone, and a stop, once
// accepted, is the run's end whatever the script does meanwhile.
//
// The configuration copy stays until its owner removes the execution; the application state
// refuses to remove an execution whose run is live, so the copy never goes from under a script.
class RunController : public QObject {
    Q_OBJECT

public:
    // What a caller sees of a run besides the state: each console line after it went into the
    // log, and each new screenshot's path.
    struct Observers {
        std::function<void(const QString &line)> onLine;
        std::function<void(const QString &screenshotPath)> onScreenshot;
    };

    explicit RunController(AppStateProvider &state, QObject *parent = nullptr);

    // Runs `script` for the execution and answers how the run ended, after the state has been
    // marked. The steps up to the script's start happen before the first wait, so the execution
    // is running (and the run live) when this returns its task. An unknown execution, or one with
    // a live run, is refused with couldNotStart and left as it is.
    QCoro::Task<RunOutcome> run(QString executionId, AvailableScript script, Observers observers = {});
    // Accepts a stop for a live run and marks the execution cancelled at once; the run stays live
    // until its process group has gone. False when no run of the execution is live.
    bool stop(const QString &executionId);
    bool isLive(const QString &executionId) const { return m_liveRuns.contains(executionId); }

Q_SIGNALS:
    // A run is over: its process group has gone and the execution shows its final status.
    void runEnded(const QString &executionId);

private:
    void markEnd(const QString &executionId, const RunOutcome &outcome);

    AppStateProvider &m_state;
    QHash<QString, bool> m_liveRuns; // execution id → a stop has been accepted
};
