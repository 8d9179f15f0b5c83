#include "platform/process_line_reader.h"

#include <QProcess>

#include <utility>

ProcessLineReader::Stream::Stream(LinesHandler handler)
    : onLines(std::move(handler)), splitter([this](const QString &line) { pending.append(line); })
{
}

void ProcessLineReader::Stream::feed(QByteArrayView bytes)
{
    splitter.feed(bytes);
    handOver();
}

void ProcessLineReader::Stream::finish()
{
    splitter.finish();
    handOver();
}

void ProcessLineReader::Stream::handOver()
{
    if (pending.isEmpty())
        return;
    // The list is emptied before the call: a listener may cause more reads meanwhile.
    const QStringList lines = std::exchange(pending, {});
    if (onLines)
        onLines(lines);
}

ProcessLineReader::ProcessLineReader(QProcess *process, LinesHandler onStandardOutputLines,
                                     LinesHandler onStandardErrorLines)
    : QObject(process),
      m_process(process),
      m_standardOutput(std::move(onStandardOutputLines)),
      m_standardError(std::move(onStandardErrorLines))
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
