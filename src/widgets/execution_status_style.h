#pragma once

#include "models/execution_instance.h"

#include <QIcon>
#include <QString>

// How a status looks wherever an execution is shown: tab labels and the tab's status line.
namespace ExecutionStatusStyle {

// ⚪ idle, 🔵 running, ✅ completed, ❌ failed, 🚫 cancelled.
QString symbol(ExecutionStatus status);
// The symbol as a picture, drawn once per status and size: a colour emoji is decoded from its
// font each time text holding it is measured or drawn, which a strip of ten tabs does often.
QIcon icon(ExecutionStatus status);
// IDLE, RUNNING, COMPLETED, FAILED, CANCELLED.
QString upperName(ExecutionStatus status);
// The tone of a tinted box and of the status name ("info", "success", …: blue, green, red,
// orange); empty for idle, which is a plain grey box with a grey name.
QString tone(ExecutionStatus status);

} // namespace ExecutionStatusStyle
