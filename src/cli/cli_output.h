#pragma once

#include <QString>
#include <QStringList>

// What the command line prints: results on standard output, diagnostics and errors on standard
// error, each as one UTF-8 line written at once (several jobs print side by side).
namespace CliOutput {
void out(const QString &line);
// Several lines written at once, none split from the others.
void outLines(const QStringList &lines);
void err(const QString &line);
} // namespace CliOutput
