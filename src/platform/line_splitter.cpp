#include "platform/line_splitter.h"

#include <algorithm>
#include <cstring>

namespace {
// A UTF-8 character is at most four bytes: this many bytes past the limit tell whether the limit
// falls inside one.
constexpr qsizetype lookAhead = 3;

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The longest prefix of `bytes` no longer than `limit` that does not end inside a character.
qsizetype characterBoundaryAtOrBefore(QByteArrayView bytes, qsizetype limit)
{
    qsizetype cut = limit;
    while (cut > 0 && cut > limit - lookAhead && cut < bytes.size() && isContinuationByte(bytes[cut]))
        --cut;
    return cut < bytes.size() && isContinuationByte(bytes[cut]) ? limit : cut;
}
} // namespace

LineSplitter::LineSplitter(LineHandler onLine, qsizetype maxLineBytes)
    : m_onLine(std::move(onLine)), m_maxLineBytes(std::max<qsizetype>(maxLineBytes, 1))
{
}

QString LineSplitter::cutMarker(qint64 omittedBytes)
{
    return QStringLiteral(" … [línea cortada: %1 bytes omitidos]").arg(omittedBytes);
}

void LineSplitter::feed(QByteArrayView bytes)
{
    const char *const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype lineStart = 0;
    if (m_afterCarriageReturn && size > 0) {
        m_afterCarriageReturn = false;
        if (data[0] == '\n')
            lineStart = 1;
    }

    // Terminators are found with memchr, which compares many bytes at a time; the next LF is
    // remembered, so a stream of lone CRs is not searched again for it on every line.
    const char *const end = data + size;
    const char *nextLineFeed = nullptr;
    while (lineStart < size) {
        const char *const from = data + lineStart;
        if (!nextLineFeed || nextLineFeed < from) {
            nextLineFeed = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
            if (!nextLineFeed)
                nextLineFeed = end;
        }
        const auto *carriageReturn = static_cast<const char *>(std::memchr(from, '\r', size_t(nextLineFeed - from)));
        const char *const terminator = carriageReturn ? carriageReturn : nextLineFeed;
        if (terminator == end)
            break;
        deliver(QByteArrayView(from, terminator - from));
        qsizetype next = terminator - data + 1;
        if (*terminator == '\r') {
            if (next == size)
                m_afterCarriageReturn = true;
            else if (data[next] == '\n')
                ++next;
        }
        lineStart = next;
    }

    if (lineStart < size)
        keep(QByteArrayView(data + lineStart, size - lineStart));
}

void LineSplitter::finish()
{
    if (m_partialLineBytes > 0)
        deliver({});
    m_afterCarriageReturn = false;
}

void LineSplitter::keep(QByteArrayView bytes)
{
    const qsizetype room = m_maxLineBytes + lookAhead - m_partialLine.size();
    if (room > 0)
        m_partialLine.append(bytes.first(std::min(room, bytes.size())));
    m_partialLineBytes += bytes.size();
}

void LineSplitter::deliver(QByteArrayView lineEnd)
{
    // The common case, a line that arrived in one read, is decoded straight from the read buffer.
    if (m_partialLineBytes == 0 && lineEnd.size() <= m_maxLineBytes) {
        m_onLine(QString::fromUtf8(lineEnd));
        return;
    }
    keep(lineEnd);
    QString line;
    if (m_partialLineBytes > m_maxLineBytes) {
        const qsizetype kept = characterBoundaryAtOrBefore(m_partialLine, m_maxLineBytes);
        line = QString::fromUtf8(QByteArrayView(m_partialLine).first(kept)) + cutMarker(m_partialLineBytes - kept);
    } else {
        line = QString::fromUtf8(m_partialLine);
    }
    m_partialLine.resize(0); // keeps its capacity (at most the limit) for the next long line
    m_partialLineBytes = 0;
    m_onLine(line);
}
