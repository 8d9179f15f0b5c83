/*
 * Presents a vector owned elsewhere as list rows, fetching it through a callback on each query
 * instead of keeping a copy. The owner edits the vector itself and must wrap each insertion,
 * removal or reset in the matching begin and end calls, and report an altered record through
 * executionChanged afterwards.
 */
#include "providers/executions_model.h"

ExecutionsModel::ExecutionsModel(Records records, QObject *parent)
    : QAbstractListModel(parent), m_records(std::move(records))
{
}

int ExecutionsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_records().size());
}

QVariant ExecutionsModel::data(const QModelIndex &index, int role) const
{
    const std::vector<ExecutionInstance> &records = m_records();
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= records.size())
        return {};
    const ExecutionInstance &record = records[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return record.shortDisplayName();
    case idRole:
        return record.executionId();
    case statusRole:
        return int(record.status());
    case symbolRole:
        return executionStatusSymbol(record.status());
    case durationRole: {
        const std::optional<qint64> duration = record.durationMs();
        // An invalid QVariant keeps "no duration yet" apart from a duration of 0 ms.
        return duration ? QVariant(*duration) : QVariant();
    }
    case screenshotsRole:
        return record.screenshotCount();
    case logSizeRole:
        return qlonglong(record.log().size());
    // configRole ends here too: it is named in change notices but carries no value.
    default:
        return {};
    }
}

QHash<int, QByteArray> ExecutionsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(idRole, "executionId");
    names.insert(statusRole, "status");
    names.insert(symbolRole, "symbol");
    names.insert(durationRole, "duration");
    names.insert(screenshotsRole, "screenshots");
    names.insert(logSizeRole, "logSize");
    names.insert(configRole, "config");
    return names;
}

int ExecutionsModel::rowOf(const QString &executionId) const
{
    const std::vector<ExecutionInstance> &records = m_records();
    for (size_t row = 0; row < records.size(); ++row) {
        if (records[row].executionId() == executionId)
            return int(row);
    }
    return -1;
}

void ExecutionsModel::beginAppend()
{
    // Must run before the record is added: with three records the new row is 3, which is the size
    // now but not afterwards.
    const int row = int(m_records().size());
    beginInsertRows(QModelIndex(), row, row);
}

void ExecutionsModel::endAppend()
{
    endInsertRows();
}

void ExecutionsModel::beginRemove(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
}

void ExecutionsModel::endRemove()
{
    endRemoveRows();
}

void ExecutionsModel::beginReset()
{
    beginResetModel();
}

void ExecutionsModel::endReset()
{
    endResetModel();
}

void ExecutionsModel::executionChanged(const QString &executionId, const QList<int> &roles)
{
    const int row = rowOf(executionId);
    // An execution that is no longer open has no row to report.
    if (row < 0)
        return;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, roles);
}
