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
// A field of a tab-separated line. A name may hold a tab or a line break, which would split its
// row: every control character is written as a backslash escape, \t, \n, \r or \xHH. A backslash
// is kept as it is, so that Windows paths read as before.
QString tabField(const QString &text);
} // namespace CliOutput
