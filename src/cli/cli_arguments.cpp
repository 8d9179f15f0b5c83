/*
 * Sorts the words of a command line into positional words, single values, lists and flags, judged
 * by the grammar the caller hands in. `parse` walks the words once, left to right, and raises
 * UsageError at the first one it cannot place, so a caller gets a complete object or none. The
 * other methods read what `parse` stored.
 */
#include "cli/cli_arguments.h"

#include "cli/usage_error.h"

CliArguments CliArguments::parse(const QStringList &words, const Grammar &grammar)
{
    CliArguments arguments;
    // Repeatable options take a value too, so a grammar names them in `repeatable` alone.
    QSet<QString> valueOptions = grammar.valueOptions + grammar.repeatable;
    valueOptions.insert(QStringLiteral("--app-dir"));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (!word.startsWith(u'-') || word == u'-') {
            arguments.m_positional.append(word);
            continue;
        }
        const qsizetype equals = word.indexOf(u'=');
        const QString name = equals < 0 ? word : word.left(equals);
        if (valueOptions.contains(name)) {
            QString value;
            if (equals >= 0) {
                value = word.mid(equals + 1);
            } else if (i + 1 < words.size() && !words.at(i + 1).startsWith(QStringLiteral("--"))) {
                // Advancing `i` keeps the loop from reading the value again as a word of its own.
                // A next word that begins with two dashes is not taken, so `--jobs --junit` lacks
                // a value, while `-` and `-5` are accepted.
                value = words.at(++i);
            } else {
                throw UsageError(QStringLiteral("Falta el valor de %1").arg(name));
            }
            if (grammar.repeatable.contains(name)) {
                arguments.m_lists[name].append(value);
                continue;
            }
            if (arguments.m_values.contains(name))
                throw UsageError(QStringLiteral("%1 aparece más de una vez").arg(name));
            arguments.m_values.insert(name, value);
        } else if (grammar.flags.contains(name) && equals < 0) {
            arguments.m_flags.insert(name);
        } else {
            throw UsageError(QStringLiteral("Opción desconocida: %1").arg(word));
        }
    }
    return arguments;
}

std::optional<QString> CliArguments::value(const QString &option) const
{
    const auto found = m_values.constFind(option);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

void CliArguments::requirePositionalCount(int min, int max, const QString &what) const
{
    if (m_positional.size() < min)
        throw UsageError(QStringLiteral("Falta %1").arg(what));
    if (m_positional.size() > max)
        throw UsageError(QStringLiteral("Argumento de más: %1").arg(m_positional.at(max)));
}
