#pragma once

#include <QString>

#include <functional>

// One-line diagnostics that the user does not see: they go to the process's standard output.
namespace Diagnostics {
void line(const QString &text);

// Tests replace the sink to read the lines; an empty function restores standard output.
using Sink = std::function<void(const QString &)>;
void setSink(Sink sink);
} // namespace Diagnostics
