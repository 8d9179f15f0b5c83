#include "widgets/execution_status_style.h"

#include "ui/theme.h"

QString ExecutionStatusStyle::symbol(ExecutionStatus status)
{
    return executionStatusSymbol(status);
}

QString ExecutionStatusStyle::upperName(ExecutionStatus status)
{
    return executionStatusName(status).toUpper();
}

QColor ExecutionStatusStyle::color(ExecutionStatus status)
{
    const Theme::Colors &c = Theme::colors();
    switch (status) {
    case ExecutionStatus::idle: return c.grey;
    case ExecutionStatus::running: return c.info;
    case ExecutionStatus::completed: return c.success;
    case ExecutionStatus::failed: return c.error;
    case ExecutionStatus::cancelled: return c.warning;
    }
    return c.grey;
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
