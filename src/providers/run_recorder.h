#pragma once

#include "models/config_model.h"
#include "models/run_outcome.h"
#include "models/run_record.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class AppStateProvider;
class ConsoleLogWriter;

// What a run leaves in its evidence folder so that its history can tell what happened: run.json
// once the run is under way (and the workspace's revision and the stored token are known) and
// again at its end, and console.log with every stamped line as it comes. Nothing here may stop a
// run, and nothing is written through a link that the script put in its folder: a record or
// console file that cannot be written leaves one warning line in the run's console (and on the
// diagnostic output) and the run goes on.
class RunRecorder {
public:
    RunRecorder(AppStateProvider &state, QString executionId, QString scriptName, QString evidencePath,
                ConfigModel config);
    ~RunRecorder();
    RunRecorder(const RunRecorder &) = delete;
    RunRecorder &operator=(const RunRecorder &) = delete;

    // Reads the branch, the commit and the token without holding up the run (a locked keyring may
    // keep the token back); the start record is written once this is done and the first line has
    // arrived, and a record written at the end before it was done is written again.
    static QCoro::Task<void> gatherRunContext(std::shared_ptr<RunRecorder> self);
    // Console lines as the script printed them; they are stamped with the current second.
    void addLines(const QStringList &messages);
    // The run is over and the execution shows its final status.
    QCoro::Task<void> finish(RunOutcome outcome);

private:
    QString workspacePath() const;
    bool folderExists() const;
    bool openConsole();
    // False when the record could not be written; the warning has been given then.
    bool writeRecord();
    void warn(const QString &line);

    AppStateProvider &m_state;
    QString m_evidencePath;
    ConfigModel m_config;
    QString m_token;
    RunRecord m_record;
    std::unique_ptr<ConsoleLogWriter> m_console;
    bool m_contextKnown = false;
    bool m_lineArrived = false;
    bool m_startWritten = false;
    bool m_startFailed = false; // the start record was refused: it is not tried again
    bool m_finished = false;
    // Making a local time's text costs more than writing a line: the last second's stamp is kept.
    qint64 m_stampSecond = -1;
    QString m_stamp;
};
