#pragma once

#include <QProcess>
#include <QTimer>

#include <chrono>

// One registered run: the script's process and the timer of its inactivity check.
//
// The run that started the process and the runner's registry share this object; the process
// object goes away only when both have let go. If the process is still running then (the
// application is closing), it is not killed: it is left to end on its own and its object is
// deleted when it does.
class ExecutionProcess {
public:
    explicit ExecutionProcess(std::chrono::milliseconds inactivityCheckPeriod);
    ~ExecutionProcess();
    ExecutionProcess(const ExecutionProcess &) = delete;
    ExecutionProcess &operator=(const ExecutionProcess &) = delete;

    QProcess *process() const { return m_process; }
    QTimer *inactivityTimer() const { return m_inactivityTimer; }

    // Stops the inactivity check and nothing else: the process is left alone.
    void dispose();

private:
    QProcess *m_process;
    QTimer *m_inactivityTimer;
};
