#include "cli/workspace_commands.h"

#include "cli/cli_environment.h"
#include "cli/cli_output.h"
#include "models/secret_masking.h"
#include "models/workspace_validation.h"
#include "services/git_service.h"
#include "services/config_service.h"
#include "services/script_executor_service.h"

QCoro::Task<int> WorkspaceCommands::config(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    // Reading creates or repairs config.json exactly as the application's start-up does.
    const ConfigModel config = ConfigService(applicationDir).readConfig();
    // A terminal and a CI log are read by others: the secrets are masked as the run records mask
    // them, the stored token too when the credential store answers.
    QString token;
    try {
        const GitCredentials credentials = co_await CliEnvironment::services(applicationDir).git->getCredentials();
        token = credentials.password.value_or(QString());
    } catch (const std::exception &) {
        // no credential store: nothing to hide beyond the fixed secrets
    }
    CliOutput::out(QString::fromUtf8(SecretMasking::maskedConfig(config, token).toFileText()));
    co_return 0;
}

QCoro::Task<int> WorkspaceCommands::scripts(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    ScriptExecutorService executor(applicationDir);
    const QList<AvailableScript> catalogue = co_await executor.getAvailableScripts();
    for (const AvailableScript &script : catalogue)
        CliOutput::out(CliOutput::tabField(script.name) + u'\t' + CliOutput::tabField(script.fileName) + u'\t'
                       + CliOutput::tabField(script.displayName));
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
