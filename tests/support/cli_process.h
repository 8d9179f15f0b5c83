#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What one run of the command line printed and how it ended.
struct CliResult {
    int exitCode = -1; // -1: it did not end by itself (killed, or still running at the limit)
    QString out;
    QString err;
    QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
    // Exit code and both streams, for a failed check's message.
    QString describe() const;
};

// The program of the command line as a child process. The local servers of a test answer from the
// test's event loop, so waiting for the child keeps that loop running. The child is killed when
// this goes away, also when a test fails half-way.
class CliProcess {
public:
    CliProcess(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~CliProcess();
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    QProcess &process() { return m_process; }
    qint64 processId() const { return m_process.processId(); }
    // Everything printed so far on each stream.
    QString outSoFar();
    QString errSoFar();
    // Waits for the end (giving the input first, when not null), at most the tests' event limit.
    CliResult finish(const QByteArray &input = {});

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// The command lines of every process on the machine, NUL bytes turned into blanks.
QList<QByteArray> machineCommandLines();
