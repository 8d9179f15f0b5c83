#include "services/run_search.h"

#include "platform/background_call.h"

#include <QByteArrayMatcher>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

int countInFile(const QString &path, const QByteArrayMatcher &matcher, qsizetype patternSize)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() == 0)
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Mapping the file avoids copying a large console into memory just to look at it once.
    const qint64 size = file.size();
    const uchar *mapped = file.map(0, size);
    QByteArray copy;
    QByteArrayView bytes;
    if (mapped) {
        bytes = QByteArrayView(reinterpret_cast<const char *>(mapped), size);
    } else {
        copy = file.readAll();
        bytes = copy;
    }
    int count = 0;
    for (qsizetype at = matcher.indexIn(bytes, 0); at >= 0; at = matcher.indexIn(bytes, at + patternSize))
        ++count;
    return count;
}

} // namespace

QHash<QString, int> RunSearch::countConsoleMatches(const QStringList &folderPaths, const QString &text)
{
    QHash<QString, int> counts;
    if (text.isEmpty())
        return counts;
    const QByteArray pattern = text.toUtf8();
    const QByteArrayMatcher matcher(pattern);
    for (const QString &folder : folderPaths) {
        const int count = countInFile(QDir(folder).filePath(RunRecord::consoleFileName()), matcher, pattern.size());
        if (count > 0)
            counts.insert(folder, count);
    }
    return counts;
}

QCoro::Task<QHash<QString, int>> RunSearch::countConsoleMatchesInBackground(QStringList folderPaths, QString text)
{
    auto work = [folderPaths, text] { return countConsoleMatches(folderPaths, text); };
    co_return co_await BackgroundCall::run(std::move(work));
}

bool RunSearch::matches(const EvidenceFolder &folder, const Filter &filter)
{
    if (filter.status && (!folder.record() || folder.record()->status != *filter.status))
        return false;
    return filter.scriptName.isEmpty() || scriptOf(folder).compare(filter.scriptName, Qt::CaseInsensitive) == 0;
}

QString RunSearch::scriptOf(const EvidenceFolder &folder)
{
    const std::optional<RunRecord> &record = folder.record();
    return record && !record->scriptName.isEmpty() ? record->scriptName : folder.scriptName();
}

QStringList RunSearch::scriptNames(const QList<EvidenceFolder> &folders)
{
    QStringList names;
    for (const EvidenceFolder &folder : folders) {
        const QString script = scriptOf(folder);
        const bool known = std::any_of(names.cbegin(), names.cend(), [&script](const QString &name) {
            return name.compare(script, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            names.append(script);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QList<EvidenceFolder> RunSearch::filtered(const QList<EvidenceFolder> &folders, const Filter &filter)
{
    QList<EvidenceFolder> kept;
    for (const EvidenceFolder &folder : folders) {
        if (matches(folder, filter))
            kept.append(folder);
    }
    return kept;
}

RunSearch::StatusCounts RunSearch::statusCounts(const QList<EvidenceFolder> &folders)
{
    StatusCounts counts;
    for (const EvidenceFolder &folder : folders) {
        if (!folder.record())
            continue;
        if (folder.record()->status == ExecutionStatus::completed)
            ++counts.passed;
        else if (folder.record()->status == ExecutionStatus::failed)
            ++counts.failed;
    }
    return counts;
}
