#pragma once

#include "models/execution_instance.h"

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <vector>

// The open executions as a list model, one row each in the order they were created, for the
// views that follow them (the tab strip, a tab's status line and its evidence panel). A change
// of one execution is one dataChanged() of its row naming the roles that changed, so a view
// redraws only what it shows of that execution.
class ExecutionsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1, // the execution id
        statusRole,                // ExecutionStatus as an int
        symbolRole,                // the status symbol (⚪ 🔵 ✅ ❌ 🚫)
        durationRole,              // milliseconds since the start, or nothing before the first run
        screenshotsRole,           // the screenshots of the current run
        logSizeRole,               // lines in the console
        configRole,                // the configuration changed (no value: read the record)
    };
    // Qt::DisplayRole is the tab label (ExecutionInstance::shortDisplayName).

    using Records = std::function<const std::vector<ExecutionInstance> &()>;
    explicit ExecutionsModel(Records records, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of an execution; -1 when it is not open.
    int rowOf(const QString &executionId) const;

    // Called by the state around its changes.
    void beginAppend();
    void endAppend();
    void beginRemove(int row);
    void endRemove();
    void beginReset();
    void endReset();
    void executionChanged(const QString &executionId, const QList<int> &roles);

private:
    Records m_records;
};
