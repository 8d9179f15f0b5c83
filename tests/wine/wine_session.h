#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Windows programs run under Wine in the test's private prefix (WINEPREFIX of the test environment,
// made by the wine_prefix test). The session ends every process of that prefix when it goes, the
// wine server included, also when a test of it failed.
class WineSession {
public:
    struct Run {
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };

    WineSession();
    ~WineSession();
    WineSession(const WineSession &) = delete;
    WineSession &operator=(const WineSession &) = delete;

    // The Windows form of a local path, as the programs inside Wine see it (drive Z: is "/").
    QString windowsPath(const QString &localPath) const;
    // Runs `wine program arguments…` in a working folder and waits for its end.
    Run run(const QString &program, const QStringList &arguments, const QString &workingDirectory,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) const;
    // launch.exe starts each command line in turn with CreateProcessW, exactly as written, and
    // returns its end (exit code: the first non-zero one of the command lines).
    Run launch(const QStringList &commandLines, const QString &workingDirectory,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) const;

    // The helpers cross-compiled for Windows.
    static QString argvProgram();   // prints the arguments it received as JSON
    static QString launchProgram(); // starts a command line read from a file
    // What argv.exe printed: {"commandLine", "commandLineToArgvW", "crt"}; an empty object when the
    // bytes are not one complete JSON object.
    static QJsonObject argvReport(const QByteArray &json);
    static QStringList words(const QJsonObject &report, const char *key);

private:
    void endAllProcesses() const;

    QTemporaryDir m_scratch; // the command line files of launch()
    QString m_scratchWindowsPath;
};
