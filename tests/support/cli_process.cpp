/*
 * Runs a program as a child process for a test and collects its output and exit code; a helper
 * also lists the command lines found in /proc.
 */
#include "cli_process.h"

#include "test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

QString CliResult::describe() const
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
}

CliProcess::CliProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
}

CliProcess::~CliProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(TestSupport::eventTimeoutMs);
    }
}

// Reading drains the process's buffer, so the bytes are gathered in m_out. Decoding the whole each
// time keeps a UTF-8 character intact when it arrives split between two reads.
QString CliProcess::outSoFar()
{
    m_out += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_out);
}

QString CliProcess::errSoFar()
{
    m_err += m_process.readAllStandardError();
    return QString::fromUtf8(m_err);
}

CliResult CliProcess::finish(const QByteArray &input)
{
    // Null and empty differ: a null input leaves the child's standard input open, while an empty
    // one closes it, so the child reads end of file.
    if (!input.isNull()) {
        m_process.write(input);
        m_process.closeWriteChannel();
    }
    // A child that has already ended would not emit finished again, and the loop would run until
    // the time limit.
    if (m_process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(TestSupport::eventTimeoutMs, &loop, &QEventLoop::quit); // a hung child fails the test
        loop.exec();
    }
    CliResult result;
    result.exitCode = m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
        ? m_process.exitCode()
        : -1;
    result.out = outSoFar();
    result.err = errSoFar();
    return result;
}

QList<QByteArray> machineCommandLines()
{
    QList<QByteArray> lines;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        // An entry whose cmdline cannot be opened, such as that of a process that has just ended,
        // is skipped.
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly))
            lines.append(file.readAll().replace('\0', ' '));
    }
    return lines;
}
