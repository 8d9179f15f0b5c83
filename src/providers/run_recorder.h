#pragma once

#include "models/config_model.h"
#include "models/execution_instance.h"
#include "models/run_record.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>

#include <memory>
#include <optional>

class ConsoleLog;
class ConsoleLogWriter;
class GitService;

// What a run leaves in its evidence folder so that its history can tell what happened: run.json
// once the run is under way (and the workspace's revision and the stored token are known) and
// again at its end, and console.log with every stamped line as it comes. Nothing here may stop a
// run, and nothing is written through a link that the script put in its folder: a record or
// console file that cannot be written gives one warning (into the run's console and on the
// diagnostic output) and the run goes on.
class RunRecorder {
public:
    // The workspace's revision and the stored token (to mask it wherever it appears).
    struct Context {
        QString branch;
        QString commit;
        QString token;
    };

    // How the run ended, for the final record.
    struct Ending {
        ExecutionStatus status = ExecutionStatus::failed;
        QString errorText;
        int screenshotCount = 0;
        QDateTime endedAt;
        std::optional<int> exitCode;
        QString failureCause; // a failed run's
    };

    // `warn` takes a warning line for the run's console; it is called outside the calls that
    // hand lines over.
    RunRecorder(QString executionId, QString scriptName, QString evidencePath, ConfigModel config, QDateTime startedAt,
                QString profileName = {}, std::function<void(const QString &)> warn = {});
    ~RunRecorder();
    RunRecorder(const RunRecorder &) = delete;
    RunRecorder &operator=(const RunRecorder &) = delete;

    // A later attempt of a script that is run again after failing: its number and the first
    // attempt's execution id go into the record.
    void setAttempt(int number, const QString &firstExecutionId);

    // Reads the context without touching any recorder, so that it may end after the run (a
    // locked keyring may keep the token back).
    [[nodiscard]] static QCoro::Task<Context> readContext(GitService &git);
    // The start record is written once the context is known and the first line has arrived; a
    // record written at the end before it was known is written again.
    void setContext(Context context);
    bool hasContext() const { return m_contextKnown; }

    // Lines [first, first + count) of the run's console, as the log stamped them.
    void addLines(const ConsoleLog &log, qsizetype first, qsizetype count);
    void finish(const Ending &ending);

private:
    QString workspacePath() const;
    bool folderExists() const;
    bool openConsole();
    // False when the record could not be written; the warning has been given then.
    bool writeRecord();
    void warn(const QString &line) const;

    QString m_evidencePath;
    ConfigModel m_config;
    std::function<void(const QString &)> m_warn;
    RunRecord m_record;
    std::unique_ptr<ConsoleLogWriter> m_console;
    bool m_contextKnown = false;
    bool m_lineArrived = false;
    bool m_startWritten = false;
    bool m_startFailed = false; // the start record was refused: it is not tried again
    bool m_finished = false;
    // Making a local time's text costs more than writing a line: the last second's stamp is kept.
    qint64 m_stampSecond = -1;
    QByteArray m_stamp; // UTF-8
};
