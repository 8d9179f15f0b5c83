#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The summary of a `run` that is posted to a chat tool's incoming webhook: a "text" that the
// tools show as the message (Slack, Mattermost, Microsoft Teams and Google Chat all read that
// field), and the same in fields for whoever reads it as data. It names scripts, outcomes,
// lengths and failure causes only: never a console line, the configuration, an evidence path or
// anything stored with the credentials.
namespace RunNotification {

struct ScriptResult {
    QString scriptName;
    QString profileName;               // empty without a test-data profile
    std::optional<QString> status;     // "completed", "failed", "cancelled"; none: not run
    std::optional<int> exitCode;
    std::optional<qint64> durationMs;
    int attempts = 0;
    bool flaky = false;                // passed after failing
    std::optional<QString> quarantinedUntil; // its failure did not count: in quarantine until then
    QString failureCause;
};

struct Summary {
    QList<ScriptResult> scripts;
    int exitCode = 0;
    QDateTime startedAt;
    QDateTime endedAt;
    QString shard; // "I/N", or empty
};

// The message as the chat tool shows it: a first line with the verdict, then one line per script.
QString text(const Summary &summary);
QByteArray body(const Summary &summary);

} // namespace RunNotification
