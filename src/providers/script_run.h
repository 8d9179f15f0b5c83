#pragma once

#include "models/available_script.h"
#include "models/config_model.h"
#include "models/execution_instance.h"
#include "models/run_outcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class ConfigService;
class ConsoleLog;
class FolderCreationWatcher;
class GitService;
class RunRecorder;
class ScriptExecutorService;
class ScriptProcess;
struct ProcessEnding;

// One run of an execution's script, from its first step to its end: it writes the run's
// configuration copy, checks the workspace, compiles when the compiled script is missing, starts
// the script, watches the evidence folder, warns once when the script falls silent, and records
// the run beside its screenshots. It owns every process of the run (the compiler, then the
// script, each with everything it starts), its folder watch, its inactivity check and its
// recorder, and it ends exactly once: finished() is emitted from the event loop when every
// process of the run has gone, whatever the way (the script's end, the time limit, a stop, a
// failure before the script ran).
//
// Its console lines go into the execution's log as they come; linesAppended() says which. A stop,
// once accepted, is the run's end whatever its processes do meanwhile. Destroying a run that has
// not ended kills its processes at once and emits nothing (the program is letting go of it).
class ScriptRun : public QObject {
    Q_OBJECT

public:
    struct Services {
        ScriptExecutorService &scripts;
        ConfigService &configs;
        GitService &git;
    };

    // Which attempt of its script a run is: the command line runs a failed script again.
    struct Attempt {
        int number = 1;
        QString firstExecutionId; // the first attempt's execution, for later attempts
    };

    struct Request {
        QString executionId;
        AvailableScript script;
        ConfigModel config;
        QString evidencePath;
        std::shared_ptr<ConsoleLog> log; // the execution's console, emptied for this run
        QString profileName;             // recorded with the run; empty when none
        Attempt attempt;
    };

    ScriptRun(Services services, Request request, QObject *parent = nullptr);
    ~ScriptRun() override;
    ScriptRun(const ScriptRun &) = delete;
    ScriptRun &operator=(const ScriptRun &) = delete;

    // Takes the first steps; the end always comes later, through finished().
    void start();
    // Accepts a stop: every step the run is in ends (the compiler's or the script's process group
    // is ended) and the run's outcome is `stopped`. False when the run has ended already or a stop
    // was accepted before.
    bool stop();

    const QString &executionId() const { return m_request.executionId; }
    const AvailableScript &script() const { return m_request.script; }
    bool isStopAccepted() const { return m_stopAccepted; }
    bool hasEnded() const { return m_outcome.has_value(); }
    const std::optional<RunOutcome> &outcome() const { return m_outcome; }
    int screenshotCount() const { return m_screenshotCount; }
    // The script's process id while it runs; 0 before its start and after its end.
    qint64 scriptProcessId() const;
    // The path of the run's configuration copy once written.
    const QString &configPath() const { return m_configPath; }

    // The status an execution shows after a run that ended this way, and its error text.
    static ExecutionStatus finalStatus(const RunOutcome &outcome);

Q_SIGNALS:
    // Lines [first, first + count) of the execution's log were written by this run.
    void linesAppended(qsizetype first, qsizetype count);
    void screenshotTaken(const QString &path);
    void finished(const RunOutcome &outcome);
    // The run has ended and its record holds everything it will ever hold (the workspace's
    // revision may come after the end): its owner may let go of it now.
    void recorded();

private:
    enum class Step { notStarted, compiling, running, ended };

    void write(const QString &line);
    void writeLines(const QStringList &lines);
    void writeFatal(const QString &errorText);
    void writeScriptLines(const QStringList &lines);

    bool validate();
    void startCompiler();
    void onCompilerDone(const ProcessEnding &ending);
    void startScript();
    void onScriptDone(const ProcessEnding &ending);
    void checkInactivity();
    void removeCompiledScriptLeftBehind();

    void end(RunOutcome outcome);
    // Why a run that failed failed, by the team's rules over its exit code and last console lines.
    QString failureCauseOf(const RunOutcome &outcome);
    void endLater(RunOutcome outcome);
    void announceWhenRecorded();

    Services m_services;
    Request m_request;
    Step m_step = Step::notStarted;
    QString m_configPath;
    bool m_stopAccepted = false;
    bool m_recordedAnnounced = false;
    std::optional<RunOutcome> m_outcome;
    int m_screenshotCount = 0;
    QDateTime m_startedAt;

    ScriptProcess *m_compiler = nullptr;
    QStringList m_compilerOutput;
    QStringList m_compilerErrors;
    ScriptProcess *m_script = nullptr;
    FolderCreationWatcher *m_evidenceWatch = nullptr;
    QTimer m_inactivityCheck;
    bool m_hasOutput = false;
    std::chrono::steady_clock::time_point m_lastOutputAt;

    std::unique_ptr<RunRecorder> m_recorder;
};
