#include "script_run_recorder.h"

ScriptRunRecorder::ScriptRunRecorder(ScriptExecutorService &service, ScriptExecutionRequest request)
{
    request.onOutput = [this](const QStringList &newLines) { lines.append(newLines); };
    request.onScreenshot = [this](const QString &path) { screenshots.append(path); };
    m_task = follow(service, std::move(request), this);
}

QStringList ScriptRunRecorder::linesAfterEnvironmentBlock() const
{
    // The block ends with its third debug rule and an empty line.
    int debugRules = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QStringLiteral("🔍 ═")) && ++debugRules == 3)
            return lines.mid(i + 2);
    }
    return {};
}

QCoro::Task<void> ScriptRunRecorder::follow(ScriptExecutorService &service, ScriptExecutionRequest request,
                                            ScriptRunRecorder *recorder)
{
    recorder->outcome = co_await service.executeScriptWithId(std::move(request));
}
