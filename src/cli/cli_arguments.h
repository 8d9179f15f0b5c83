#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The words of one command line after the command's name: positional words and options. Every
// command accepts `--app-dir DIR`; each command names the other options it knows, those that take
// a value (`--jobs 2` or `--jobs=2`) and the flags. Anything else raises UsageError.
class CliArguments {
public:
    struct Grammar {
        QSet<QString> valueOptions; // "--jobs", …
        QSet<QString> flags;        // "--asc", …
    };

    static CliArguments parse(const QStringList &words, const Grammar &grammar);

    const QStringList &positional() const { return m_positional; }
    std::optional<QString> value(const QString &option) const;
    bool flag(const QString &option) const { return m_flags.contains(option); }
    // Raises UsageError unless there are between min and max positional words.
    void requirePositionalCount(int min, int max, const QString &what) const;

private:
    QStringList m_positional;
    QHash<QString, QString> m_values;
    QSet<QString> m_flags;
};
