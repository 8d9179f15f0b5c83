/*
 * Keeps the state of one script execution: its identity, configuration, status, times, screenshot
 * count and console log. The mark methods move the status and set the times that durationMs and
 * toJson later read; they do not check the status they leave. Log lines go to a ConsoleLog held by
 * shared pointer, so a copy of an instance writes to and clears the same log. Ending a run in any
 * of the three ways also trims that log's memory.
 */
#include "models/execution_instance.h"

#include <QUuid>

QString executionStatusName(ExecutionStatus status)
{
    switch (status) {
    case ExecutionStatus::idle: return QStringLiteral("idle");
    case ExecutionStatus::running: return QStringLiteral("running");
    case ExecutionStatus::completed: return QStringLiteral("completed");
    case ExecutionStatus::failed: return QStringLiteral("failed");
    case ExecutionStatus::cancelled: return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new status is not handled.
    return {};
}

QString executionStatusSymbol(ExecutionStatus status)
{
    switch (status) {
    case ExecutionStatus::idle: return QStringLiteral("⚪");
    case ExecutionStatus::running: return QStringLiteral("🔵");
    case ExecutionStatus::completed: return QStringLiteral("✅");
    case ExecutionStatus::failed: return QStringLiteral("❌");
    case ExecutionStatus::cancelled: return QStringLiteral("🚫");
    }
    return {};
}

// A null log is replaced by a new empty one, because the log methods and the three ending methods
// use m_log without testing it.
ExecutionInstance::ExecutionInstance(QString executionId, QString scriptName, QDateTime createdAt,
                                     ConfigModel config, QString evidencePath, ExecutionStatus status,
                                     std::optional<QDateTime> startTime, std::optional<QDateTime> endTime,
                                     std::shared_ptr<ConsoleLog> log, int screenshotCount,
                                     std::optional<QString> errorMessage, QString profileName)
    : m_executionId(std::move(executionId)),
      m_scriptName(std::move(scriptName)),
      m_createdAt(std::move(createdAt)),
      m_config(std::move(config)),
      m_evidencePath(std::move(evidencePath)),
      m_status(status),
      m_startTime(std::move(startTime)),
      m_endTime(std::move(endTime)),
      m_log(log ? std::move(log) : std::make_shared<ConsoleLog>()),
      m_screenshotCount(screenshotCount),
      m_errorMessage(std::move(errorMessage)),
      m_profileName(std::move(profileName))
{
}

QString ExecutionInstance::generateId()
{
    // Without braces a UUID starts with a group of eight hexadecimal digits, so this keeps that
    // group and drops the first hyphen and all after it. Nothing here compares the id with those
    // already given out.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Only builds the path; no folder is created. For boletoSencillo.ts and the id 1a2b3c4d the last
// part is boletosencillo_yyyy-MM-dd_HH-mm-ss_1a2b3c4d, with the creation time filled in. The time
// uses hyphens because Windows does not allow colons in file names.
QString ExecutionInstance::generateEvidencePath(const QString &executionId, const QString &scriptName,
                                                const QDateTime &createdAt, const QString &workspacePath,
                                                PlatformFlavor flavor)
{
    QString scriptPart = scriptName;
    // remove takes out each occurrence, wherever it stands in the name, and is case-sensitive;
    // lower-casing comes later.
    scriptPart.remove(QLatin1String(".js")).remove(QLatin1String(".ts"));
    const QChar separator = pathSeparator(flavor); // one style in the whole path, as the workspace's
    return workspacePath + separator + QLatin1String("evidencias") + separator + scriptPart.toLower() + u'_'
           + createdAt.toString(QStringLiteral("yyyy-MM-dd")) + u'_'
           + createdAt.toString(QStringLiteral("HH-mm-ss")) + u'_' + executionId;
}

// Gives the same prefix that ConsoleLog makes when a line is read. Messages passed to addLog must
// therefore come without it, or they would show two stamps.
QString ExecutionInstance::stampLogLine(const QString &message, const QDateTime &at)
{
    return u'[' + at.toString(QStringLiteral("HH:mm:ss")) + QLatin1String("] ") + message;
}

void ExecutionInstance::addLog(const QString &message)
{
    addLogs({message});
}

void ExecutionInstance::addLogs(const QStringList &messages)
{
    // The clock is read once, so all lines of a batch carry the same second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &message : messages)
        m_log->append(message, now);
}

void ExecutionInstance::clearLogs()
{
    m_log->clear();
}

void ExecutionInstance::markAsStarted()
{
    m_status = ExecutionStatus::running;
    m_startTime = QDateTime::currentDateTime();
    // The end and error of an earlier run are dropped, or durationMs would measure from the new
    // start to the old end. The log and the screenshot count are kept.
    m_endTime.reset();
    m_errorMessage.reset();
}

void ExecutionInstance::markAsCompleted()
{
    m_status = ExecutionStatus::completed;
    m_endTime = QDateTime::currentDateTime();
    releaseSpareLogCapacity();
}

void ExecutionInstance::markAsFailed(const QString &error)
{
    m_status = ExecutionStatus::failed;
    m_endTime = QDateTime::currentDateTime();
    // Only a failure sets the message; completing or cancelling leaves it as it was.
    m_errorMessage = error;
    releaseSpareLogCapacity();
}

void ExecutionInstance::markAsCancelled()
{
    m_status = ExecutionStatus::cancelled;
    m_endTime = QDateTime::currentDateTime();
    releaseSpareLogCapacity();
}

void ExecutionInstance::releaseSpareLogCapacity()
{
    // A finished run's log stays in memory until its tab is closed and no longer grows: the room
    // it kept for growing is given back.
    m_log->squeeze();
}

void ExecutionInstance::incrementScreenshots()
{
    ++m_screenshotCount;
}

// Only the configuration and profile name differ in the copy. Id, status and times stay the same,
// and the log is shared, not duplicated.
ExecutionInstance ExecutionInstance::copyWith(const ConfigModel &config, const QString &profileName) const
{
    ExecutionInstance copy = *this;
    copy.m_config = config;
    copy.m_profileName = profileName;
    return copy;
}

// Empty until the run has started. While it has no end, time counts up to now: a start 2.5 seconds
// before now gives 2500. Once an end is set, now no longer matters.
std::optional<qint64> ExecutionInstance::durationMs(const QDateTime &now) const
{
    if (!m_startTime)
        return std::nullopt;
    return m_startTime->msecsTo(m_endTime.value_or(now));
}

QString ExecutionInstance::shortDisplayName() const
{
    // Names of up to 12 characters stay whole; boletoSencillo, with 14, becomes "boletoSencil...".
    const QString name = m_scriptName.size() > 12 ? m_scriptName.left(12) + QLatin1String("...") : m_scriptName;
    return name + u' ' + m_createdAt.toString(QStringLiteral("HH:mm"));
}

namespace {
// Local time without zone, with the fraction of the second in six digits (the clock gives
// milliseconds, so the last three are zero).
OrderedJson isoOrNull(const std::optional<QDateTime> &time)
{
    if (!time)
        return nullptr;
    return time->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000")).toStdString();
}
} // namespace

// Absent values are written as null, so the set of keys is the same for every status. The log and
// the profile name are not included.
OrderedJson ExecutionInstance::toJson(const QDateTime &now) const
{
    OrderedJson json = OrderedJson::object();
    json["executionId"] = m_executionId.toStdString();
    json["scriptName"] = m_scriptName.toStdString();
    json["createdAt"] = isoOrNull(m_createdAt);
    json["startTime"] = isoOrNull(m_startTime);
    json["endTime"] = isoOrNull(m_endTime);
    json["status"] = executionStatusName(m_status).toStdString();
    json["config"] = m_config.toJson();
    json["evidencePath"] = m_evidencePath.toStdString();
    json["screenshotCount"] = m_screenshotCount;
    json["errorMessage"] = m_errorMessage ? OrderedJson(m_errorMessage->toStdString()) : OrderedJson(nullptr);
    const auto duration = durationMs(now);
    // Whole seconds, unlike durationMs: 2500 ms is written as 2.
    json["duration"] = duration ? OrderedJson(*duration / 1000) : OrderedJson(nullptr);
    return json;
}
