/*
 * Splits a command line into words and builds one back from words. split() makes a single pass,
 * carrying the word so far and two flags; quote() reverses it for one word and join() puts spaces
 * between the results. Both directions count backslash runs, since a run's meaning depends on what
 * follows it.
 */
#include "platform/windows_command_line.h"

QStringList WindowsCommandLine::split(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\') {
            qsizetype backslashes = 0;
            while (i < line.size() && line.at(i) == u'\\') {
                ++backslashes;
                ++i;
            }
            inWord = true;
            if (i < line.size() && line.at(i) == u'"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote then opens or closes a group.
                word += QString(backslashes / 2, u'\\');
                if (backslashes % 2 == 1)
                    word += u'"';
                else
                    inQuotes = !inQuotes;
            } else {
                word += QString(backslashes, u'\\');
                // The run stopped one character too far, so step back for the loop's increment.
                --i;
            }
        } else if (c == u'"') {
            // Set even if nothing follows, so that "" yields an empty word.
            inWord = true;
            if (inQuotes && i + 1 < line.size() && line.at(i + 1) == u'"') {
                word += u'"'; // "" inside quotes is one literal quote
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if ((c == u' ' || c == u'\t') && !inQuotes) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

QString WindowsCommandLine::quote(const QString &word)
{
    if (!word.isEmpty() && !word.contains(u' ') && !word.contains(u'\t') && !word.contains(u'"')
        && !word.contains(u'\n'))
        return word;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : word) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // One backslash before a quote becomes three: two for itself, one for the quote.
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += u'"';
        } else {
            quoted += QString(backslashes, u'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    // Doubled so that a trailing backslash does not escape the closing quote.
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString WindowsCommandLine::join(const QStringList &words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &word : words)
        quoted.append(quote(word));
    return quoted.join(u' ');
}
