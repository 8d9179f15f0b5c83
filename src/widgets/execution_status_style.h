#pragma once

#include "models/execution_instance.h"

#include <QString>

// How a status looks wherever an execution is shown: tab labels and the tab's status line.
namespace ExecutionStatusStyle {

// ⚪ idle, 🔵 running, ✅ completed, ❌ failed, 🚫 cancelled.
QString symbol(ExecutionStatus status);
// IDLE, RUNNING, COMPLETED, FAILED, CANCELLED.
QString upperName(ExecutionStatus status);
// The tone of a tinted box and of the status name ("info", "success", …: blue, green, red,
// orange); empty for idle, which is a plain grey box with a grey name.
QString tone(ExecutionStatus status);

} // namespace ExecutionStatusStyle
