#include "providers/run_recorder.h"

#include "build_settings.h"
#include "models/console_log.h"
#include "models/secret_masking.h"
#include "platform/workspace_entry.h"
#include "services/git_service.h"
#include "services/run_records.h"

#include <QDir>

RunRecorder::RunRecorder(QString executionId, QString scriptName, QString evidencePath, ConfigModel config,
                         QDateTime startedAt, QString profileName)
    : m_evidencePath(std::move(evidencePath)), m_config(std::move(config))
{
    m_record.executionId = std::move(executionId);
    m_record.scriptName = std::move(scriptName);
    m_record.profileName = std::move(profileName);
    m_record.status = ExecutionStatus::running;
    m_record.startedAt = std::move(startedAt);
    m_record.appVersion = QString::fromLatin1(BuildSettings::version);
    m_record.configuration = SecretMasking::maskedConfig(m_config);
}

RunRecorder::~RunRecorder() = default;

QCoro::Task<RunRecorder::Context> RunRecorder::readContext(GitService &git)
{
    Context context;
    const GitService::Revision revision = co_await git.getCurrentRevision();
    context.branch = revision.branch;
    context.commit = revision.commit;
    try {
        context.token = (co_await git.getCredentials()).password.value_or(QString());
    } catch (...) {
        context.token.clear(); // no store: nothing to hide beyond the fixed secrets
    }
    co_return context;
}

void RunRecorder::setContext(Context context)
{
    m_record.branch = context.branch;
    m_record.commit = context.commit;
    m_record.configuration = SecretMasking::maskedConfig(m_config, context.token);
    m_contextKnown = true;
    if ((m_lineArrived && !m_startWritten) || m_finished)
        writeRecord();
}

bool RunRecorder::folderIsReal() const
{
    // The evidence folder lies two levels below the workspace: workspace/evidencias/<run>.
    const QString workspace = QDir::cleanPath(m_evidencePath + QStringLiteral("/../.."));
    return WorkspaceEntry::isRealFolder(workspace, m_evidencePath);
}

bool RunRecorder::openConsole()
{
    if (!m_console && folderIsReal())
        m_console = std::make_unique<ConsoleLogWriter>(m_evidencePath);
    return m_console && m_console->isOpen();
}

void RunRecorder::addLines(const ConsoleLog &log, qsizetype first, qsizetype count)
{
    // The run writes into the folder only once it has checked the workspace and made the folder.
    if (!openConsole())
        return;
    for (qsizetype i = first; i < first + count; ++i) {
        const qint64 second = log.epochSecond(i);
        if (second != m_stampSecond) {
            m_stampSecond = second;
            m_stamp = ConsoleLog::stampPrefix(second);
        }
        m_console->append(m_stamp, log.message(i));
    }
    m_lineArrived = true;
    if (m_contextKnown && !m_startWritten)
        writeRecord();
}

void RunRecorder::writeRecord()
{
    if (!folderIsReal())
        return;
    try {
        RunRecords::writeRecord(m_evidencePath, m_record);
        m_startWritten = true;
    } catch (...) {
        // A record that cannot be written leaves the run as it is.
    }
}

void RunRecorder::finish(const Ending &ending)
{
    m_record.status = ending.status;
    if (!ending.errorText.isEmpty())
        m_record.errorText = ending.errorText;
    m_record.screenshotCount = ending.screenshotCount;
    m_record.endedAt = ending.endedAt;
    m_record.durationMs = m_record.startedAt.msecsTo(ending.endedAt);
    m_record.exitCode = ending.exitCode;
    if (m_console)
        m_console->close();
    m_finished = true;
    writeRecord();
}
