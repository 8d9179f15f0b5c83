#pragma once

#include "models/execution_instance.h"

#include <QString>

#include <memory>

// What a run changes of its execution. The application state holds the records and tells its
// observers of each change; the run controller reaches them only through this.
class ExecutionRecords {
public:
    virtual ~ExecutionRecords() = default;

    // The stored record, valid until the next change; nullptr when unknown.
    virtual const ExecutionInstance *getExecution(const QString &executionId) const = 0;
    virtual void markExecutionAsStarted(const QString &executionId) = 0;
    virtual void markExecutionAsCompleted(const QString &executionId) = 0;
    virtual void markExecutionAsFailed(const QString &executionId, const QString &error) = 0;
    virtual void markExecutionAsCancelled(const QString &executionId) = 0;
    // The execution's console, for its run to write into; nullptr when unknown.
    virtual std::shared_ptr<ConsoleLog> executionLog(const QString &executionId) = 0;
    // Empties the log before a new run (the list stays shared with copies of the record).
    virtual void clearExecutionLogs(const QString &executionId) = 0;
    virtual void incrementExecutionScreenshots(const QString &executionId) = 0;
    // The execution's run has written lines [first, first + count) into its log.
    virtual void executionLogsAppended(const QString &executionId, qsizetype first, qsizetype count) = 0;
};
