#include "platform/git_askpass.h"

#include "platform/errors.h"

#include <QFile>

namespace {
const QString usernameVariable = QStringLiteral("SENDALUZ_GIT_USERNAME");
const QString tokenVariable = QStringLiteral("SENDALUZ_GIT_TOKEN");
const QString serverVariable = QStringLiteral("SENDALUZ_GIT_SERVER");
const QString userServerVariable = QStringLiteral("SENDALUZ_GIT_USER_SERVER");
} // namespace

QByteArray GitAskpass::helperScript()
{
    // git asks "Username for 'scheme://host'" and then "Password for 'scheme://user@host'", with
    // "/path" after the host when it is set to. Quoted parts of a pattern match literally, so the
    // server's name ends exactly where its quote or path begins. printf is a shell builtin: no
    // further process ever carries a value in its arguments.
    return QByteArrayLiteral(
        "#!/bin/sh\n"
        "[ -n \"$SENDALUZ_GIT_SERVER\" ] || exit 1\n"
        "case \"$1\" in\n"
        "\"Username for '$SENDALUZ_GIT_SERVER'\"*|\"Username for '$SENDALUZ_GIT_SERVER/\"*)\n"
        "    printf '%s\\n' \"$SENDALUZ_GIT_USERNAME\" ;;\n"
        "\"Password for '$SENDALUZ_GIT_USER_SERVER'\"*|\"Password for '$SENDALUZ_GIT_USER_SERVER/\"*)\n"
        "    printf '%s\\n' \"$SENDALUZ_GIT_TOKEN\" ;;\n"
        "*) exit 1 ;;\n"
        "esac\n");
}

QString GitAskpass::serverOf(const QString &repositoryUrl)
{
    // The text between "://" and the path, as git itself reads it from the address.
    const qsizetype schemeEnd = repositoryUrl.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return {};
    const qsizetype hostStart = schemeEnd + 3;
    qsizetype hostEnd = repositoryUrl.size();
    for (const QChar end : {u'/', u'?', u'#'}) {
        const qsizetype found = repositoryUrl.indexOf(end, hostStart);
        if (found >= 0 && found < hostEnd)
            hostEnd = found;
    }
    return repositoryUrl.left(hostEnd);
}

GitAskpass::GitAskpass(const QString &repositoryUrl, const QString &username, const QString &token)
    : m_server(serverOf(repositoryUrl)), m_username(username), m_token(token)
{
    // QTemporaryDir creates its folder readable by the owner only.
    if (!m_folder.isValid())
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta temporal de credenciales: %1")
                                .arg(m_folder.errorString()));
    m_helperPath = m_folder.filePath(QStringLiteral("askpass.sh"));
    QFile helper(m_helperPath);
    const QByteArray script = helperScript();
    if (!helper.open(QIODevice::WriteOnly) || helper.write(script) != script.size()
        || !helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        throw PlatformError(QStringLiteral("No se pudo preparar el ayudante de credenciales '%1': %2")
                                .arg(m_helperPath, helper.errorString()));
    }
}

QString GitAskpass::userServer() const
{
    const qsizetype hostStart = m_server.indexOf(QLatin1String("://"));
    // git leaves an empty user name out of its prompt.
    if (hostStart < 0 || m_username.isEmpty())
        return m_server;
    return m_server.left(hostStart + 3) + m_username + u'@' + m_server.mid(hostStart + 3);
}

QMap<QString, QString> GitAskpass::environment() const
{
    return {
        {QStringLiteral("GIT_ASKPASS"), m_helperPath},
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {usernameVariable, m_username},
        {tokenVariable, m_token},
        {serverVariable, m_server},
        {userServerVariable, userServer()},
    };
}
