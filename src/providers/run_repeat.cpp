#include "providers/run_repeat.h"

#include "models/secret_masking.h"
#include "providers/app_state_provider.h"
#include "services/profile_service.h"
#include "services/script_executor_service.h"

#include <QPointer>

#include <algorithm>

QCoro::Task<RunRepeat::Result> RunRepeat::openExecution(AppStateProvider &state, RunRecord record)
{
    Result result;
    if (!state.canCreateNewExecution()) {
        result.error = QStringLiteral("Máximo 10 ejecuciones simultáneas");
        co_return result;
    }
    if (!state.isRepositoryCloned()) {
        result.error = QStringLiteral("Primero debes clonar el repositorio en la pestaña Git");
        co_return result;
    }
    const QPointer<AppStateProvider> alive(&state);
    const QList<AvailableScript> scripts = co_await state.scriptExecutorService().getAvailableScripts();
    if (!alive)
        co_return result;
    const bool present = std::any_of(scripts.cbegin(), scripts.cend(),
                                     [&record](const AvailableScript &script) { return script.name == record.scriptName; });
    if (record.scriptName.isEmpty() || !present) {
        result.error = QStringLiteral("El script %1 ya no está en el workspace").arg(record.scriptName);
        co_return result;
    }
    // The hidden values come from the run's profile while it exists, else from the current
    // configuration; the new execution belongs to the profile only in the first case.
    ConfigModel secretsFrom = state.currentConfig().value_or(ConfigModel::defaultConfig());
    QString profileName;
    if (!record.profileName.isEmpty()) {
        try {
            const TestProfile profile = state.profileService().findProfile(record.profileName);
            secretsFrom = profile.config;
            profileName = profile.name;
        } catch (const std::exception &) {
            // A profile deleted or damaged since: the current configuration stands in, as for a run without one.
        }
    }
    // createNewExecution checks the limit again: a tab may have been opened while the scripts were listed.
    const SecretMasking::RestoredConfig restored = SecretMasking::restoredSecrets(record.configuration, secretsFrom);
    result.executionId = state.createNewExecution(restored.config, record.scriptName, profileName);
    if (!result.executionId)
        result.error = QStringLiteral("No se pudo crear la ejecución");
    result.cardDiffers = restored.cardDiffers;
    co_return result;
}
