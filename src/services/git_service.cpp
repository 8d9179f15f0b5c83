/*
 * Runs git for the application's workspace: clone, pull and branch switch, with the probes and
 * stored settings they need. Each of these three refuses to start while scripts run, then leaves
 * the work to its own steps coroutine and, on failure, reports to the progress callback and raises
 * the error again. Commands inside the workspace are built by workspaceRequest(), and those that
 * need the user's credentials go through runWithCredentials(). A clone is made beside the
 * workspace, under a lock, and swapped in once it has succeeded. Clone and pull hand over to a
 * TypeScript compilation whose failure is reported but does not fail them.
 */
#include "services/git_service.h"

#include "platform/async_task.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/git_askpass.h"
#include "platform/script_run_marker.h"
#include "services/workspace_replacement.h"
#include "platform/workspace_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QUrl>


using namespace std::chrono_literals;

namespace {

// The callback is optional: with an empty one this does nothing, so the steps can report without
// testing it each time.
void report(const GitService::Progress &progress, const QString &line)
{
    if (progress)
        progress(line);
}

// git's own explanation of a failure, or its exit code when it wrote none.
QString gitErrorText(const ProcessResult &result)
{
    const QString text = result.standardError.trimmed();
    return text.isEmpty() ? QStringLiteral("git terminó con código %1").arg(result.exitCode) : text;
}

QString unreachableServerMessage(const QString &repositoryUrl)
{
    return QStringList{QStringLiteral("No se puede alcanzar el servidor GitLab."),
                       QStringLiteral("• Verifica tu conexión a internet"),
                       QStringLiteral("• Si usas VPN, asegúrate de estar conectado"),
                       QStringLiteral("• Verifica que puedas acceder a: ") + repositoryUrl}
        .join(u'\n');
}

} // namespace

// This key and the two below name entries that outlive the program's run. Changing a text makes
// the values saved under the earlier one impossible to find.
QString GitService::usernameKey()
{
    return QStringLiteral("git_username");
}

QString GitService::passwordKey()
{
    return QStringLiteral("git_password");
}

QString GitService::branchKey()
{
    return QStringLiteral("git_branch");
}

GitService::GitService(QString applicationDir, QString repositoryUrl, QString defaultBranch,
                       std::shared_ptr<CredentialStore> credentials, std::shared_ptr<PreferenceStore> preferences,
                       std::chrono::milliseconds cloneTimeLimit, std::chrono::milliseconds pullTimeLimit)
    : m_layout(std::move(applicationDir)),
      m_repositoryUrl(std::move(repositoryUrl)),
      m_defaultBranch(std::move(defaultBranch)),
      m_credentials(std::move(credentials)),
      m_preferences(std::move(preferences)),
      m_cloneTimeLimit(cloneTimeLimit),
      m_pullTimeLimit(pullTimeLimit)
{
    // Credentials in the address are never shown nor used: only the address without them is kept.
    const QUrl url(m_repositoryUrl);
    if (!url.userInfo().isEmpty()) {
        // The flag outlasts the cleaned address: runWithCredentials() refuses to work while it is
        // set, so the user has to correct the configured address instead of having its credentials
        // dropped unnoticed.
        m_repositoryUrlCarriedCredentials = true;
        m_repositoryUrl = url.adjusted(QUrl::RemoveUserInfo).toString();
    }
}

QString GitService::getWorkspacePath() const
{
    return m_layout.workspacePath();
}

// Looks at the presence of .git alone, be it a file or a folder; whether the repository is usable
// is not tested.
bool GitService::isRepositoryCloned() const
{
    return QFileInfo(m_layout.gitPath()).exists();
}

// ---- stored settings ----------------------------------------------------------------------

QCoro::Task<GitCredentials> GitService::getCredentials() const
{
    // Either half may come back without a value when nothing is stored. Callers choose what that
    // means: requireCredentials() raises, while pull and branch switch go on with empty texts.
    GitCredentials credentials;
    credentials.username = co_await m_credentials->read(usernameKey());
    credentials.password = co_await m_credentials->read(passwordKey());
    co_return credentials;
}

QCoro::Task<void> GitService::saveCredentials(QString username, QString token) const
{
    co_await m_credentials->write(usernameKey(), username);
    co_await m_credentials->write(passwordKey(), token);
}

QCoro::Task<bool> GitService::hasCredentials() const
{
    const GitCredentials credentials = co_await getCredentials();
    // Both halves must be stored; one alone counts as none. Their content is not checked against
    // the server.
    co_return credentials.username.has_value() && credentials.password.has_value();
}

QString GitService::getBranch() const
{
    // The configured default applies until a clone or a branch switch has saved a branch.
    return m_preferences->value(branchKey()).value_or(m_defaultBranch);
}

void GitService::saveBranch(const QString &branch) const
{
    m_preferences->setValue(branchKey(), branch);
}

// ---- probes -------------------------------------------------------------------------------

QCoro::Task<bool> GitService::isGitInstalled() const
{
    // Two different failures mean "not installed": an exception, as when the program cannot be
    // started, and a git that runs but ends with a code other than 0.
    bool installed = false;
    try {
        const ProcessResult result = co_await ProcessRunner::runDirect(CommandLines::gitVersion());
        installed = result.exitCode == 0;
    } catch (...) {
        installed = false;
    }
    co_return installed;
}

QCoro::Task<bool> GitService::isVpnConnected() const
{
    bool connected = false;
    // The platform is chosen at compile time, not from m_layout.flavor(). As this is no template,
    // the branch not taken must still compile on each platform.
    if constexpr (currentPlatformFlavor() == PlatformFlavor::windows) {
        try {
            const ProcessResult result = co_await ProcessRunner::runDirect(CommandLines::vpnAdapterQuery());
            // Any output other than blanks counts as a connected adapter; the exit code is not
            // consulted.
            connected = !result.standardOutput.trimmed().isEmpty();
        } catch (...) {
            connected = false;
        }
    } else {
        // Without PowerShell, the tunnel interfaces that are up stand for the adapter query.
        const auto interfaces = QNetworkInterface::allInterfaces();
        // One interface that is both up and named like a tunnel is enough; a tunnel that exists
        // but is down does not count.
        for (const QNetworkInterface &networkInterface : interfaces) {
            if (networkInterface.flags().testFlag(QNetworkInterface::IsUp)
                && CommandLines::looksLikeVpnInterface(networkInterface.name()))
                connected = true;
        }
    }
    co_return connected;
}

QCoro::Task<bool> GitService::canReachGitLabServer() const
{
    const QString host = QUrl(m_repositoryUrl).host();
    // An address from which QUrl gets no host, such as a plain local path, counts as unreachable,
    // and cloneSteps() stops on that answer.
    if (host.isEmpty())
        co_return false;
    bool reachable = false;
    try {
        const ProcessResult result =
            co_await ProcessRunner::runDirect(CommandLines::ping(m_layout.flavor(), host));
        // Reachable means that ping succeeded. Git itself and the credentials are not tried here.
        reachable = result.exitCode == 0;
    } catch (...) {
        reachable = false;
    }
    co_return reachable;
}

// ---- shared steps -------------------------------------------------------------------------

// A branch comes from the user: it is refused unless git itself accepts it as a branch name,
// which also keeps it from being read as an option (git refuses names that begin with "-").
QCoro::Task<void> GitService::requireValidBranchName(QString branch) const
{
    ProcessRequest request;
    request.command = CommandLines::gitCheckBranchName(branch);
    // The application folder is used, not the workspace, because before the first clone there may
    // be no workspace to run in.
    request.workingDirectory = m_layout.applicationDir();
    request.outputEncoding = OutputEncoding::utf8;
    const ProcessResult result = co_await ProcessRunner::run(request);
    // git prints the name back; a different text means it expanded a shorthand such as @{-1}.
    if (result.exitCode != 0 || result.standardOutput.trimmed() != branch)
        throw AppError(QStringLiteral("El nombre de rama no es válido: ") + branch);
}

// Builds the whole sentence for the user, for example "... antes de cambiar de rama.". A new
// WorkspaceChange value needs its own case here, or the sentence ends without its action.
QString GitService::runningScriptsMessage(WorkspaceChange change)
{
    QString action;
    switch (change) {
    case WorkspaceChange::clone:
        action = QStringLiteral("clonar el repositorio");
        break;
    case WorkspaceChange::pull:
        action = QStringLiteral("actualizar el repositorio");
        break;
    case WorkspaceChange::branchSwitch:
        action = QStringLiteral("cambiar de rama");
        break;
    }
    return QStringLiteral("Hay ejecuciones en curso: espera a que terminen o detenlas antes de ") + action
        + QStringLiteral(".");
}

// The question is put for the application folder, not for this object, so the answer does not
// depend on which GitService started a run.
bool GitService::areScriptsRunning() const
{
    return ScriptRunMarker::anyRunning(m_layout.applicationDir());
}

// Tested once, at the start of a clone, pull or branch switch. It does not keep a script from
// starting afterwards.
void GitService::requireNoRunningScripts(WorkspaceChange change) const
{
    if (areScriptsRunning())
        throw AppError(runningScriptsMessage(change));
}

// Used by the clone, where missing credentials stop the work before a staging folder is made.
QCoro::Task<GitCredentials> GitService::requireCredentials() const
{
    const GitCredentials credentials = co_await getCredentials();
    if (!credentials.username || !credentials.password)
        throw AppError(QStringLiteral("Credenciales de Git no configuradas"));
    co_return credentials;
}

// The common base of the git commands that run inside the workspace. It sets no time limit; a
// caller that wants one, as pullSteps() does, adds it to the returned request.
ProcessRequest GitService::workspaceRequest(CommandLine command) const
{
    ProcessRequest request;
    request.command = std::move(command);
    request.workingDirectory = getWorkspacePath();
    request.outputEncoding = OutputEncoding::utf8;
    // A workspace without its own .git must never reach a repository that happens to hold the
    // application folder.
    request.extraEnvironment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), m_layout.applicationDir());
    // With 0, git fails when it would have to ask on a terminal, instead of waiting for an answer
    // that nobody can type.
    request.extraEnvironment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return request;
}

// Both parameters are taken by value, so that they live in the coroutine's frame while git runs,
// whatever the caller does with its own copies.
QCoro::Task<ProcessResult> GitService::runWithCredentials(ProcessRequest request,
                                                           GitCredentials credentials) const
{
    // The helper and its folder live exactly as long as this one command.
    // An address that carries its own user name or password would hand git other credentials,
    // and would show them wherever the address is shown.
    if (m_repositoryUrlCarriedCredentials)
        throw AppError(QStringLiteral("La URL del repositorio no debe incluir usuario ni contraseña: las credenciales se "
                                      "guardan en la pantalla Git."));
    // This has to stay a named local: it lives until the awaited command below has ended, and git
    // may ask for the credentials at any moment before that. Missing credentials become empty
    // texts.
    const GitAskpass askpass(m_repositoryUrl, credentials.username.value_or(QString()),
                             credentials.password.value_or(QString()));
    // git consults its credential helpers before it asks for a password. They are taken out of the
    // command so that the answer comes from the helper set up here.
    request.command = CommandLines::withoutCredentialHelpers(request.command);
    request.extraEnvironment.insert(askpass.environment());
    co_return co_await ProcessRunner::run(std::move(request));
}

// ---- clone --------------------------------------------------------------------------------

QCoro::Task<QString> GitService::cloneRepository(QString branch, Progress progress) const
{
    // Stands outside the try, so a refusal reaches the caller as an exception without the "Error
    // al clonar" line in the progress.
    requireNoRunningScripts(WorkspaceChange::clone);
    try {
        co_return co_await cloneSteps(branch, progress);
    } catch (...) {
        report(progress, QStringLiteral("❌ Error al clonar: ") + currentErrorText());
        throw;
    }
}

// The order is probes, lock, repair of earlier leftovers, clone into a staging folder, swap, then
// compilation. The new clone does not touch the workspace before replaceWorkspace(), so a failure
// of git costs no more than the staging folder.
QCoro::Task<QString> GitService::cloneSteps(QString branch, Progress progress) const
{
    if (!co_await isGitInstalled())
        throw AppError(QStringLiteral("Git no está instalado en el sistema"));
    // Comes after the test for git because the check of the name runs git itself.
    co_await requireValidBranchName(branch);

    report(progress, QStringLiteral("🔍 Verificando conexión VPN..."));
    // The answer changes the messages only; a missing VPN does not stop the clone, whereas an
    // unreachable server does.
    if (co_await isVpnConnected()) {
        report(progress, QStringLiteral("✓ VPN detectada"));
    } else {
        report(progress, QStringLiteral("⚠️ Advertencia: No se detectó conexión VPN activa"));
        report(progress, QStringLiteral("💡 Si usas VPN corporativa, conéctala primero"));
    }

    report(progress, QStringLiteral("🔍 Verificando conexión a GitLab..."));
    if (!co_await canReachGitLabServer())
        throw AppError(unreachableServerMessage(m_repositoryUrl));
    report(progress, QStringLiteral("✓ Servidor GitLab alcanzable"));

    const QString workspacePath = getWorkspacePath();
    // Done ahead of the lock and the download, so that an obstacle found here shows at once and
    // not after a long clone.
    WorkspaceReplacement::checkReplaceable(workspacePath);
    // One clone at a time for the application folder, across the program's processes; with the
    // lock held, what earlier clones left behind is put right first.
    QLockFile cloneLock(WorkspaceReplacement::lockPath(m_layout.applicationDir()));
    cloneLock.setStaleLockTime(0); // only the end of its process makes the lock stale
    // 0 means no waiting: a second clone is turned away immediately. The lock belongs to this
    // coroutine's frame and is held until the compilation at the end is over.
    if (!cloneLock.tryLock(0))
        throw AppError(QStringLiteral("Ya hay una clonación en curso en otro proceso de la aplicación."));
    for (const QString &line : WorkspaceReplacement::recoverInterrupted(workspacePath))
        report(progress, line);
    // Must run before this clone makes its own staging folder below, which could otherwise be
    // taken for a leftover.
    for (const QString &line : WorkspaceReplacement::removeStaleCloneFolders(m_layout.applicationDir()))
        report(progress, line);

    report(progress, QStringLiteral("Preparando clonación del repositorio..."));
    const GitCredentials credentials = co_await requireCredentials();
    // The branch is remembered before git runs, so it stays the chosen one for the next attempt
    // even if this clone fails. checkoutSteps() saves it after success instead.
    saveBranch(branch);
    report(progress, QStringLiteral("Clonando desde: ") + m_repositoryUrl);
    report(progress, QStringLiteral("Rama: ") + branch);

    // git clones into a new folder beside the workspace; the workspace stays as it is until the
    // clone has succeeded, and a failed clone takes its folder with it.
    QTemporaryDir staging(WorkspaceReplacement::stagingTemplate(m_layout.applicationDir()));
    // QTemporaryDir does not raise when it cannot create its folder; without this test the clone
    // would go on with an unusable path.
    if (!staging.isValid()) {
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta temporal del clon: %1").arg(staging.errorString()));
    }
    const QString stagingPath = staging.path();
    ProcessRequest request;
    // The target is the bare folder name, which git resolves against the working directory set on
    // the next line; the two belong together. git accepts a target that already exists as long as
    // it is empty, as this new folder is.
    request.command = CommandLines::gitClone(branch, m_repositoryUrl, QFileInfo(stagingPath).fileName());
    request.workingDirectory = m_layout.applicationDir();
    request.outputEncoding = OutputEncoding::utf8;
    request.timeLimit = m_cloneTimeLimit;
    ProcessResult result;
    try {
        result = co_await runWithCredentials(std::move(request), credentials);
    } catch (const ProcessTimeoutError &) {
        // Turns the runner's timeout into a sentence for the user. Leaving by an exception also
        // destroys `staging`, which removes the partial clone.
        throw AppError(QStringLiteral("Tiempo de espera agotado. Verifica tu conexión a internet."));
    }
    if (result.exitCode != 0) {
        report(progress, QStringLiteral("❌ Git clone falló con código: ") + QString::number(result.exitCode));
        report(progress, QStringLiteral("Error: ") + gitErrorText(result));
        throw AppError(QStringLiteral("Error al clonar: ") + gitErrorText(result));
    }
    // An exit code of 0 is not taken as proof: the swap below goes ahead only if the clone really
    // has a .git folder.
    if (!QFileInfo(stagingPath + QStringLiteral("/.git")).isDir())
        throw AppError(QStringLiteral("La clonación falló. Verifica credenciales y conexión."));

    report(progress, QStringLiteral("✓ Repositorio clonado exitosamente"));
    try {
        // Errors other than IncompleteUndo pass this handler with automatic removal still on, so
        // the clone's folder is deleted as the exception leaves.
        replaceWorkspace(WorkspaceReplacement(workspacePath, stagingPath), progress);
    } catch (const WorkspaceReplacement::IncompleteUndo &) {
        // Part of the user's files may be in the clone's folder now: it stays.
        staging.setAutoRemove(false);
        throw;
    }
    // The new workspace stands in place: the staging folder's name is gone and must stay so.
    staging.setAutoRemove(false);

    report(progress, QStringLiteral("📁 Listando contenido del workspace..."));
    // Hidden and system entries are asked for too, so names that begin with a dot, such as .git,
    // appear in the list.
    const auto entries = QDir(workspacePath).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        report(progress, (entry.isDir() ? QStringLiteral("   [DIR] ") : QStringLiteral("   [FILE] "))
                             + entry.fileName());
    }
    co_await AsyncTask::sleepFor(500ms);

    logStructure(workspacePath, progress);
    const bool hasNode = QFileInfo(m_layout.nodeDir()).isDir();
    const bool hasScripts = QFileInfo(m_layout.scriptsDir()).isDir();
    // One missing folder is enough to skip the compilation, but the clone still counts as done:
    // the path is returned and the new workspace stays.
    if (!hasNode || !hasScripts) {
        report(progress, QStringLiteral("⚠️  El repositorio fue clonado pero faltan algunas carpetas esperadas"));
        report(progress, QStringLiteral("   Verifica que estés clonando el repositorio correcto"));
        co_return workspacePath;
    }
    report(progress, QStringLiteral("✓ Estructura validada correctamente"));
    report(progress, QString());
    report(progress, QStringLiteral("🔧 Compilando scripts TypeScript..."));
    co_await compileTypeScriptAfterClone(workspacePath, progress);
    co_return workspacePath;
}

// Puts the clone in place of the workspace, carrying the user's evidence and configuration over.
void GitService::replaceWorkspace(const WorkspaceReplacement &replacement, const Progress &progress) const
{
    if (replacement.hasExisting())
        report(progress, QStringLiteral("⚠️ Workspace existente detectado, eliminando..."));
    // All the work of the swap happens in this call; the rest of the method turns its outcome into
    // messages.
    const WorkspaceReplacement::Outcome outcome = replacement.run();
    if (!outcome.keptNames.isEmpty()) {
        report(progress, QStringLiteral("✓ Se conservan del workspace anterior:"));
        for (const QString &name : outcome.keptNames)
            report(progress, QStringLiteral("   • ") + name);
    }
    if (outcome.repositoryConfigSetAside)
        report(progress, QStringLiteral("⚠️ El repositorio trae su propio config.json: se conserva el del usuario"));
    // An old workspace that could not be deleted is a warning, not an error, since the new one is
    // already in place.
    if (!outcome.leftoverPath.isEmpty())
        report(progress, QStringLiteral("⚠️ No se pudo eliminar el workspace anterior: ") + outcome.leftoverPath);
}

// Reports and decides nothing: cloneSteps() tests the same two folders again to choose whether to
// compile.
void GitService::logStructure(const QString &workspacePath, const Progress &progress) const
{
    const QString nodeDir = m_layout.nodeDir();
    const QString scriptsDir = m_layout.scriptsDir();
    report(progress, QStringLiteral("🔍 Verificando estructura del repositorio..."));
    report(progress, QStringLiteral("   Ruta base: ") + workspacePath);
    report(progress, QStringLiteral("   Buscando: ") + nodeDir);
    report(progress, QStringLiteral("   Buscando: ") + scriptsDir);
    report(progress, QFileInfo(nodeDir).isDir() ? QStringLiteral("✓ Carpeta Node/ encontrada")
                                                : QStringLiteral("⚠️  Advertencia: No se encontró la carpeta Node/"));
    report(progress, QFileInfo(scriptsDir).isDir()
                         ? QStringLiteral("✓ Carpeta ScriptCompra/ encontrada")
                         : QStringLiteral("⚠️  Advertencia: No se encontró la carpeta ScriptCompra/"));
}

// ---- compile ------------------------------------------------------------------------------

QCoro::Task<void> GitService::compileTypeScriptAfterClone(QString workspacePath, Progress progress) const
{
    // The repository is already in place when this runs, so any error ends here as a message.
    // Letting it out would make a finished clone or pull look failed.
    try {
        co_await compileSteps(workspacePath, progress);
    } catch (...) {
        report(progress, QStringLiteral("⚠️ Error en compilación automática: ") + currentErrorText());
        report(progress, QStringLiteral("💡 Puedes compilar manualmente más tarde"));
    }
}

QCoro::Task<void> GitService::compileSteps(QString workspacePath, Progress progress) const
{
    // WorkspaceLayout wants the application folder, which is the parent of the workspace:
    // /opt/app/ws gives /opt/app. The path passed in must therefore be the layout's own workspace
    // path.
    const WorkspaceLayout layout(QFileInfo(workspacePath).path(), m_layout.flavor());
    const QString scriptsDir = layout.scriptsDir();
    if (!QFileInfo(scriptsDir).isDir()) {
        report(progress, QStringLiteral("⚠️ Carpeta ScriptCompra no encontrada, saltando compilación"));
        co_return;
    }
    // A link in place of ScriptCompra or Node would make the deletion below and the compiler work
    // wherever it points: nothing is deleted or compiled then.
    const QStringList linked = WorkspaceEntry::linkProblems(layout.workspacePath(), {scriptsDir, layout.nodeDir()});
    if (!linked.isEmpty()) {
        for (const QString &problem : linked)
            report(progress, QStringLiteral("⚠️ ") + problem + QStringLiteral(", saltando compilación"));
        co_return;
    }

    int deleted = 0;
    // Lists the files directly in the folder, not those in sub-folders. The filter on the name
    // below is case-sensitive: pago.js is deleted, pago.ts and pago.JS stay.
    const auto files = QDir(scriptsDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        // A link named like a compiled script goes itself; what it points to stays.
        if (!file.filePath().endsWith(QLatin1String(".js"), Qt::CaseSensitive))
            continue;
        QFile compiled(file.filePath());
        // The first file that cannot be deleted ends the compilation;
        // compileTypeScriptAfterClone() reports the reason. Files deleted before it are not
        // brought back.
        if (!compiled.remove())
            throw PlatformError(QStringLiteral("No se pudo eliminar '%1': %2").arg(file.filePath(), compiled.errorString()));
        ++deleted;
    }
    if (deleted > 0)
        report(progress, QStringLiteral("🗑️ Eliminados %1 archivos .js antiguos").arg(deleted));

    const QString launcher = layout.compilerLauncherPath();
    // Both the Node executable and the compiler's launcher must be regular files; if either is
    // missing the step ends quietly, without an error.
    if (!QFileInfo(layout.nodeExecutablePath()).isFile() || !QFileInfo(launcher).isFile()) {
        report(progress, QStringLiteral("⚠️ Node.js no encontrado, saltando compilación"));
        co_return;
    }
    QMap<QString, QString> environment;
    // The child's PATH is put together from the workspace's Node folder and this process's own
    // PATH, so the launcher does not depend on a Node installed on the machine.
    environment.insert(QStringLiteral("PATH"), CommandLines::pathWithNode(layout.flavor(), layout.nodeDir(),
                                                                          qEnvironmentVariable("PATH")));
    const ProcessResult result =
        co_await ProcessRunner::runLine(CommandLines::compileLine(launcher), scriptsDir, environment, false,
                                        std::nullopt, OutputEncoding::utf8);
    if (result.exitCode == 0) {
        report(progress, QStringLiteral("✓ TypeScript compilado exitosamente"));
        co_return;
    }
    // The compiler writes its findings to standard output; the user sees them as they are.
    report(progress, QStringLiteral("⚠️ La compilación de TypeScript terminó con código %1").arg(result.exitCode));
    // The line break between the streams keeps the last line of one from running into the first of
    // the other. Blank lines are dropped and each line is trimmed, which also removes a carriage
    // return at its end.
    const QString findings = (result.standardOutput + u'\n' + result.standardError).trimmed();
    for (const QString &line : findings.split(u'\n', Qt::SkipEmptyParts))
        report(progress, QStringLiteral("   ") + line.trimmed());
}

// ---- pull ---------------------------------------------------------------------------------

QCoro::Task<void> GitService::pullRepository(Progress progress) const
{
    // As with the clone, the refusal comes before the try and so without the error lines and the
    // advice to clone again.
    requireNoRunningScripts(WorkspaceChange::pull);
    try {
        co_await pullSteps(progress);
    } catch (...) {
        report(progress, QStringLiteral("❌ Error al actualizar: ") + currentErrorText());
        report(progress, QStringLiteral("💡 Si persiste, intenta clonar de nuevo el repositorio"));
        throw;
    }
}

QCoro::Task<void> GitService::pullSteps(Progress progress) const
{
    const QString workspacePath = getWorkspacePath();
    // Asks for the folder alone, to give a plain sentence when there has been no clone yet.
    if (!QFileInfo(workspacePath).isDir())
        throw AppError(QStringLiteral("El repositorio no ha sido clonado aún"));

    report(progress, QStringLiteral("Verificando estado del repositorio..."));
    const ProcessResult status = co_await ProcessRunner::run(workspaceRequest(CommandLines::gitStatusPorcelain()));
    // The porcelain status prints a line for each change and nothing for a clean tree, so any text
    // means local changes. The answer is kept because the same flag is needed again after the
    // pull.
    const bool hasLocalChanges = !status.standardOutput.trimmed().isEmpty();
    if (hasLocalChanges) {
        report(progress, QStringLiteral("⚠️ Hay cambios locales, guardando en stash..."));
        co_await ProcessRunner::run(workspaceRequest(CommandLines::gitStash()));
    }

    report(progress, QStringLiteral("Actualizando repositorio..."));
    // Unlike the clone, a pull does not insist on stored credentials; missing ones go to git as
    // empty texts, and it is git that accepts or refuses them.
    const GitCredentials credentials = co_await getCredentials();
    ProcessRequest pull = workspaceRequest(CommandLines::gitPull());
    pull.timeLimit = m_pullTimeLimit;
    ProcessResult result;
    try {
        result = co_await runWithCredentials(std::move(pull), credentials);
    } catch (const ProcessTimeoutError &) {
        throw AppError(QStringLiteral("Tiempo de espera agotado al actualizar"));
    }
    if (result.exitCode != 0)
        throw AppError(gitErrorText(result));

    if (hasLocalChanges) {
        report(progress, QStringLiteral("Restaurando cambios locales..."));
        co_await ProcessRunner::run(workspaceRequest(CommandLines::gitStashPop()));
    }
    report(progress, QStringLiteral("✓ Repositorio actualizado exitosamente"));
    report(progress, QString());
    report(progress, QStringLiteral("🔧 Compilando scripts TypeScript..."));
    // The pull may have brought new TypeScript sources, so the compiled files are renewed just as
    // after a clone.
    co_await compileTypeScriptAfterClone(workspacePath, progress);
}

// ---- current branch and branch switch -----------------------------------------------------

QCoro::Task<std::optional<QString>> GitService::getCurrentBranch() const
{
    // No value means that the question failed. A text, even an empty one, is what git printed.
    std::optional<QString> branch;
    try {
        ProcessRequest request = workspaceRequest(CommandLines::gitShowCurrentBranch());
        // Makes a failing exit code an exception, so that a git that cannot start and a git that
        // reports an error end in the same handler.
        request.throwOnError = true;
        const ProcessResult result = co_await ProcessRunner::run(std::move(request));
        branch = result.standardOutput.trimmed();
    } catch (...) {
        Diagnostics::line(QStringLiteral("Error obteniendo rama actual: ") + currentErrorText());
    }
    co_return branch;
}

QCoro::Task<GitService::Revision> GitService::getCurrentRevision() const
{
    Revision revision;
    if (!QFileInfo::exists(m_layout.gitPath())) // not a clone: git would answer for a folder above it
        co_return revision;
    try {
        const ProcessResult branch = co_await ProcessRunner::run(workspaceRequest(CommandLines::gitShowCurrentBranch()));
        // Each half is filled on its own: a repository without commits can still give its branch
        // while the commit stays unset. An exception in the second command likewise leaves the
        // branch found by the first.
        if (branch.exitCode == 0)
            revision.branch = branch.standardOutput.trimmed();
        const ProcessResult commit = co_await ProcessRunner::run(workspaceRequest(CommandLines::gitShortCommit()));
        if (commit.exitCode == 0)
            revision.commit = commit.standardOutput.trimmed();
    } catch (...) {
        // git missing: the record goes without its revision
    }
    co_return revision;
}

QCoro::Task<void> GitService::checkoutBranch(QString branch, Progress progress) const
{
    // Files of the workspace change during a switch, so it is refused while scripts run, again
    // before the try and its error messages.
    requireNoRunningScripts(WorkspaceChange::branchSwitch);
    try {
        co_await checkoutSteps(branch, progress);
    } catch (...) {
        report(progress, QString());
        report(progress, QStringLiteral("❌ Error al cambiar de rama: ") + currentErrorText());
        report(progress, QString());
        report(progress, QStringLiteral("💡 Sugerencia: Si el problema persiste, usa el botón \"Re-clonar\""));
        report(progress, QStringLiteral("   para clonar el repositorio nuevamente con la rama correcta."));
        throw;
    }
}

QCoro::Task<void> GitService::checkoutSteps(QString branch, Progress progress) const
{
    // Comes first because the name goes into a git command further down, where one that begins
    // with "-" would be read as an option.
    co_await requireValidBranchName(branch);
    report(progress, QStringLiteral("Cambiando a rama: ") + branch);
    report(progress, QString());
    report(progress, QStringLiteral("🔄 Descargando rama desde el servidor..."));
    // Sets which branches a fetch brings, so it has to run before the fetch that reads the
    // setting.
    co_await ProcessRunner::run(workspaceRequest(CommandLines::gitConfigFetchAllBranches()));
    const GitCredentials credentials = co_await getCredentials();
    const ProcessResult fetch = co_await runWithCredentials(workspaceRequest(CommandLines::gitFetchAll()), credentials);
    // A failed fetch is reported and the switch still tried: a branch that the local repository
    // already knows can be checked out without the server. The checkout below has the final say.
    if (fetch.exitCode != 0)
        report(progress, QStringLiteral("⚠️  Error descargando ramas: ") + gitErrorText(fetch));

    report(progress, QStringLiteral("📝 Cambiando de rama..."));
    const CommandLine checkout = CommandLines::gitCheckoutTracking(branch);
    // The command is joined with spaces for reading; no quotes are added, so the text shown is not
    // meant to be run as it stands.
    report(progress, QStringLiteral("Ejecutando: ") + (QStringList{checkout.program} + checkout.arguments).join(u' '));
    const ProcessResult result = co_await ProcessRunner::run(workspaceRequest(checkout));
    // Raising here skips saveBranch(), so the remembered branch remains the one from before the
    // attempt.
    if (result.exitCode != 0) {
        report(progress, QStringLiteral("❌ Error en checkout: ") + gitErrorText(result));
        throw AppError(QStringLiteral("No se pudo cambiar a la rama ") + branch
                       + QStringLiteral(". Verifica que la rama existe en el repositorio remoto."));
    }
    // Saved once git has switched, so that getBranch() does not name a branch the workspace failed
    // to reach.
    saveBranch(branch);
    report(progress, QString());
    report(progress, QStringLiteral("✓ Cambio de rama exitoso"));
    report(progress, QStringLiteral("✓ Ahora estás en la rama: ") + branch);
}
