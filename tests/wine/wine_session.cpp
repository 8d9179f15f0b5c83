/*
 * Runs Windows programs under Wine and collects their exit code and output for tests. Every Wine
 * tool is started through runToEnd(), which blocks until the process ends, so calls run one after
 * another. The constructor checks the prefix before it starts anything, and launch() hands its
 * command lines to a helper through a file in the scratch folder.
 */
#include "wine_session.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <stdexcept>

namespace {

// Throws only when the process fails to start or crashes; a non-zero exit code is an ordinary
// result that the caller must check.
WineSession::Run runToEnd(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                          const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    process.start();
    // A program that reads standard input gets end of file at once instead of waiting forever.
    process.closeWriteChannel();
    // No limit of its own: a hanging program is ended by the test's time limit, and the wine_server
    // cleanup test then ends the prefix's processes.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("wine did not run: " + process.errorString().toStdString());
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

WineSession::WineSession()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    // Checked before the first Wine call, because Wine falls back to the user's default prefix
    // when WINEPREFIX is unset.
    if (prefix.isEmpty() || !QFile::exists(prefix + QStringLiteral("/system.reg")))
        throw std::runtime_error("WINEPREFIX does not name a Wine prefix; run these tests with make test-windows");
    m_scratchWindowsPath = windowsPath(m_scratch.path());
}

WineSession::~WineSession()
{
    endAllProcesses();
}

void WineSession::endAllProcesses() const
{
    runToEnd(QStringLiteral(SENDALUZ_WINESERVER), {QStringLiteral("-k")}, QDir::currentPath(),
             QProcessEnvironment::systemEnvironment());
}

QString WineSession::windowsPath(const QString &localPath) const
{
    const Run converted = runToEnd(QStringLiteral(SENDALUZ_WINEPATH), {QStringLiteral("-w"), localPath},
                                   QDir::currentPath(), QProcessEnvironment::systemEnvironment());
    if (converted.exitCode != 0)
        throw std::runtime_error("winepath failed for " + localPath.toStdString());
    return QString::fromUtf8(converted.standardOutput).trimmed();
}

// A custom environment must still carry WINEPREFIX, or the program runs outside the prefix that
// endAllProcesses() ends.
WineSession::Run WineSession::run(const QString &program, const QStringList &arguments,
                                  const QString &workingDirectory, const QProcessEnvironment &environment) const
{
    return runToEnd(QStringLiteral(SENDALUZ_WINE), QStringList{program} + arguments, workingDirectory, environment);
}

WineSession::Run WineSession::launch(const QStringList &commandLines, const QString &workingDirectory,
                                     const QProcessEnvironment &environment) const
{
    const QString name = QStringLiteral("command-lines.txt");
    QFile lineFile(m_scratch.filePath(name));
    // NUL cannot occur inside a Windows command line, so quotes, spaces and line breaks pass
    // unchanged. {"a b", "c"} becomes five bytes: "a b", NUL, "c", with no NUL at the end.
    const QByteArray bytes = commandLines.join(QChar(0)).toUtf8();
    if (!lineFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || lineFile.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the command line file");
    // Flushes the buffered bytes to disk before launch.exe opens the file. Each call reuses the
    // same file, which works because run() returns only after the helper has ended.
    lineFile.close();
    return run(launchProgram(), {m_scratchWindowsPath + u'\\' + name}, workingDirectory, environment);
}

QString WineSession::argvProgram()
{
    return QStringLiteral(SENDALUZ_WINE_HELPERS_DIR "/argv.exe");
}

QString WineSession::launchProgram()
{
    return QStringLiteral(SENDALUZ_WINE_HELPERS_DIR "/launch.exe");
}

QJsonObject WineSession::argvReport(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON whose top level is an array also gives an empty object.
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

QStringList WineSession::words(const QJsonObject &report, const char *key)
{
    QStringList list;
    // A missing key or a value that is no array gives an empty list; an element that is no string
    // becomes an empty string, so positions are kept.
    for (const QJsonValue &word : report.value(QLatin1String(key)).toArray())
        list.append(word.toString());
    return list;
}
