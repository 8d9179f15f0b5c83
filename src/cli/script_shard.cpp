/*
 * Parses the I/N text of a shard option into checked numbers, so that slice() starts and steps
 * within a valid range.
 */
#include "cli/script_shard.h"

#include "cli/usage_error.h"

#include <QRegularExpression>

ScriptShard ScriptShard::parse(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d{1,4})/(\d{1,4})$)"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    // Unmatched text yields 0, which the range test below refuses, as it does 3/2.
    const int index = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int total = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (total < 1 || index < 1 || index > total)
        throw UsageError(QStringLiteral("--shard debe ser I/N con 1 ≤ I ≤ N (por ejemplo 1/2): %1").arg(text));
    return {index, total};
}
