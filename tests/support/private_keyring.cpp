/*
 * Builds a throwaway home and D-Bus session, starts the keyring in it and runs this same program
 * there again. keyringSessionVariable links the two runs: the shell script sets it on success and
 * on failure alike, so the second run finds it filled and does not start a third.
 */
#include "private_keyring.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace TestSupport {

#ifdef Q_OS_WIN
// The store is the user's Credential Manager, which needs no session. Under Wine it is the test
// prefix's own; on a real Windows the tests would write into the user's, so they run under Wine only.
int runUnderPrivateKeyring(int, char **)
{
    // Wine's ntdll exports wine_get_version and the one of Windows does not, which tells the two
    // apart.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool underWine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    qputenv(keyringSessionVariable, underWine ? QByteArray("ok")
                                              : QByteArray("fuera de Wine: las pruebas no escriben en el "
                                                           "Administrador de credenciales de este usuario"));
    return -1;
}
#else
int runUnderPrivateKeyring(int argc, char **argv)
{
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbusRunSession.isEmpty() || keyringDaemon.isEmpty()) {
        qputenv(keyringSessionVariable, "dbus-run-session o gnome-keyring-daemon no están instalados");
        return -1;
    }
    // Deleted with its contents on return, so it must outlive the child process below.
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    // A runtime directory must be open to its owner alone, as the XDG rules demand.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    // Without this the child could still find the session bus of the user.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    // With `sh -c`, the first argument after the script becomes $0: for "prog -v1", $0 is "prog"
    // and "$@" is "-v1". The exec puts the test in the shell's place, so its exit code is the one
    // passed on.
    const QString script = QStringLiteral(
        "if printf '%s' 'sendaluz-pruebas' | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then\n"
        "  export SENDALUZ_KEYRING_SESSION=ok\n"
        "else\n"
        "  export SENDALUZ_KEYRING_SESSION='gnome-keyring-daemon no pudo arrancar'\n"
        "fi\n"
        "exec \"$0\" \"$@\"\n");
    QStringList arguments = {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script};
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(dbusRunSession, arguments);
    // No time limit here, since the child runs the whole test program.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
        qputenv(keyringSessionVariable, "dbus-run-session no pudo ejecutar la prueba");
        return -1;
    }
    return child.exitCode();
}
#endif

} // namespace TestSupport
