#pragma once

#include "platform/line_splitter.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QProcess;

// Reads a child process's standard output and standard error as they arrive and hands over
// their lines, each stream in its own order. The lines are handed over in batches of about
// `bytesPerTurn` bytes, one batch per stream and turn of the event loop: a flood costs its
// listeners one call per batch rather than one per line, and ten floods at once never hold the
// window for more than a batch each before it answers again (the bytes are taken from the pipe
// at once all the same, so the child never waits for the window). A window that falls behind
// takes larger batches, so that no more than `maxBacklogBytes` wait. When the process ends,
// whatever is left in either stream, an unterminated last line included, is handed over before
// anybody else hears of the end: create the reader before anything else connects to the
// process's `finished`.
class ProcessLineReader : public QObject {
    Q_OBJECT

public:
    // The lines of one read, in order; never empty.
    using LinesHandler = std::function<void(const QStringList &lines)>;

    static constexpr qsizetype bytesPerTurn = 16 * 1024;
    static constexpr qsizetype maxBacklogBytes = 4 * bytesPerTurn;

    // The reader is a child of the process and lives as long as it.
    ProcessLineReader(QProcess *process, LinesHandler onStandardOutputLines, LinesHandler onStandardErrorLines);

private:
    // One stream: its splitter collects the lines of a read, which then go out at once.
    struct Stream {
        explicit Stream(LinesHandler handler);
        Stream(const Stream &) = delete; // the splitter points back at it
        Stream &operator=(const Stream &) = delete;
        // Keeps bytes taken from the pipe until their turn.
        void take(QByteArray bytes);
        // Splits a batch of what was taken and hands over its lines; true while more is left.
        bool handleBatch();
        // Hands over everything left, an unterminated last line included.
        void finish();
        void handOver();

        LinesHandler onLines;
        QStringList pending;
        LineSplitter splitter;
        QByteArray taken;
        qsizetype handled = 0; // bytes of `taken` already split
    };

    void readStandardOutput();
    void readStandardError();
    // One batch of each stream; the rest at the next turn.
    void handleBatch();
    void finishStreams();

    QProcess *m_process;
    Stream m_standardOutput;
    Stream m_standardError;
    bool m_batchDue = false;
};
