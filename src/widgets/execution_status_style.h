#pragma once

#include "models/execution_instance.h"

#include <QColor>
#include <QString>

// How a status looks wherever an execution is shown: tab labels and the tab's status line.
namespace ExecutionStatusStyle {

// ⚪ idle, 🔵 running, ✅ completed, ❌ failed, 🚫 cancelled.
QString symbol(ExecutionStatus status);
// IDLE, RUNNING, COMPLETED, FAILED, CANCELLED.
QString upperName(ExecutionStatus status);
// grey, blue, green, red, orange.
QColor color(ExecutionStatus status);
// The tone of a tinted box ("info", "success", …); empty for idle, which is a plain grey box.
QString tone(ExecutionStatus status);

} // namespace ExecutionStatusStyle
