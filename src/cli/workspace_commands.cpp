#include "cli/workspace_commands.h"

#include "cli/cli_output.h"
#include "models/workspace_validation.h"
#include "services/config_service.h"
#include "services/script_executor_service.h"

QCoro::Task<int> WorkspaceCommands::config(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    // Reading creates or repairs config.json exactly as the application's start-up does.
    const ConfigModel config = ConfigService(applicationDir).readConfig();
    CliOutput::out(QString::fromUtf8(config.toFileText()));
    co_return 0;
}

QCoro::Task<int> WorkspaceCommands::scripts(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    ScriptExecutorService executor(applicationDir);
    const QList<AvailableScript> catalogue = co_await executor.getAvailableScripts();
    for (const AvailableScript &script : catalogue)
        CliOutput::out(script.name + u'\t' + script.fileName + u'\t' + script.displayName);
    co_return 0;
}

QCoro::Task<int> WorkspaceCommands::validate(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    ScriptExecutorService executor(applicationDir);
    const WorkspaceValidation validation = co_await executor.validateWorkspace();
    for (const QString &error : validation.errors)
        CliOutput::out(QStringLiteral("❌ ") + error);
    for (const QString &warning : validation.warnings)
        CliOutput::out(QStringLiteral("⚠️ ") + warning);
    CliOutput::out(validation.isReady ? QStringLiteral("✓ Workspace listo para ejecutar scripts")
                                      : QStringLiteral("❌ Workspace no está listo para ejecutar scripts"));
    co_return validation.isReady ? 0 : 1;
}
