#pragma once

#include <QString>

// What the command line prints: results on standard output, diagnostics and errors on standard
// error, each as one UTF-8 line written at once (several jobs print side by side).
namespace CliOutput {
void out(const QString &line);
void err(const QString &line);
} // namespace CliOutput
