#include "platform/git_askpass.h"

#include "platform/errors.h"

#include <QFile>

namespace {
const QString usernameVariable = QStringLiteral("SENDALUZ_GIT_USERNAME");
const QString tokenVariable = QStringLiteral("SENDALUZ_GIT_TOKEN");
} // namespace

QByteArray GitAskpass::helperScript()
{
    // printf is a shell builtin: no further process ever carries a value in its arguments.
    return QByteArrayLiteral(
        "#!/bin/sh\n"
        "case \"$1\" in\n"
        "[Uu]sername*) printf '%s\\n' \"$SENDALUZ_GIT_USERNAME\" ;;\n"
        "*) printf '%s\\n' \"$SENDALUZ_GIT_TOKEN\" ;;\n"
        "esac\n");
}

GitAskpass::GitAskpass(const QString &username, const QString &token) : m_username(username), m_token(token)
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

QMap<QString, QString> GitAskpass::environment() const
{
    return {
        {QStringLiteral("GIT_ASKPASS"), m_helperPath},
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {usernameVariable, m_username},
        {tokenVariable, m_token},
    };
}
