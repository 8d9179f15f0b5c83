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
class LineSplitter {
public:
    using LineHandler = std::function<void(const QString &line)>;

    explicit LineSplitter(LineHandler onLine);

    // Hands over every line that the chunk completes, at once and in order.
    void feed(QByteArrayView bytes);
    // The stream has ended: an unterminated last line is handed over too.
    void finish();

private:
    void deliver(QByteArrayView lineBytes);

    LineHandler m_onLine;
    QByteArray m_partialLine;          // bytes of a line whose terminator has not arrived yet
    bool m_afterCarriageReturn = false; // an LF right now belongs to the CR just seen
};
