/*
 * Moves a child process's output from its pipes to line listeners in two steps. A read signal
 * empties the pipe into the stream's buffer, then a batch of that buffer is split and its lines
 * handed over. While bytes remain, a queued call carries on with both streams, and m_batchDue
 * keeps new reads from starting another batch meanwhile. The end of the process skips the batching
 * and drains standard output, then standard error.
 */
#include "platform/process_line_reader.h"

#include <QProcess>

#include <algorithm>
#include <utility>

ProcessLineReader::Stream::Stream(LinesHandler handler)
    : onLines(std::move(handler)), splitter([this](const QString &line) { pending.append(line); })
{
}

void ProcessLineReader::Stream::take(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    // With nothing waiting, the new array replaces the old one and no bytes are copied.
    if (handled == taken.size()) {
        taken = std::move(bytes);
        handled = 0;
    } else {
        taken.append(bytes);
    }
}

bool ProcessLineReader::Stream::handleBatch()
{
    const qsizetype backlog = taken.size() - handled;
    // With 10 KiB waiting all of it is taken, with 40 KiB only 16, and with 100 KiB 36, which
    // leaves the permitted 64.
    const qsizetype count = std::min(backlog, std::max(bytesPerTurn, backlog - maxBacklogBytes));
    if (count > 0) {
        splitter.feed(QByteArrayView(taken).sliced(handled, count));
        handled += count;
        if (handled == taken.size()) {
            taken.clear();
            handled = 0;
        } else if (handled >= bytesPerTurn * 16) {
            taken.remove(0, handled); // what has been split is not kept while a backlog lasts
            handled = 0;
        }
        handOver();
    }
    return handled < taken.size();
}

void ProcessLineReader::Stream::finish()
{
    while (handleBatch()) {
    }
    splitter.finish();
    // The batches have handed over their own lines; this delivers the unterminated one that the
    // splitter may just have released.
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
    m_standardOutput.take(m_process->readAllStandardOutput());
    if (!m_batchDue)
        handleBatch();
}

void ProcessLineReader::readStandardError()
{
    m_standardError.take(m_process->readAllStandardError());
    if (!m_batchDue)
        handleBatch();
}

void ProcessLineReader::handleBatch()
{
    m_batchDue = false;
    const bool moreOutput = m_standardOutput.handleBatch();
    const bool moreErrors = m_standardError.handleBatch();
    if (moreOutput || moreErrors) {
        m_batchDue = true;
        QMetaObject::invokeMethod(this, &ProcessLineReader::handleBatch, Qt::QueuedConnection);
    }
}

void ProcessLineReader::finishStreams()
{
    // A batch still queued after this finds both buffers empty and calls no listener.
    m_standardOutput.take(m_process->readAllStandardOutput());
    m_standardOutput.finish();
    m_standardError.take(m_process->readAllStandardError());
    m_standardError.finish();
}
