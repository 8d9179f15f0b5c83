#pragma once

#include <QString>
#include <QStringList>

// Windows' rules for one command line of words: blanks separate words, double quotes group and
// are dropped, backslashes are literal unless they stand before a double quote.
namespace WindowsCommandLine {
QStringList split(const QString &line);
// The word quoted so that split() gives it back unchanged.
QString quote(const QString &word);
QString join(const QStringList &words);
} // namespace WindowsCommandLine
