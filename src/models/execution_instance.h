#pragma once

#include "models/config_model.h"
#include "models/console_log.h"
#include "platform/platform_flavor.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

enum class ExecutionStatus { idle, running, completed, failed, cancelled };

// "idle", "running", … as the record's JSON form carries it.
QString executionStatusName(ExecutionStatus status);
// ⚪ ✅ ❌ …: the symbol a status shows with, on screen and in reports.
QString executionStatusSymbol(ExecutionStatus status);

// The record of one execution: one script chosen once, its own configuration, evidence folder,
// status, times, stamped log and screenshot count. Only the application state changes it.
class ExecutionInstance {
public:
    ExecutionInstance(QString executionId, QString scriptName, QDateTime createdAt, ConfigModel config,
                      QString evidencePath, ExecutionStatus status,
                      std::optional<QDateTime> startTime = std::nullopt,
                      std::optional<QDateTime> endTime = std::nullopt,
                      std::shared_ptr<ConsoleLog> log = nullptr, int screenshotCount = 0,
                      std::optional<QString> errorMessage = std::nullopt, QString profileName = {});

    // The first eight hexadecimal digits of a random version-4 UUID.
    static QString generateId();
    // <workspace>/evidencias/<script>_<YYYY-MM-DD>_<HH-MM-SS>_<id>, joined with the separator of
    // the platform, as the workspace path is.
    static QString generateEvidencePath(const QString &executionId, const QString &scriptName,
                                        const QDateTime &createdAt, const QString &workspacePath,
                                        PlatformFlavor flavor = currentPlatformFlavor());
    // "[HH:MM:SS] " + message, stamped with the given local time.
    static QString stampLogLine(const QString &message, const QDateTime &at);

    const QString &executionId() const { return m_executionId; }
    const QString &scriptName() const { return m_scriptName; }
    const QDateTime &createdAt() const { return m_createdAt; }
    const ConfigModel &config() const { return m_config; }
    const QString &evidencePath() const { return m_evidencePath; }
    ExecutionStatus status() const { return m_status; }
    const std::optional<QDateTime> &startTime() const { return m_startTime; }
    const std::optional<QDateTime> &endTime() const { return m_endTime; }
    // The console: stamped lines, read by index or as a range.
    const ConsoleLog &log() const { return *m_log; }
    // The same console for a reader that may outlive this record (the terminal).
    std::shared_ptr<const ConsoleLog> sharedLog() const { return m_log; }
    // The console for the run that writes it.
    std::shared_ptr<ConsoleLog> writableLog() { return m_log; }
    int screenshotCount() const { return m_screenshotCount; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The test-data profile whose configuration this execution took; empty when none.
    const QString &profileName() const { return m_profileName; }

    void addLog(const QString &message);
    void addLogs(const QStringList &messages);
    // Empties the log; it stays shared with any copyWith copies.
    void clearLogs();
    void markAsStarted();
    void markAsCompleted();
    void markAsFailed(const QString &error);
    void markAsCancelled();
    void incrementScreenshots();

    // A record equal to this one but for its configuration and profile; both share one log.
    ExecutionInstance copyWith(const ConfigModel &config, const QString &profileName = {}) const;

    // Absent before the first run; a running execution's duration grows with the clock.
    std::optional<qint64> durationMs(const QDateTime &now = QDateTime::currentDateTime()) const;
    // The tab label: the script name cut to 12 characters plus "..." when longer, then HH:MM.
    QString shortDisplayName() const;

    OrderedJson toJson(const QDateTime &now = QDateTime::currentDateTime()) const;

private:
    void releaseSpareLogCapacity();

    QString m_executionId;
    QString m_scriptName;
    QDateTime m_createdAt;
    ConfigModel m_config;
    QString m_evidencePath;
    ExecutionStatus m_status;
    std::optional<QDateTime> m_startTime;
    std::optional<QDateTime> m_endTime;
    std::shared_ptr<ConsoleLog> m_log;
    int m_screenshotCount;
    std::optional<QString> m_errorMessage;
    QString m_profileName;
};
