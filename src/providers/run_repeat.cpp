#include "providers/run_repeat.h"

#include "models/secret_masking.h"
#include "providers/app_state_provider.h"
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
    // createNewExecution checks the limit again: a tab may have been opened while the scripts were listed.
    const SecretMasking::RestoredConfig restored = SecretMasking::restoredSecrets(
        record.configuration, state.currentConfig().value_or(ConfigModel::defaultConfig()));
    result.executionId = state.createNewExecution(restored.config, record.scriptName);
    if (!result.executionId)
        result.error = QStringLiteral("No se pudo crear la ejecución");
    result.cardDiffers = restored.cardDiffers;
    co_return result;
}
