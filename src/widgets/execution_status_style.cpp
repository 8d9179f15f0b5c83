#include "widgets/execution_status_style.h"

QString ExecutionStatusStyle::symbol(ExecutionStatus status)
{
    return executionStatusSymbol(status);
}

QString ExecutionStatusStyle::upperName(ExecutionStatus status)
{
    return executionStatusName(status).toUpper();
}

QString ExecutionStatusStyle::tone(ExecutionStatus status)
{
    switch (status) {
    case ExecutionStatus::idle: return {};
    case ExecutionStatus::running: return QStringLiteral("info");
    case ExecutionStatus::completed: return QStringLiteral("success");
    case ExecutionStatus::failed: return QStringLiteral("error");
    case ExecutionStatus::cancelled: return QStringLiteral("warning");
    }
    return {};
}
