/*
 * Turns environment variables into the settings and services that commands work with, and makes
 * the application folder on demand. The variables are read again at each call, and
 * `updateSettings` takes its certificates from `extraCaCertificates`, so a bad certificate file
 * makes both raise.
 */
#include "cli/cli_environment.h"

#include "build_settings.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>

namespace {

QString settingOrBuilt(const char *variable, const char *built)
{
    // A variable set to nothing counts as unset, so it cannot blank the built-in value.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(built) : value;
}

} // namespace

AppServices CliEnvironment::services(const QString &applicationDir)
{
    // `update check` makes its own update service (with the extra trust); this one's is never asked.
    return AppServices::forApplication(applicationDir, qEnvironmentVariable("SENDALUZ_REPOSITORY_URL"));
}

void CliEnvironment::makeApplicationDir(const QString &applicationDir)
{
    if (QFileInfo(applicationDir).isDir())
        return;
    if (!QDir().mkpath(applicationDir))
        throw AppError(QStringLiteral("No se pudo crear la carpeta de la aplicación: ") + applicationDir);
}

UpdateService::Settings CliEnvironment::updateSettings(const QString &applicationDir)
{
    UpdateService::Settings settings;
    settings.applicationDir = applicationDir;
    settings.githubApiUrl = settingOrBuilt("SENDALUZ_GITHUB_API_URL", BuildSettings::githubApiUrl);
    settings.extraCaCertificates = extraCaCertificates();
    return settings;
}

QList<QSslCertificate> CliEnvironment::extraCaCertificates()
{
    const QString caFile = qEnvironmentVariable("SENDALUZ_EXTRA_CA_FILE");
    if (caFile.isEmpty())
        return {};
    // `fromPath` gives an empty list for a missing file as well as for one without certificates,
    // so the check below covers both; otherwise the variable would silently add nothing.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (certificates.isEmpty())
        throw AppError(QStringLiteral("No se encontró ningún certificado en SENDALUZ_EXTRA_CA_FILE: ") + caFile);
    return certificates;
}
