/*
 * Collects the facts of one run in a single record and writes it to the evidence folder beside the
 * console lines. setContext() and addLines() may come in either order, and whichever completes the
 * pair writes the start record. finish() adds the ending and writes again whatever happened
 * before; a context that arrives later still causes one more write.
 */
#include "providers/run_recorder.h"

#include "build_settings.h"
#include "models/console_log.h"
#include "models/secret_masking.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/workspace_entry.h"
#include "services/git_service.h"
#include "services/run_records.h"

#include <QDir>

RunRecorder::RunRecorder(QString executionId, QString scriptName, QString evidencePath, ConfigModel config,
                         QDateTime startedAt, QString profileName, std::function<void(const QString &)> warn)
    : m_evidencePath(std::move(evidencePath)), m_config(std::move(config)), m_warn(std::move(warn))
{
    m_record.executionId = std::move(executionId);
    m_record.scriptName = std::move(scriptName);
    m_record.profileName = std::move(profileName);
    m_record.status = ExecutionStatus::running;
    m_record.startedAt = std::move(startedAt);
    m_record.appVersion = QString::fromLatin1(BuildSettings::version);
    // A first masking without the token; setContext() masks again from the unmasked m_config once
    // the token is known.
    m_record.configuration = SecretMasking::maskedConfig(m_config);
}

RunRecorder::~RunRecorder() = default;

void RunRecorder::setAttempt(int number, const QString &firstExecutionId)
{
    m_record.attempt = number;
    // Attempt 1 leaves the id empty; attempt 2 of a run first started as `a` stores `a`.
    m_record.firstAttemptId = number > 1 ? firstExecutionId : QString();
}

QCoro::Task<RunRecorder::Context> RunRecorder::readContext(GitService &git)
{
    Context context;
    const GitService::Revision revision = co_await git.getCurrentRevision();
    context.branch = revision.branch;
    context.commit = revision.commit;
    // The revision is read before this, so branch and commit survive a credential store that
    // throws.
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
    // Before the end this writes only if lines came first and no start record was written or
    // refused; after the end it always tries, to add the branch and commit.
    if ((m_lineArrived && !m_startWritten && !m_startFailed) || m_finished) {
        if (!writeRecord() && !m_finished)
            m_startFailed = true;
    }
}

// Works on the text alone: `/w/evidencias/r1/../..` becomes `/w` even before the folder exists.
QString RunRecorder::workspacePath() const
{
    // The evidence folder lies two levels below the workspace: workspace/evidencias/<run>.
    return QDir::cleanPath(m_evidencePath + QStringLiteral("/../.."));
}

bool RunRecorder::folderExists() const
{
    // The run makes the folder after its checks; lines come before that.
    return WorkspaceEntry::kindOf(m_evidencePath) != WorkspaceEntry::Kind::missing;
}

void RunRecorder::warn(const QString &line) const
{
    Diagnostics::line(line);
    if (m_warn)
        m_warn(line);
}

bool RunRecorder::openConsole()
{
    // A writer that failed to open is kept, so later calls answer false here without a second
    // warning.
    if (m_console || !folderExists())
        return m_console && m_console->isOpen();
    m_console = std::make_unique<ConsoleLogWriter>(m_evidencePath, workspacePath());
    if (!m_console->isOpen())
        warn(QStringLiteral("⚠️ No se guarda la consola en %1: %2").arg(RunRecord::consoleFileName(), m_console->openError()));
    return m_console->isOpen();
}

void RunRecorder::addLines(const ConsoleLog &log, qsizetype first, qsizetype count)
{
    // The run writes into the folder only once it has checked the workspace and made the folder.
    if (openConsole()) {
        for (qsizetype i = first; i < first + count; ++i) {
            const qint64 second = log.epochSecond(i);
            // Lines of seconds 100, 100 and 101 build two stamps, not three; the initial -1 makes
            // the first line build one.
            if (second != m_stampSecond) {
                m_stampSecond = second;
                m_stamp = ConsoleLog::stampPrefix(second).toUtf8();
            }
            m_console->append(m_stamp, log.messageUtf8(i));
        }
    }
    m_lineArrived = true;
    // Tried with each batch until the record is written or refused, so a context known during the
    // checks gets its record from the first batch after the folder is made.
    if (m_contextKnown && !m_startWritten && !m_startFailed && folderExists())
        m_startFailed = !writeRecord();
}

// A missing folder answers true but leaves m_startWritten unset, so a later call tries again.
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

void RunRecorder::finish(const Ending &ending)
{
    m_record.status = ending.status;
    if (!ending.errorText.isEmpty())
        m_record.errorText = ending.errorText;
    m_record.screenshotCount = ending.screenshotCount;
    m_record.endedAt = ending.endedAt;
    // Taken from wall clock times: 10:00:00.000 to 10:01:30.500 gives 90500, and a clock change
    // during the run shifts it.
    m_record.durationMs = m_record.startedAt.msecsTo(ending.endedAt);
    m_record.exitCode = ending.exitCode;
    if (!ending.failureCause.isEmpty())
        m_record.failureCause = ending.failureCause;
    if (m_console)
        m_console->close();
    // Raised before the write so that a late setContext() writes again. A start record refused
    // earlier does not prevent this last try.
    m_finished = true;
    writeRecord();
}
