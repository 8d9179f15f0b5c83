#pragma once

#include "platform/line_splitter.h"

#include <QObject>

class QProcess;

// Reads a child process's standard output and standard error as they arrive and hands over
// their lines, each stream in its own order. When the process ends, whatever is left in either
// stream, an unterminated last line included, is handed over before anybody else hears of the
// end: create the reader before anything else connects to the process's `finished`.
class ProcessLineReader : public QObject {
    Q_OBJECT

public:
    using LineHandler = LineSplitter::LineHandler;

    // The reader is a child of the process and lives as long as it.
    ProcessLineReader(QProcess *process, LineHandler onStandardOutputLine, LineHandler onStandardErrorLine);

private:
    void readStandardOutput();
    void readStandardError();
    void finishStreams();

    QProcess *m_process;
    LineSplitter m_standardOutput;
    LineSplitter m_standardError;
};
