#include "services/run_records.h"

#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int flushPeriodMs = 1000;
// A flood of output is written in pieces of this size instead of once a second: the buffer stays
// small and keeps its memory, so it never touches fresh pages while a run prints.
constexpr qsizetype flushBytes = qsizetype(256) << 10;

QString recordPath(const QString &folderPath)
{
    return QDir(folderPath).filePath(RunRecord::fileName());
}
} // namespace

std::optional<RunRecord> RunRecords::readRecord(const QString &folderPath)
{
    const QFileInfo info(recordPath(folderPath));
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (info.isSymLink() || !info.isFile())
        throw FormatError(QStringLiteral("%1 no es un archivo normal").arg(RunRecord::fileName()));
    return RunRecord::fromFileText(FileIo::readAll(info.filePath()));
}

std::optional<RunRecord> RunRecords::readRecordIfValid(const QString &folderPath)
{
    try {
        return readRecord(folderPath);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void RunRecords::writeRecord(const QString &folderPath, const RunRecord &record, const QString &root)
{
    FileIo::writeAllBelow(root.isEmpty() ? folderPath : root, recordPath(folderPath), record.toFileText());
}

QStringList RunRecords::readConsole(const QString &folderPath)
{
    const QFileInfo info(QDir(folderPath).filePath(RunRecord::consoleFileName()));
    if (info.isSymLink() || !info.isFile())
        return {};
    QString text = QString::fromUtf8(FileIo::readAll(info.filePath()));
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

QStringList RunRecords::readConsoleTail(const QString &folderPath, int lineCount)
{
    // Lines of a console are short; this much of the end holds the last lines of any run.
    constexpr qint64 tailBytes = qint64(256) << 10;
    const QFileInfo info(QDir(folderPath).filePath(RunRecord::consoleFileName()));
    if (lineCount <= 0 || info.isSymLink() || !info.isFile())
        return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 start = std::max<qint64>(0, file.size() - tailBytes);
    file.seek(start);
    QByteArray bytes = file.read(tailBytes);
    if (start > 0) // the first line read is only the end of a line
        bytes.remove(0, bytes.indexOf('\n') + 1);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return {};
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - lineCount));
}

ConsoleLogWriter::ConsoleLogWriter(const QString &folderPath, const QString &root)
{
    // The script writes into the same folder: a link it put in the file's place is never followed.
    try {
        FileIo::BelowOptions options;
        options.makeFolders = true;
        FileIo::openForAppendBelow(m_file, root.isEmpty() ? folderPath : root,
                                   QDir(folderPath).filePath(RunRecord::consoleFileName()), options);
    } catch (const std::exception &error) {
        m_openError = errorText(error);
        return;
    }
    m_flushTimer = std::make_unique<QTimer>();
    m_flushTimer->setObjectName(QStringLiteral("consoleLogFlush"));
    m_flushTimer->setInterval(flushPeriodMs);
    QObject::connect(m_flushTimer.get(), &QTimer::timeout, m_flushTimer.get(), [this] { flush(); });
}

ConsoleLogWriter::~ConsoleLogWriter()
{
    close();
}

void ConsoleLogWriter::append(QByteArrayView stamp, QByteArrayView message)
{
    if (!m_file.isOpen())
        return;
    m_pending += stamp;
    m_pending += message;
    m_pending += '\n';
    if (m_pending.size() >= flushBytes)
        flush();
    else if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void ConsoleLogWriter::flush()
{
    if (!m_file.isOpen() || m_pending.isEmpty())
        return;
    m_file.write(m_pending);
    m_file.flush();
    m_pending.resize(0); // keeps its capacity for the next lines
}

void ConsoleLogWriter::close()
{
    flush();
    if (m_flushTimer)
        m_flushTimer->stop();
    m_file.close();
}
