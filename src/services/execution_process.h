#pragma once

#include <QTimer>

#include <chrono>

class ScriptProcess;

// One registered run, from its first step until its script's process group has gone: the script's
// process once it has been started, the timer of its inactivity check, and whether a stop was
// asked for.
//
// The run and the runner's registry share this object. When the last of them lets go while the
// script still runs (the program is closing), the script's whole group is ended.
class ExecutionProcess {
public:
    explicit ExecutionProcess(std::chrono::milliseconds inactivityCheckPeriod);
    ~ExecutionProcess();
    ExecutionProcess(const ExecutionProcess &) = delete;
    ExecutionProcess &operator=(const ExecutionProcess &) = delete;

    // nullptr until the script has been started.
    ScriptProcess *process() const { return m_process; }
    void attach(ScriptProcess *process);
    QTimer *inactivityTimer() const { return m_inactivityTimer; }

    bool isStopRequested() const { return m_stopRequested; }
    // A started script's group is stopped; a run still being prepared ends before its script starts.
    void requestStop();
    // Ends a started script's group at once (the program is letting go of the run).
    void endNow();

    // Stops the inactivity check and nothing else.
    void dispose();

private:
    ScriptProcess *m_process = nullptr;
    QTimer *m_inactivityTimer;
    bool m_stopRequested = false;
};
