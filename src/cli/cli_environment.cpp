#include "cli/cli_environment.h"

#include "build_settings.h"
#include "platform/errors.h"
#include "platform/keychain_credential_store.h"
#include "platform/preference_store.h"
#include "services/config_service.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"

#include <QSslCertificate>

namespace {

QString settingOrBuilt(const char *variable, const char *built)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(built) : value;
}

} // namespace

AppServices CliEnvironment::services(const QString &applicationDir)
{
    AppServices services;
    services.config = std::make_unique<ConfigService>(applicationDir);
    services.git = std::make_unique<GitService>(
        applicationDir, settingOrBuilt("SENDALUZ_REPOSITORY_URL", BuildSettings::repositoryUrl),
        QString::fromUtf8(BuildSettings::defaultBranch), std::make_shared<KeychainCredentialStore>(),
        std::make_shared<PreferenceStore>());
    services.scriptExecutor = std::make_unique<ScriptExecutorService>(applicationDir);
    // `update check` makes its own service (with the extra trust); this one is never asked.
    UpdateService::Settings updateSettings;
    updateSettings.applicationDir = applicationDir;
    services.update = std::make_unique<UpdateService>(updateSettings);
    return services;
}

UpdateService::Settings CliEnvironment::updateSettings(const QString &applicationDir)
{
    UpdateService::Settings settings;
    settings.applicationDir = applicationDir;
    settings.githubApiUrl = settingOrBuilt("SENDALUZ_GITHUB_API_URL", BuildSettings::githubApiUrl);
    const QString caFile = qEnvironmentVariable("SENDALUZ_EXTRA_CA_FILE");
    if (!caFile.isEmpty()) {
        settings.extraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (settings.extraCaCertificates.isEmpty())
            throw AppError(QStringLiteral("No se encontró ningún certificado en SENDALUZ_EXTRA_CA_FILE: ") + caFile);
    }
    return settings;
}
