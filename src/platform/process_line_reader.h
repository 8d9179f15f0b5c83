#pragma once

#include "platform/line_splitter.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QProcess;

// Reads a child process's standard output and standard error as they arrive and hands over
// their lines, each stream in its own order. The lines that one read completes are handed over
// together, so a flood costs its listeners one call per read rather than one per line. When the
// process ends, whatever is left in either stream, an unterminated last line included, is handed
// over before anybody else hears of the end: create the reader before anything else connects to
// the process's `finished`.
class ProcessLineReader : public QObject {
    Q_OBJECT

public:
    // The lines of one read, in order; never empty.
    using LinesHandler = std::function<void(const QStringList &lines)>;

    // The reader is a child of the process and lives as long as it.
    ProcessLineReader(QProcess *process, LinesHandler onStandardOutputLines, LinesHandler onStandardErrorLines);

private:
    // One stream: its splitter collects the lines of a read, which then go out at once.
    struct Stream {
        explicit Stream(LinesHandler handler);
        Stream(const Stream &) = delete; // the splitter points back at it
        Stream &operator=(const Stream &) = delete;
        void feed(QByteArrayView bytes);
        void finish();
        void handOver();

        LinesHandler onLines;
        QStringList pending;
        LineSplitter splitter;
    };

    void readStandardOutput();
    void readStandardError();
    void finishStreams();

    QProcess *m_process;
    Stream m_standardOutput;
    Stream m_standardError;
};
