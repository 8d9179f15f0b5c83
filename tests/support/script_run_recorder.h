#pragma once

#include "services/script_executor_service.h"

#include <QStringList>

#include <QCoroTask>

#include <optional>

// Starts one run of the runner without waiting for it and records everything it reports, so a
// test can act while the run goes on (stop it, start another) and wait for conditions with QTRY.
class ScriptRunRecorder {
public:
    ScriptRunRecorder(ScriptExecutorService &service, ScriptExecutionRequest request);
    ScriptRunRecorder(const ScriptRunRecorder &) = delete;
    ScriptRunRecorder &operator=(const ScriptRunRecorder &) = delete;

    QStringList lines;                 // onOutput, in order
    QStringList screenshots;           // onScreenshot
    std::optional<RunOutcome> outcome; // the run's answer, once it is over
    bool finished() const { return outcome.has_value(); }

    // Lines written after the environment block: the script's own output and the end.
    QStringList linesAfterEnvironmentBlock() const;
    bool hasLine(const QString &line) const { return lines.contains(line); }

private:
    static QCoro::Task<void> follow(ScriptExecutorService &service, ScriptExecutionRequest request,
                                    ScriptRunRecorder *recorder);

    QCoro::Task<void> m_task;
};
