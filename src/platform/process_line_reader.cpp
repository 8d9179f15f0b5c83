#include "platform/process_line_reader.h"

#include <QProcess>

ProcessLineReader::ProcessLineReader(QProcess *process, LineHandler onStandardOutputLine,
                                     LineHandler onStandardErrorLine)
    : QObject(process),
      m_process(process),
      m_standardOutput(std::move(onStandardOutputLine)),
      m_standardError(std::move(onStandardErrorLine))
{
    connect(process, &QProcess::readyReadStandardOutput, this, &ProcessLineReader::readStandardOutput);
    connect(process, &QProcess::readyReadStandardError, this, &ProcessLineReader::readStandardError);
    connect(process, &QProcess::finished, this, &ProcessLineReader::finishStreams);
}

void ProcessLineReader::readStandardOutput()
{
    m_standardOutput.feed(m_process->readAllStandardOutput());
}

void ProcessLineReader::readStandardError()
{
    m_standardError.feed(m_process->readAllStandardError());
}

void ProcessLineReader::finishStreams()
{
    readStandardOutput();
    m_standardOutput.finish();
    readStandardError();
    m_standardError.finish();
}
