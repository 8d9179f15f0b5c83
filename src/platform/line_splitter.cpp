#include "platform/line_splitter.h"

LineSplitter::LineSplitter(LineHandler onLine) : m_onLine(std::move(onLine)) {}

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

    for (qsizetype i = lineStart; i < size; ++i) {
        const char byte = data[i];
        if (byte != '\n' && byte != '\r')
            continue;
        deliver(QByteArrayView(data + lineStart, i - lineStart));
        if (byte == '\r') {
            if (i + 1 < size) {
                if (data[i + 1] == '\n')
                    ++i;
            } else {
                m_afterCarriageReturn = true;
            }
        }
        lineStart = i + 1;
    }

    if (lineStart < size)
        m_partialLine.append(data + lineStart, size - lineStart);
}

void LineSplitter::finish()
{
    if (!m_partialLine.isEmpty())
        deliver({});
    m_afterCarriageReturn = false;
}

void LineSplitter::deliver(QByteArrayView lineBytes)
{
    // The common case, a line that arrived in one read, is decoded straight from the read buffer.
    if (m_partialLine.isEmpty()) {
        m_onLine(QString::fromUtf8(lineBytes));
        return;
    }
    m_partialLine.append(lineBytes);
    const QString line = QString::fromUtf8(m_partialLine);
    m_partialLine.resize(0); // keeps its capacity for the next long line
    m_onLine(line);
}
