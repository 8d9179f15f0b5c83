// The line splitter over any bytes cut at any places: the lines never depend on where the
// stream was cut.
#include "platform/line_splitter.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

QStringList linesOf(QByteArrayView bytes, std::size_t cutEvery)
{
    QStringList lines;
    LineSplitter splitter([&lines](const QString &line) { lines.append(line); });
    for (qsizetype start = 0; start < bytes.size(); start += qsizetype(cutEvery))
        splitter.feed(bytes.sliced(start, std::min(qsizetype(cutEvery), bytes.size() - start)));
    splitter.finish();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size; the rest is the stream.
    const std::size_t cutEvery = 1 + data[0] % 7;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (linesOf(bytes, cutEvery) != linesOf(bytes, std::size_t(bytes.size()) + 1))
        std::abort();
    return 0;
}
