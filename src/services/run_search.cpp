#include "services/run_search.h"

#include "platform/background_call.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

constexpr qsizetype readBlockBytes = qsizetype(128) << 10;

// Finds a pattern in large texts. On x86-64 sixteen places are tried at once: where both the
// pattern's first and last bytes are in place, the bytes between are compared (the "generic SIMD"
// substring search). Elsewhere the standard Boyer-Moore-Horspool searcher, built once per search.
class BytePattern {
public:
    explicit BytePattern(QByteArray pattern)
        : m_pattern(std::move(pattern)), m_searcher(m_pattern.cbegin(), m_pattern.cend())
    {
    }

    qsizetype size() const { return m_pattern.size(); }

    // Where the pattern first occurs in [from, end), or end.
    const char *find(const char *from, const char *end) const
    {
        const qsizetype length = m_pattern.size();
        if (end - from < length)
            return end;
        if (length == 1) {
            const void *found = std::memchr(from, m_pattern.front(), size_t(end - from));
            return found ? static_cast<const char *>(found) : end;
        }
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i first = _mm_set1_epi8(m_pattern.front());
        const __m128i last = _mm_set1_epi8(m_pattern.back());
        const char *const pattern = m_pattern.constData();
        // Blocks of sixteen starting places whose last byte still lies inside the text.
        const char *at = from;
        for (; at + 16 + length - 1 <= end; at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + length - 1));
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            while (mask != 0) {
                const int place = std::countr_zero(mask);
                if (std::memcmp(at + place + 1, pattern + 1, size_t(length - 2)) == 0)
                    return at + place;
                mask &= mask - 1;
            }
        }
        return std::search(at, end, m_searcher);
#else
        return std::search(from, end, m_searcher);
#endif
    }

private:
    QByteArray m_pattern;
    std::boyer_moore_horspool_searcher<QByteArray::const_iterator> m_searcher;
};

// Occurrences of the pattern in the file that do not overlap, as grep -o would count them. The
// file is read in blocks that stay in the processor's cache (as grep does), which is faster than
// mapping it; a match across two blocks is found since the end of a block is kept for the next.
int countInFile(const QString &path, const BytePattern &pattern, std::vector<char> &buffer)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() == 0)
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    const qsizetype overlap = pattern.size() - 1;
    buffer.resize(size_t(std::max<qsizetype>(readBlockBytes, 2 * pattern.size())));
    char *const begin = buffer.data();
    int count = 0;
    qsizetype kept = 0; // the end of the last block where a match may still begin
    for (;;) {
        const qint64 read = file.read(begin + kept, qint64(buffer.size()) - kept);
        if (read <= 0)
            return count;
        const qsizetype filled = kept + qsizetype(read);
        const char *const end = begin + filled;
        const char *afterMatch = begin;
        for (const char *at = pattern.find(begin, end); at != end; at = pattern.find(afterMatch, end)) {
            ++count;
            afterMatch = at + pattern.size();
        }
        const char *keepFrom = std::max(end - overlap, afterMatch);
        kept = end - keepFrom;
        std::memmove(begin, keepFrom, size_t(kept));
    }
}

} // namespace

QHash<QString, int> RunSearch::countConsoleMatches(const QStringList &folderPaths, const QString &text)
{
    QHash<QString, int> counts;
    if (text.isEmpty() || folderPaths.isEmpty())
        return counts;
    const BytePattern pattern(text.toUtf8());
    // The folders are shared out among a few threads of this search's own, one folder at a time:
    // reading consoles from the page cache is bound by the processor, not by the disk.
    std::vector<int> found(size_t(folderPaths.size()), 0);
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        std::vector<char> buffer;
        for (qsizetype index = next++; index < folderPaths.size(); index = next++) {
            const QString console = QDir(folderPaths.at(index)).filePath(RunRecord::consoleFileName());
            found[size_t(index)] = countInFile(console, pattern, buffer);
        }
    };
    const qsizetype helpers = std::clamp<qsizetype>(QThread::idealThreadCount(), 1, 8) - 1;
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < std::min(helpers, folderPaths.size() - 1); ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
    for (qsizetype index = 0; index < folderPaths.size(); ++index) {
        if (found[size_t(index)] > 0)
            counts.insert(folderPaths.at(index), found[size_t(index)]);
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
    if (!filter.profileName.isEmpty()
        && (!folder.record() || folder.record()->profileName.compare(filter.profileName, Qt::CaseInsensitive) != 0))
        return false;
    if (!filter.failureCause.isEmpty() && (!folder.record() || folder.record()->failureCause != filter.failureCause))
        return false;
    return filter.scriptName.isEmpty() || scriptOf(folder).compare(filter.scriptName, Qt::CaseInsensitive) == 0;
}

QString RunSearch::scriptOf(const EvidenceFolder &folder)
{
    const std::optional<RunRecord> &record = folder.record();
    return record && !record->scriptName.isEmpty() ? record->scriptName : folder.scriptName();
}

namespace {

// Each name once (without regard to case), sorted without regard to case; empty names left out.
QStringList distinctNames(const QStringList &all)
{
    QStringList names;
    for (const QString &candidate : all) {
        const bool known = std::any_of(names.cbegin(), names.cend(), [&candidate](const QString &name) {
            return name.compare(candidate, Qt::CaseInsensitive) == 0;
        });
        if (!candidate.isEmpty() && !known)
            names.append(candidate);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace

QStringList RunSearch::scriptNames(const QList<EvidenceFolder> &folders)
{
    QStringList all;
    for (const EvidenceFolder &folder : folders)
        all.append(scriptOf(folder));
    return distinctNames(all);
}

QStringList RunSearch::profileNames(const QList<EvidenceFolder> &folders)
{
    QStringList all;
    for (const EvidenceFolder &folder : folders) {
        if (folder.record())
            all.append(folder.record()->profileName);
    }
    return distinctNames(all);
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
