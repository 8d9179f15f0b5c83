#include "models/console_log.h"

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

bool isAscii(QStringView text)
{
    const char16_t *units = text.utf16();
    char16_t all = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        all |= units[i];
    return all < 0x80;
}

// The UTF-8 length of the text; a lone surrogate counts as U+FFFD (three bytes).
qsizetype utf8Length(QStringView text)
{
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    qsizetype length = 0;
    while (unit < end) {
        const char16_t value = *unit++;
        if (value < 0x80) {
            length += 1;
        } else if (value < 0x800) {
            length += 2;
        } else if (isHighSurrogate(value) && unit < end && isLowSurrogate(*unit)) {
            length += 4;
            ++unit;
        } else {
            length += 3;
        }
    }
    return length;
}

// Writes the text as UTF-8 (exactly utf8Length bytes) and answers the end of what it wrote.
char *writeUtf8(char *out, QStringView text)
{
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    while (unit < end) {
        char32_t value = *unit++;
        if (value < 0x80) {
            *out++ = char(value);
            continue;
        }
        if (value < 0x800) {
            *out++ = char(0xC0 | (value >> 6));
            *out++ = char(0x80 | (value & 0x3F));
            continue;
        }
        if (isHighSurrogate(char16_t(value)) && unit < end && isLowSurrogate(*unit)) {
            value = 0x10000 + ((value - 0xD800) << 10) + (char32_t(*unit++) - 0xDC00);
            *out++ = char(0xF0 | (value >> 18));
            *out++ = char(0x80 | ((value >> 12) & 0x3F));
            *out++ = char(0x80 | ((value >> 6) & 0x3F));
            *out++ = char(0x80 | (value & 0x3F));
            continue;
        }
        if (isHighSurrogate(char16_t(value)) || isLowSurrogate(char16_t(value)))
            value = 0xFFFD;
        *out++ = char(0xE0 | (value >> 12));
        *out++ = char(0x80 | ((value >> 6) & 0x3F));
        *out++ = char(0x80 | (value & 0x3F));
    }
    return out;
}

// How a text is written as UTF-8: most console lines are plain ASCII, one byte per unit, checked
// and copied in loops the compiler turns into vector instructions.
struct Utf8Size {
    bool ascii;
    qsizetype bytes;
};

Utf8Size utf8Size(QStringView text)
{
    const bool ascii = isAscii(text);
    return {ascii, ascii ? text.size() : utf8Length(text)};
}

// Writes the text, of the size measured, at `out`.
void writeMeasured(char *out, QStringView text, Utf8Size size)
{
    if (!size.ascii) {
        writeUtf8(out, text);
        return;
    }
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < size.bytes; ++i)
        out[i] = char(units[i]);
}

} // namespace

void ConsoleLog::append(QStringView message, qint64 epochSecond)
{
    const Utf8Size size = utf8Size(message);
    const qsizetype length = size.bytes;
    writeMeasured(reserveBytes(length), message, size);
    if (m_size == 0)
        m_baseSecond = epochSecond;
    // A clock that jumps by more than 68 years is held at the edge rather than wrapped.
    const qint64 fromBase = std::clamp<qint64>(epochSecond - m_baseSecond, std::numeric_limits<qint32>::min(),
                                               std::numeric_limits<qint32>::max());
    Chunk &chunk = m_chunks.back();
    if (m_index.empty() || qsizetype(m_index.back().size()) == indexBlockEntries) {
        m_index.emplace_back();
        // The first block grows with a short log; once a log is long, each block is made whole.
        if (m_index.size() > 1)
            m_index.back().reserve(size_t(indexBlockEntries));
    }
    m_index.back().push_back({quint32(m_chunks.size() - 1), quint32(chunk.used), quint32(length), qint32(fromBase)});
    ++m_size;
    chunk.used += length;
    m_messageBytes += length;
}

void ConsoleLog::appendUtf8(QByteArray &bytes, QStringView text)
{
    const Utf8Size size = utf8Size(text);
    const qsizetype used = bytes.size();
    bytes.resize(used + size.bytes); // keeps the room the array has, and grows it geometrically
    writeMeasured(bytes.data() + used, text, size);
}

char *ConsoleLog::reserveBytes(qsizetype length)
{
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < length) {
        // Lines never straddle two chunks; a line longer than a chunk gets one of its own.
        Chunk chunk;
        chunk.capacity = std::max(m_nextChunkBytes, length);
        chunk.bytes.reset(static_cast<char *>(std::malloc(size_t(std::max<qsizetype>(chunk.capacity, 1)))));
        if (!chunk.bytes)
            throw std::bad_alloc();
        m_chunks.push_back(std::move(chunk));
        m_nextChunkBytes = std::min(m_nextChunkBytes * 2, maxChunkBytes);
    }
    Chunk &chunk = m_chunks.back();
    return chunk.bytes.get() + chunk.used;
}

QByteArrayView ConsoleLog::messageUtf8(qsizetype index) const
{
    const Entry &line = entry(index);
    return QByteArrayView(m_chunks[line.chunk].bytes.get() + line.offset, line.length);
}

QString ConsoleLog::message(qsizetype index) const
{
    return QString::fromUtf8(messageUtf8(index));
}

QString ConsoleLog::stampPrefix(qint64 epochSecond)
{
    return u'[' + QDateTime::fromSecsSinceEpoch(epochSecond).toString(QStringLiteral("HH:mm:ss"))
        + QLatin1String("] ");
}

const QString &ConsoleLog::cachedStamp(qint64 epochSecond) const
{
    if (epochSecond != m_stampSecond) {
        m_stampSecond = epochSecond;
        m_stamp = stampPrefix(epochSecond);
    }
    return m_stamp;
}

QString ConsoleLog::line(qsizetype index) const
{
    return joinedLines(index, 1);
}

qsizetype ConsoleLog::clampedCount(qsizetype from, qsizetype count) const
{
    const qsizetype available = std::max<qsizetype>(size() - from, 0);
    return count < 0 ? available : std::min(count, available);
}

QStringList ConsoleLog::lines(qsizetype from, qsizetype count) const
{
    QStringList result;
    const qsizetype end = from + clampedCount(from, count);
    result.reserve(end - from);
    for (qsizetype index = from; index < end; ++index)
        result.append(line(index));
    return result;
}

QString ConsoleLog::joinedLines(qsizetype from, qsizetype count) const
{
    const qsizetype end = from + clampedCount(from, count);
    if (end <= from)
        return {};
    // UTF-8 never takes fewer bytes than UTF-16 takes units: the bytes bound the text's length.
    qsizetype bound = 0;
    for (qsizetype index = from; index < end; ++index)
        bound += stampLength + 1 + entry(index).length;
    QString text(bound, Qt::Uninitialized);
    QChar *out = text.data();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (qsizetype index = from; index < end; ++index) {
        if (index > from)
            *out++ = u'\n';
        const QString &stamp = cachedStamp(epochSecond(index));
        std::memcpy(static_cast<void *>(out), stamp.constData(), size_t(stamp.size()) * sizeof(QChar));
        out += stamp.size();
        out = decoder.appendToBuffer(out, messageUtf8(index));
    }
    text.truncate(out - text.constData());
    return text;
}

void ConsoleLog::clear()
{
    std::vector<Chunk>().swap(m_chunks);
    std::vector<std::vector<Entry>>().swap(m_index);
    m_size = 0;
    m_messageBytes = 0;
    m_nextChunkBytes = firstChunkBytes;
    ++m_generation;
}

void ConsoleLog::squeeze()
{
    if (!m_index.empty())
        m_index.back().shrink_to_fit();
    m_index.shrink_to_fit();
    m_chunks.shrink_to_fit();
    if (!m_chunks.empty() && m_chunks.back().used < m_chunks.back().capacity) {
        Chunk &last = m_chunks.back();
        if (void *exact = std::realloc(last.bytes.get(), size_t(std::max<qsizetype>(last.used, 1)))) {
            (void)last.bytes.release(); // realloc has taken it over
            last.bytes.reset(static_cast<char *>(exact));
            last.capacity = last.used;
        }
    }
    // A late line (output can still arrive after the end) starts a small chunk, not a large one.
    m_nextChunkBytes = firstChunkBytes;
}

qsizetype ConsoleLog::memoryBytes() const
{
    qsizetype bytes = qsizetype(m_index.capacity() * sizeof(std::vector<Entry>) + m_chunks.capacity() * sizeof(Chunk));
    for (const std::vector<Entry> &block : m_index)
        bytes += qsizetype(block.capacity() * sizeof(Entry));
    for (const Chunk &chunk : m_chunks)
        bytes += chunk.capacity;
    return bytes;
}
