#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// Hands the Git user name and token to one git command without putting them on a command line,
// in the repository's configuration or in a file. A small helper program is written into a
// private temporary folder (owner-only) that lives as long as this object; git runs it through
// GIT_ASKPASS, and it prints the value that git asks for from the environment of that one
// command. It answers only when git asks for the repository's own scheme, host and port: a
// redirect to another server gets nothing. Nothing else is told the values.
class GitAskpass {
public:
    // Raises PlatformError when the helper cannot be written.
    GitAskpass(const QString &repositoryUrl, const QString &username, const QString &token);
    GitAskpass(const GitAskpass &) = delete;
    GitAskpass &operator=(const GitAskpass &) = delete;

    // The variables to add to the environment of the git command: the helper, the two values,
    // the server they belong to, and no terminal prompt, so that a refused token ends the
    // command instead of waiting.
    QMap<QString, QString> environment() const;

    // The helper itself. It is a shell script on every system (Git for Windows runs "#!"
    // scripts with its own shell), so its argument, the prompt, is never parsed by cmd.exe.
    static QByteArray helperScript();
    // "scheme://host[:port]" as git names the server in its prompts; empty when the address
    // has no "://".
    static QString serverOf(const QString &repositoryUrl);

private:
    // The server as the password prompt names it, after git has been told the user name.
    QString userServer() const;

    QTemporaryDir m_folder;
    QString m_helperPath;
    QString m_server;
    QString m_username;
    QString m_token;
};
