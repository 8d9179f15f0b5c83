#include "providers/run_recorder.h"

#include "build_settings.h"
#include "models/console_log.h"
#include "models/secret_masking.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/workspace_entry.h"
#include "providers/app_state_provider.h"
#include "services/git_service.h"
#include "services/run_records.h"

#include <QDateTime>
#include <QDir>
#include <QMetaObject>

RunRecorder::RunRecorder(AppStateProvider &state, QString executionId, QString scriptName, QString evidencePath,
                         ConfigModel config)
    : m_state(state), m_evidencePath(std::move(evidencePath)), m_config(std::move(config))
{
    m_record.executionId = std::move(executionId);
    m_record.scriptName = std::move(scriptName);
    m_record.status = ExecutionStatus::running;
    m_record.startedAt = QDateTime::currentDateTime();
    m_record.appVersion = QString::fromLatin1(BuildSettings::version);
    m_record.configuration = SecretMasking::maskedConfig(m_config);
}

RunRecorder::~RunRecorder() = default;

QCoro::Task<void> RunRecorder::gatherRunContext(std::shared_ptr<RunRecorder> self)
{
    GitService &git = self->m_state.gitService();
    const GitService::Revision revision = co_await git.getCurrentRevision();
    self->m_record.branch = revision.branch;
    self->m_record.commit = revision.commit;
    try {
        self->m_token = (co_await git.getCredentials()).password.value_or(QString());
    } catch (...) {
        self->m_token.clear(); // no store: nothing to hide beyond the fixed secrets
    }
    self->m_record.configuration = SecretMasking::maskedConfig(self->m_config, self->m_token);
    self->m_contextKnown = true;
    if ((self->m_lineArrived && !self->m_startWritten && !self->m_startFailed) || self->m_finished) {
        if (!self->writeRecord() && !self->m_finished)
            self->m_startFailed = true;
    }
}

QString RunRecorder::workspacePath() const
{
    // The evidence folder lies two levels below the workspace: workspace/evidencias/<run>.
    return QDir::cleanPath(m_evidencePath + QStringLiteral("/../.."));
}

bool RunRecorder::folderExists() const
{
    // The runner makes the folder after its checks; lines come before that.
    return WorkspaceEntry::kindOf(m_evidencePath) != WorkspaceEntry::Kind::missing;
}

void RunRecorder::warn(const QString &line)
{
    // To the diagnostics, which the command line prints, and into the run's own console, where
    // the window shows it: after the lines being handed over now, whose readers take the log's
    // last line for theirs.
    Diagnostics::line(line);
    AppStateProvider *state = &m_state;
    QMetaObject::invokeMethod(
        state, [state, executionId = m_record.executionId, line] { state->addExecutionLog(executionId, line); },
        Qt::QueuedConnection);
}

bool RunRecorder::openConsole()
{
    if (m_console || !folderExists())
        return m_console && m_console->isOpen();
    m_console = std::make_unique<ConsoleLogWriter>(m_evidencePath, workspacePath());
    if (!m_console->isOpen())
        warn(QStringLiteral("⚠️ No se guarda la consola en %1: %2").arg(RunRecord::consoleFileName(), m_console->openError()));
    return m_console->isOpen();
}

void RunRecorder::addLines(const QStringList &messages)
{
    // The runner has checked the workspace and made the folder by the time the script prints.
    if (openConsole()) {
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        if (second != m_stampSecond) {
            m_stampSecond = second;
            m_stamp = ConsoleLog::stampPrefix(second);
        }
        for (const QString &message : messages)
            m_console->append(m_stamp, message);
    }
    m_lineArrived = true;
    if (m_contextKnown && !m_startWritten && !m_startFailed && folderExists())
        m_startFailed = !writeRecord();
}

bool RunRecorder::writeRecord()
{
    if (!folderExists())
        return true; // the run ended before its folder was made: it has no record
    try {
        RunRecords::writeRecord(m_evidencePath, m_record, workspacePath());
        m_startWritten = true;
        return true;
    } catch (const std::exception &error) {
        warn(QStringLiteral("⚠️ No se pudo guardar el registro de la ejecución (%1): %2")
                 .arg(RunRecord::fileName(), errorText(error)));
        return false;
    }
}

QCoro::Task<void> RunRecorder::finish(RunOutcome outcome)
{
    if (const ExecutionInstance *execution = m_state.getExecution(m_record.executionId)) {
        m_record.status = execution->status();
        m_record.errorText = execution->errorMessage();
        m_record.screenshotCount = execution->screenshotCount();
        if (execution->startTime())
            m_record.startedAt = *execution->startTime();
        m_record.endedAt = execution->endTime().value_or(QDateTime::currentDateTime());
        m_record.durationMs = execution->durationMs();
    }
    m_record.exitCode = outcome.exitCode;
    if (m_console)
        m_console->close();
    m_finished = true;
    writeRecord();
    co_return;
}
