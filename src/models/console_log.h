#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdlib>
#include <memory>
#include <vector>

// The console of one execution: every line as UTF-8 bytes packed into large chunks, with a small
// index of where each line lies and the second it was added. Appending copies the line's bytes
// into the current chunk, so a run of millions of lines costs no allocation per line and little
// more memory than its bytes; the "[HH:MM:SS] " stamp is made only when a line is read.
//
// Lines are read by index or as a range. Used on the user-interface thread only.
class ConsoleLog {
public:
    // The largest chunk; the first chunks of a log are smaller, so a short log stays small.
    static constexpr qsizetype maxChunkBytes = qsizetype(1) << 20;
    static constexpr qsizetype firstChunkBytes = qsizetype(4) << 10;
    // "[HH:MM:SS] "
    static constexpr qsizetype stampLength = 11;

    ConsoleLog() = default;
    ConsoleLog(const ConsoleLog &) = delete;
    ConsoleLog &operator=(const ConsoleLog &) = delete;

    // Appends one line, added at `epochSecond` (seconds since 1970 UTC). The message is kept
    // unchanged; it may hold any characters, line breaks too.
    void append(QStringView message, qint64 epochSecond);

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // The message as it was added, without stamp.
    QString message(qsizetype index) const;
    QByteArrayView messageUtf8(qsizetype index) const;
    qint64 epochSecond(qsizetype index) const { return m_baseSecond + entry(index).secondFromBase; }
    // The stamped line: "[HH:MM:SS] " in local time, then the message.
    QString line(qsizetype index) const;
    QString lastLine() const { return isEmpty() ? QString() : line(size() - 1); }
    // The stamped lines from `from` on, `count` of them (all that follow when negative).
    QStringList lines(qsizetype from = 0, qsizetype count = -1) const;
    // The same lines joined by line feeds, without a final one: the text of a copy or an export.
    QString joinedLines(qsizetype from = 0, qsizetype count = -1) const;

    // Empties the log and gives its memory back.
    void clear();
    // Gives back the room kept for growing; a line appended later still fits.
    void squeeze();
    // Changes every time the log is emptied: a reader that remembers it can tell a refilled log
    // from the one it has shown.
    quint64 generation() const { return m_generation; }

    // The UTF-8 bytes of the messages, and the bytes this log holds in memory for them and its index.
    qsizetype messageBytes() const { return m_messageBytes; }
    qsizetype memoryBytes() const;

    // "[HH:MM:SS] " for the second, in local time.
    static QString stampPrefix(qint64 epochSecond);
    // Appends the text as the log encodes it (UTF-8, a lone surrogate as U+FFFD), for a writer of
    // the same lines elsewhere; plain ASCII is copied without the encoder's work.
    static void appendUtf8(QByteArray &bytes, QStringView text);

private:
    struct Entry {
        quint32 chunk;
        quint32 offset;
        quint32 length;
        qint32 secondFromBase;
    };
    // Chunks come from malloc, so that a finished log can give back a chunk's unused end without
    // copying it (realloc shrinks in place).
    struct FreeBytes {
        void operator()(char *bytes) const { std::free(bytes); }
    };
    struct Chunk {
        std::unique_ptr<char, FreeBytes> bytes;
        qsizetype used = 0;
        qsizetype capacity = 0;
    };

    // The index is kept in blocks of this many entries, so that it grows without ever moving
    // (a long log's index would otherwise be copied whole, in one frame, each time it doubles).
    static constexpr qsizetype indexBlockShift = 12;
    static constexpr qsizetype indexBlockEntries = qsizetype(1) << indexBlockShift;

    const Entry &entry(qsizetype index) const
    {
        return m_index[size_t(index >> indexBlockShift)][size_t(index & (indexBlockEntries - 1))];
    }
    char *reserveBytes(qsizetype length);
    qsizetype clampedCount(qsizetype from, qsizetype count) const;
    const QString &cachedStamp(qint64 epochSecond) const;

    std::vector<Chunk> m_chunks;
    std::vector<std::vector<Entry>> m_index; // full blocks, then the one being filled
    qsizetype m_size = 0;
    qint64 m_baseSecond = 0;
    qsizetype m_messageBytes = 0;
    qsizetype m_nextChunkBytes = firstChunkBytes;
    quint64 m_generation = 0;
    // Making a local time's text costs more than a line: the prefix of the last second read is kept.
    mutable qint64 m_stampSecond = -1;
    mutable QString m_stamp;
};
