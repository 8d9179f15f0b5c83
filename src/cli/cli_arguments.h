#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The words of one command line after the command's name: positional words and options. Every
// command accepts `--app-dir DIR`; each command names the other options it knows, those that take
// a value (`--jobs 2` or `--jobs=2`), those of them that may be given more than once, and the
// flags. Anything else raises UsageError.
class CliArguments {
public:
    struct Grammar {
        QSet<QString> valueOptions; // "--jobs", …
        QSet<QString> flags;        // "--asc", …
        QSet<QString> repeatable = {}; // value options given any number of times ("--profile")
    };

    static CliArguments parse(const QStringList &words, const Grammar &grammar);

    const QStringList &positional() const { return m_positional; }
    std::optional<QString> value(const QString &option) const;
    // Every value of an option, in the order given; empty when it was not given.
    QStringList values(const QString &option) const { return m_lists.value(option); }
    bool flag(const QString &option) const { return m_flags.contains(option); }
    // Raises UsageError unless there are between min and max positional words.
    void requirePositionalCount(int min, int max, const QString &what) const;

private:
    QStringList m_positional;
    QHash<QString, QString> m_values;
    QHash<QString, QStringList> m_lists;
    QSet<QString> m_flags;
};
