/*
 * Builds a complete application state for a test from real services, with the outside world
 * replaced: temporary folders, credentials in memory and the addresses given in the options. The
 * services are assembled first and then moved into the provider.
 */
#include "app_state_fixture.h"

#include "memory_credential_store.h"
#include "platform/preference_store.h"
#include "services/config_service.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"
#include "services/update_service.h"

#include <QSettings>

AppStateFixture::AppStateFixture() : AppStateFixture(Options{}) {}

AppStateFixture::AppStateFixture(Options options) : m_credentials(std::make_shared<MemoryCredentialStore>())
{
    // Must come before the preference store is made, because setPath does not affect QSettings
    // objects that already exist. It holds for the whole process.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    const QString appDir = m_folder.path();

    AppServices services;
    services.config = std::make_unique<ConfigService>(appDir);
    // The git service shares the credential store with the fixture, so a test can reach the same
    // one through credentials().
    services.git = std::make_unique<GitService>(appDir, options.repositoryUrl,
                                                QStringLiteral("feature/mejoras-script-compra"), m_credentials,
                                                std::make_shared<PreferenceStore>());
    services.scriptExecutor = std::make_unique<ScriptExecutorService>(appDir);
    UpdateService::Settings update;
    update.applicationDir = appDir;
    update.githubApiUrl = options.releaseApiUrl;
    update.extraCaCertificates = options.trustedCertificates;
    update.quitApplication = [] {}; // tests never end the process
    services.update = std::make_unique<UpdateService>(update);
    m_state = std::make_unique<AppStateProvider>(std::move(services));
}

// Members go in reverse order, so the state and its services end before the temporary folders are
// removed.
AppStateFixture::~AppStateFixture() = default;
