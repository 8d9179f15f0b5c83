#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Cuts one output stream into text lines as its bytes arrive. Lines end at CR LF, LF or a lone
// CR (the terminator is not part of the line); a CR at the end of one chunk and an LF at the start
// of the next are one terminator. Each line is decoded as UTF-8 when it is complete, so a
// character whose bytes arrive in two reads stays whole, and bytes that are not valid UTF-8
// become U+FFFD without stopping anything.
//
// A line longer than `maxLineBytes` keeps only its first bytes (cut before a character that would
// not fit) followed by a marker that says how many bytes were left out; the rest is counted, not
// kept, so a stream without line breaks cannot make the program grow without bound.
class LineSplitter {
public:
    using LineHandler = std::function<void(const QString &line)>;

    static constexpr qsizetype defaultMaxLineBytes = 64 * 1024;

    explicit LineSplitter(LineHandler onLine, qsizetype maxLineBytes = defaultMaxLineBytes);

    // Hands over every line that the chunk completes, at once and in order.
    void feed(QByteArrayView bytes);
    // The stream has ended: an unterminated last line is handed over too.
    void finish();

    // The marker that ends a cut line: " … [línea cortada: N bytes omitidos]".
    static QString cutMarker(qint64 omittedBytes);

private:
    void keep(QByteArrayView bytes);
    void deliver(QByteArrayView lineEnd);

    LineHandler m_onLine;
    qsizetype m_maxLineBytes;
    QByteArray m_partialLine;          // kept bytes of a line whose terminator has not arrived yet
    qint64 m_partialLineBytes = 0;     // all bytes of that line so far, the ones not kept included
    bool m_afterCarriageReturn = false; // an LF right now belongs to the CR just seen
};
