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
    return {};
}

ExecutionInstance::ExecutionInstance(QString executionId, QString scriptName, QDateTime createdAt,
                                     ConfigModel config, QString evidencePath, ExecutionStatus status,
                                     std::optional<QDateTime> startTime, std::optional<QDateTime> endTime,
                                     std::shared_ptr<QStringList> logs, int screenshotCount,
                                     std::optional<QString> errorMessage)
    : m_executionId(std::move(executionId)),
      m_scriptName(std::move(scriptName)),
      m_createdAt(std::move(createdAt)),
      m_config(std::move(config)),
      m_evidencePath(std::move(evidencePath)),
      m_status(status),
      m_startTime(std::move(startTime)),
      m_endTime(std::move(endTime)),
      m_logs(logs ? std::move(logs) : std::make_shared<QStringList>()),
      m_screenshotCount(screenshotCount),
      m_errorMessage(std::move(errorMessage))
{
}

QString ExecutionInstance::generateId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

QString ExecutionInstance::generateEvidencePath(const QString &executionId, const QString &scriptName,
                                                const QDateTime &createdAt, const QString &workspacePath,
                                                PlatformFlavor flavor)
{
    QString scriptPart = scriptName;
    scriptPart.remove(QLatin1String(".js")).remove(QLatin1String(".ts"));
    const QChar separator = pathSeparator(flavor); // one style in the whole path, as the workspace's
    return workspacePath + separator + QLatin1String("evidencias") + separator + scriptPart.toLower() + u'_'
           + createdAt.toString(QStringLiteral("yyyy-MM-dd")) + u'_'
           + createdAt.toString(QStringLiteral("HH-mm-ss")) + u'_' + executionId;
}

QString ExecutionInstance::stampLogLine(const QString &message, const QDateTime &at)
{
    return u'[' + at.toString(QStringLiteral("HH:mm:ss")) + QLatin1String("] ") + message;
}

namespace {
// The "[HH:MM:SS] " prefix of the current second. Formatting a local time costs more than the
// rest of a console line, and ten noisy runs log hundreds of thousands of lines a second, so the
// prefix is made once for each second of the clock.
QString currentStampPrefix()
{
    static qint64 cachedSecond = -1;
    static QString cachedPrefix;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedPrefix = u'[' + QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("HH:mm:ss"))
                       + QLatin1String("] ");
    }
    return cachedPrefix;
}
} // namespace

void ExecutionInstance::addLog(const QString &message)
{
    const QString prefix = currentStampPrefix();
    QString line;
    line.reserve(prefix.size() + message.size());
    line.append(prefix).append(message);
    m_logs->append(std::move(line));
}

void ExecutionInstance::clearLogs()
{
    m_logs->clear();
}

void ExecutionInstance::markAsStarted()
{
    m_status = ExecutionStatus::running;
    m_startTime = QDateTime::currentDateTime();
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
    // the list kept for growing (up to half of it on a long log) is given back.
    m_logs->squeeze();
}

void ExecutionInstance::incrementScreenshots()
{
    ++m_screenshotCount;
}

ExecutionInstance ExecutionInstance::copyWith(const ConfigModel &config) const
{
    ExecutionInstance copy = *this;
    copy.m_config = config;
    return copy;
}

std::optional<qint64> ExecutionInstance::durationMs(const QDateTime &now) const
{
    if (!m_startTime)
        return std::nullopt;
    return m_startTime->msecsTo(m_endTime.value_or(now));
}

QString ExecutionInstance::shortDisplayName() const
{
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
    json["duration"] = duration ? OrderedJson(*duration / 1000) : OrderedJson(nullptr);
    return json;
}
