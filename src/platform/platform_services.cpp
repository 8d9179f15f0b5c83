/*
 * Probes platform services and returns the names of those that failed. Each failed probe goes
 * through one helper that adds the name to the caller's list and prints a diagnostic line, so list
 * and output agree.
 */
#include "platform/platform_services.h"

#include "platform/diagnostics.h"

#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#endif

namespace {
void report(QStringList &missing, const QString &service, const QString &reason)
{
    missing.append(service);
    Diagnostics::line(QStringLiteral("⚠️ Servicio de plataforma no disponible: %1 (%2)").arg(service, reason));
}
} // namespace

QStringList PlatformServices::registerAll()
{
    QStringList missing;
    if (QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).isEmpty())
        report(missing, QStringLiteral("carpetas estándar"), QStringLiteral("sin carpeta de configuración"));
    // This constructor uses the organisation and application names set on QCoreApplication, so
    // they must be set before this runs.
    QSettings preferences;
    if (!preferences.isWritable())
        report(missing, QStringLiteral("almacén de preferencias"), QStringLiteral("no se puede escribir"));
    return missing;
}

QStringList PlatformServices::checkCredentialStore()
{
    // Outside Linux nothing is probed, so the list stays empty.
    QStringList missing;
#ifdef Q_OS_LINUX
    // The Secret Service of the credential store is reached over the session bus.
    if (!QDBusConnection::sessionBus().isConnected())
        report(missing, QStringLiteral("almacén seguro de credenciales"), QStringLiteral("sin bus de sesión D-Bus"));
#endif
    return missing;
}
