#pragma once

#include "models/run_record.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// Reading and writing the record and the console file of one evidence folder.
namespace RunRecords {
// Absent when the folder holds no record (older runs); raises FormatError for a damaged one.
std::optional<RunRecord> readRecord(const QString &folderPath);
// The record, or nothing when it is absent or damaged: listings never fail on one bad file.
std::optional<RunRecord> readRecordIfValid(const QString &folderPath);
// Replaces the folder's record. `root` is the folder that the program owns above it (the
// workspace): nothing from there down may be a link; the folder itself when empty. Raises
// PlatformError naming a link, a special file or a folder in the way.
void writeRecord(const QString &folderPath, const RunRecord &record, const QString &root = {});
// The console's lines; empty when the folder has no console file.
QStringList readConsole(const QString &folderPath);
// At most the console's last `lineCount` lines, read from the end of the file (a console may be
// large); empty when the folder has no console file or it cannot be read.
QStringList readConsoleTail(const QString &folderPath, int lineCount);
} // namespace RunRecords

// Appends a run's stamped console lines to console.log as they come. Lines are buffered and
// written at least once a second and when the run ends, so a closed tab or a crash of the
// program loses at most the last second.
class ConsoleLogWriter {
public:
    // Opens (creating) the console file of the folder for appending, never through a link below
    // `root` (see RunRecords::writeRecord). A file that cannot be opened makes every later call
    // do nothing, since the run itself must go on; openError() then says why.
    explicit ConsoleLogWriter(const QString &folderPath, const QString &root = {});
    ~ConsoleLogWriter();
    ConsoleLogWriter(const ConsoleLogWriter &) = delete;
    ConsoleLogWriter &operator=(const ConsoleLogWriter &) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    const QString &openError() const { return m_openError; }
    // One line: its stamp, then the message, both UTF-8 (as the run's log keeps them, so nothing
    // is encoded again here).
    void append(QByteArrayView stamp, QByteArrayView message);
    void flush();
    void close();

private:
    QFile m_file;
    QString m_openError;
    QByteArray m_pending;
    std::unique_ptr<QTimer> m_flushTimer;
};
