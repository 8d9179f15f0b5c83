#pragma once

#include <QList>
#include <QString>

#include <algorithm>

// One of N slices of a list of scripts (or of script and profile pairs), numbered from 1 as GitLab
// numbers the jobs of `parallel: N` (CI_NODE_INDEX of CI_NODE_TOTAL). The list is sorted by name
// first and dealt out round-robin, so every machine that is given the same list makes the same
// slices, each item is in exactly one of them, and their sizes differ by one at most.
struct ScriptShard {
    int index = 1;
    int total = 1;

    // "I/N" with 1 <= I <= N; raises UsageError on anything else.
    static ScriptShard parse(const QString &text);

    // This shard's part of `items`, in name order; `nameOf` gives an item's name, or anything
    // else ordered by `<` (a script and profile pair sorts by script, then by profile).
    template <typename T, typename NameOf>
    QList<T> slice(QList<T> items, NameOf nameOf) const
    {
        std::stable_sort(items.begin(), items.end(),
                         [&](const T &a, const T &b) { return nameOf(a) < nameOf(b); });
        QList<T> mine;
        for (qsizetype i = index - 1; i < items.size(); i += total)
            mine.append(items.at(i));
        return mine;
    }

    QString text() const { return QStringLiteral("%1/%2").arg(index).arg(total); }
};
