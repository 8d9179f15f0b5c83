#pragma once

#include "models/config_model.h"
#include "models/execution_instance.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What a run leaves beside its screenshots so that its history can tell what happened: written
// when the run starts and again when it ends, as `run.json` in its evidence folder. The
// configuration is kept with its secrets masked. Folders of older runs have no record.
struct RunRecord {
    static QString fileName() { return QStringLiteral("run.json"); }
    // The run's full stamped console, appended while it runs.
    static QString consoleFileName() { return QStringLiteral("console.log"); }

    QString executionId;
    QString scriptName;
    QString profileName; // the test-data profile the run took its configuration from; empty when none
    ExecutionStatus status = ExecutionStatus::running;
    std::optional<int> exitCode;
    std::optional<QString> errorText;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    std::optional<qint64> durationMs;
    int screenshotCount = 0;
    QString appVersion;
    QString branch;  // empty when the workspace's branch could not be read
    QString commit;  // the short commit id, empty when unknown
    ConfigModel configuration; // already masked
    // Why a failed run failed, named by the team's failure-cause rules; absent for other runs and
    // for records written before causes were kept.
    std::optional<QString> failureCause;
    // Which attempt of its script the run was: the command line runs a failed script again, each
    // attempt an execution of its own. Later attempts name the first attempt's execution.
    int attempt = 1;
    QString firstAttemptId; // empty for a first attempt

    // "branch@commit", or whichever of the two is known.
    QString revisionText() const;

    OrderedJson toJson() const;
    // Raises FormatError when a field has the wrong type or the status is unknown; fields that
    // are missing take their empty values, so records of later versions stay readable.
    static RunRecord fromJson(const OrderedJson &json);
    QByteArray toFileText() const;
    static RunRecord fromFileText(const QByteArray &text);

    bool operator==(const RunRecord &) const = default;
};

// The status named as in the record's JSON ("completed", …); nullopt for any other text.
std::optional<ExecutionStatus> executionStatusFromName(const QString &name);
