/*
 * Runs the repository subcommands as coroutines that answer 0 on success and 1 on a failure or
 * refusal, while wrong usage leaves as a UsageError. Clone, pull and branch switching share one
 * path: stateFor() supplies the controller, a Busy is held, refused() may end the command,
 * GitInterruption listens while git works, and an exception goes to reportFailure(). Saving
 * credentials and reading the current branch need only the GitService. The arguments are taken by
 * reference and must outlive the task, whereas applicationDir is copied into the coroutine.
 */
#include "cli/git_commands.h"

#include "cli/cli_environment.h"
#include "cli/cli_output.h"
#include "cli/interrupt_watcher.h"
#include "cli/secret_input.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "platform/process_runner.h"
#include "providers/app_state_provider.h"
#include "providers/git_controller.h"
#include "services/git_service.h"

namespace {

// Keeps only the git service out of the application's services; the caller owns it. Enough for
// commands that ask no controller.
std::unique_ptr<GitService> gitServiceFor(const QString &applicationDir)
{
    return std::move(CliEnvironment::services(applicationDir).git);
}

GitService::Progress printLine()
{
    return [](const QString &line) { CliOutput::out(line); };
}

// The end of a failed long operation, as the screen's log and notification show it.
int reportFailure(const QString &prefix, const QString &error)
{
    // The empty line sets the error apart from the progress lines already printed on standard
    // output.
    CliOutput::out(QString());
    // The error goes to both streams: for a failed clone with the text "x", standard output gets
    // "ERROR: x" and standard error "Error clonando repositorio: x". The text is printed as given,
    // so callers mask it first.
    CliOutput::out(QStringLiteral("ERROR: ") + error);
    CliOutput::err(prefix + error);
    return 1;
}

// The state of one repository command: its controller decides as the Git screen's does.
std::unique_ptr<AppStateProvider> stateFor(const QString &applicationDir)
{
    auto state = std::make_unique<AppStateProvider>(CliEnvironment::services(applicationDir));
    // The state learns whether the repository is cloned before any caller can ask its controller
    // for a refusal.
    state->setRepositoryCloned(state->gitService().isRepositoryCloned());
    return state;
}

// Ctrl+C (or SIGTERM, SIGHUP, SIGQUIT) during a repository command ends git with everything it
// started, and the operation ends the way a failed git ends it: a clone's temporary folder goes.
// The command then answers 1, whatever the operation managed before.
class GitInterruption {
public:
    GitInterruption()
    {
        // The lambda runs from the event loop, so it can only fire while the command is suspended
        // in a co_await. With the watcher as context object, the connection ends together with the
        // watcher.
        QObject::connect(&m_watcher, &InterruptWatcher::interrupted, &m_watcher, [this] {
            // A second Ctrl+C changes nothing: the message and the stop request are given once.
            if (m_happened)
                return;
            m_happened = true;
            CliOutput::err(QStringLiteral("⚠️ Interrupción recibida: deteniendo git..."));
            ProcessRunner::interruptAll();
        });
    }
    // Asked after an operation that returned without an exception, because git may be stopped and
    // the operation still end normally.
    bool happened() const { return m_happened; }

private:
    // Signals are caught only while this object lives; afterwards they have their default effect
    // again.
    InterruptWatcher m_watcher;
    bool m_happened = false;
};

// Prints why the operation cannot start now; false when it can.
bool refused(const GitController &controller, GitController::Operation operation, bool hasCredentials)
{
    const std::optional<QString> refusal = controller.refusal(operation, hasCredentials);
    if (refusal)
        CliOutput::err(*refusal);
    return refusal.has_value();
}

} // namespace

QCoro::Task<int> GitCommands::credentials(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(1, 1, QStringLiteral("la acción de credentials (set)"));
    // first() needs a non-empty list, which the count check above ensures.
    if (arguments.positional().first() != u"set")
        throw UsageError(QStringLiteral("Acción desconocida de credentials: ") + arguments.positional().first());
    // A missing --user is wrong usage and is found before the token is asked for; an empty one is
    // answered below with exit code 1.
    const std::optional<QString> username = arguments.value(QStringLiteral("--user"));
    if (!username)
        throw UsageError(QStringLiteral("Falta --user NOMBRE"));
    // The token never travels as an argument: other users of the machine can read those.
    const std::optional<QString> token = SecretInput::readLine(QStringLiteral("Token: "));
    // The token is tested for presence before its content is read, since readLine() may give no
    // value.
    if (username->isEmpty() || !token || token->isEmpty()) {
        CliOutput::err(QStringLiteral("Por favor ingresa usuario y contraseña"));
        co_return 1;
    }
    const auto git = gitServiceFor(applicationDir);
    try {
        co_await git->saveCredentials(*username, *token);
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("Error guardando credenciales: ") + errorText(error));
        co_return 1;
    }
    CliOutput::out(QStringLiteral("Credenciales guardadas exitosamente"));
    co_return 0;
}

QCoro::Task<int> GitCommands::clone(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    // The state owns the controller referred to below. Locals are destroyed in reverse order, so
    // the Busy and the interruption end before it.
    const auto state = stateFor(applicationDir);
    GitController &controller = state->gitController();
    // Held by name until the coroutine ends, across every co_await; an unnamed temporary would be
    // gone after this statement.
    const GitController::Busy busy(controller);
    // Looked up beforehand because refused() is not a coroutine and takes the answer as a plain
    // bool.
    const bool hasCredentials = co_await controller.git().hasCredentials();
    if (refused(controller, GitController::Operation::clone, hasCredentials))
        co_return 1;
    // The branch given, else the remembered one.
    const QString branch = arguments.value(QStringLiteral("--branch")).value_or(controller.git().getBranch());
    // Created after the refusal check, so Ctrl+C before this point still ends the program in the
    // default way.
    const GitInterruption interruption;
    try {
        co_await controller.clone(branch, printLine());
    } catch (const std::exception &error) {
        // An interrupted clone that throws ends here as well, with the same exit code 1 as the
        // check below.
        co_return reportFailure(QStringLiteral("Error clonando repositorio: "), controller.masked(errorText(error)));
    }
    // Without this check a clone that returned normally after Ctrl+C would be announced as a
    // success.
    if (interruption.happened())
        co_return 1;
    CliOutput::out(QStringLiteral("Repositorio clonado exitosamente"));
    co_return 0;
}

QCoro::Task<int> GitCommands::pull(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    const auto state = stateFor(applicationDir);
    GitController &controller = state->gitController();
    const GitController::Busy busy(controller);
    // No credentials are looked up for a pull; true is passed in their place.
    if (refused(controller, GitController::Operation::pull, true))
        co_return 1;
    const GitInterruption interruption;
    try {
        co_await controller.pull(printLine());
    } catch (const std::exception &error) {
        co_return reportFailure(QStringLiteral("Error actualizando repositorio: "), controller.masked(errorText(error)));
    }
    if (interruption.happened())
        co_return 1;
    CliOutput::out(QStringLiteral("Repositorio actualizado exitosamente"));
    co_return 0;
}

QCoro::Task<int> GitCommands::switchBranch(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(1, 1, QStringLiteral("la rama"));
    const QString branch = arguments.positional().first();
    // Refused before any state is built, so an empty name never reaches git.
    if (branch.isEmpty())
        throw UsageError(QStringLiteral("La rama no puede estar vacía"));
    const auto state = stateFor(applicationDir);
    GitController &controller = state->gitController();
    const GitController::Busy busy(controller);
    if (refused(controller, GitController::Operation::branchSwitch, true))
        co_return 1;
    const std::optional<QString> current = co_await controller.git().getCurrentBranch();
    // An optional without a value never equals a name, so when the current branch cannot be read
    // the switch is still tried. On "main" with "main" requested, the command answers 0 without
    // calling switchBranch().
    if (current == branch) {
        CliOutput::out(QStringLiteral("✓ Ya estás en la rama: ") + branch);
        co_return 0;
    }
    const GitInterruption interruption;
    try {
        co_await controller.switchBranch(branch, printLine());
    } catch (const std::exception &error) {
        co_return reportFailure(QStringLiteral("Error cambiando de rama: "), controller.masked(errorText(error)));
    }
    if (interruption.happened())
        co_return 1;
    CliOutput::out(QStringLiteral("Rama cambiada exitosamente"));
    co_return 0;
}

QCoro::Task<int> GitCommands::currentBranch(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    const auto git = gitServiceFor(applicationDir);
    // Checked here directly, as this command has no controller to refuse it.
    if (!git->isRepositoryCloned()) {
        CliOutput::err(QStringLiteral("Primero debes clonar el repositorio"));
        co_return 1;
    }
    const std::optional<QString> branch = co_await git->getCurrentBranch();
    if (!branch) {
        CliOutput::err(QStringLiteral("No se pudo leer la rama actual"));
        co_return 1;
    }
    // The bare name is all that reaches standard output, so a script can capture it; both failures
    // go to standard error.
    CliOutput::out(*branch);
    co_return 0;
}
