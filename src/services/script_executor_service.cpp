#include "services/script_executor_service.h"

#include "platform/command_lines.h"
#include "platform/diagnostics.h"
#include "platform/folder_creation_watcher.h"
#include "platform/process_runner.h"
#include "platform/workspace_entry.h"

#include <QDir>
#include <QFileInfo>

#include <QCoroSignal>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

using SteadyClock = std::chrono::steady_clock;

const QString ruleLine = QString(51, QChar(0x2550));
const QString bulletPrefix = QStringLiteral("   • ");
const QStringList expectedScripts = {QStringLiteral("boletoSencillo.ts"), QStringLiteral("boletoRedondo.ts"),
                                     QStringLiteral("boletoAbierto.ts")};

void writeLine(const ScriptExecutorService::OutputCallback &onOutput, const QString &line)
{
    if (onOutput)
        onOutput({line});
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// The console of one run and when the script last wrote to it. The process's output handlers
// share it, since lines of a killed process may still arrive after the run has been wound up.
struct Console {
    ScriptExecutorService::OutputCallback onOutput;
    bool hasOutput = false;
    SteadyClock::time_point lastOutputAt;

    void write(const QString &line) const { writeLine(onOutput, line); }
    void writeScriptLines(const QStringList &lines)
    {
        hasOutput = true;
        lastOutputAt = SteadyClock::now();
        if (onOutput)
            onOutput(lines);
    }
};

// Makes the folder with its missing parents; the system's reason is the error's text.
void makeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (error) {
        throw PlatformError(QStringLiteral("FileSystemException: No se pudo crear la carpeta '%1': %2")
                                .arg(path, QString::fromLocal8Bit(error.message())));
    }
}

bool isScreenshotName(const QString &path)
{
    return path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".jpg"))
        || path.endsWith(QLatin1String(".jpeg"));
}

} // namespace

// The values of one call of executeScriptWithId, from validation to its end.
struct ScriptExecutorService::Run {
    ScriptExecutionRequest request;
    std::shared_ptr<Console> console;
    std::shared_ptr<ExecutionProcess> execution; // registered at the first step
    std::unique_ptr<FolderCreationWatcher> evidenceWatch;

    void write(const QString &line) const { console->write(line); }
    QString executionId() const { return request.executionId; }
};

ScriptExecutorService::ScriptExecutorService(QString applicationDir, std::chrono::milliseconds inactivityCheckPeriod,
                                             std::chrono::milliseconds inactivityThreshold,
                                             std::chrono::milliseconds timeLimit,
                                             std::chrono::milliseconds stopKillPause)
    : m_layout(std::move(applicationDir)),
      m_inactivityCheckPeriod(inactivityCheckPeriod),
      m_inactivityThreshold(inactivityThreshold),
      m_timeLimit(timeLimit),
      m_stopKillPause(stopKillPause)
{
}

QString ScriptExecutorService::getNodePath() const
{
    return m_layout.nodeExecutablePath();
}

QString ScriptExecutorService::getScriptPath(const QString &scriptName) const
{
    return m_layout.scriptCompiledPath(scriptName);
}

// ---- Catalogue and validation -------------------------------------------------------------------

QCoro::Task<QList<AvailableScript>> ScriptExecutorService::getAvailableScripts() const
{
    QList<AvailableScript> scripts;
    const QString folder = m_layout.scriptsDir();
    if (!WorkspaceEntry::isRealFolder(m_layout.workspacePath(), folder))
        co_return scripts;
    try {
        if (!QFileInfo(folder).isReadable())
            throw PlatformError(QStringLiteral("FileSystemException: No se puede leer la carpeta '%1'").arg(folder));
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString fileName = entry.fileName();
            if (!entry.filePath().endsWith(QLatin1String(".ts"))
                || !fileName.toLower().startsWith(QLatin1String("boleto")))
                continue;
            const QString name = fileName.chopped(3); // only the extension: boletoA.tsB.ts is boletoA.tsB
            // A source or compiled script that is a link would run whatever it points to.
            if (entry.isSymLink() || WorkspaceEntry::kindOf(getScriptPath(name)) == WorkspaceEntry::Kind::link)
                continue;
            scripts.append({name, fileName, formatScriptName(name)});
        }
        std::stable_sort(scripts.begin(), scripts.end(), [](const AvailableScript &a, const AvailableScript &b) {
            return a.displayName < b.displayName; // UTF-16 code units: no locale collation
        });
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error obteniendo scripts disponibles: ") + errorText(error));
        scripts.clear();
    }
    co_return scripts;
}

QString ScriptExecutorService::formatScriptName(const QString &scriptName)
{
    const QString rest = scriptName.toLower().startsWith(QLatin1String("boleto")) ? scriptName.mid(6) : scriptName;
    QString words;
    words.reserve(rest.size() * 2);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar character = rest.at(i);
        if (i == 0) {
            words += QString(character).toUpper();
            continue;
        }
        const bool isUpperCaseLetter = character.toLower() != character && character.toUpper() == character;
        if (isUpperCaseLetter)
            words += u' ';
        words += character;
    }
    return QStringLiteral("Boleto ") + words;
}

QCoro::Task<WorkspaceValidation> ScriptExecutorService::validateWorkspace() const
{
    WorkspaceValidation result;
    try {
        if (!isFolder(m_layout.workspacePath())) {
            result.errors.append(QStringLiteral("Workspace no existe. Clona el repositorio primero."));
            co_return result;
        }
        const QStringList fixedPlaces{m_layout.nodeDir(), m_layout.scriptsDir(), m_layout.tempConfigsDir(),
                                      m_layout.evidenceRootPath(), m_layout.configPath()};
        result.errors.append(WorkspaceEntry::linkProblems(m_layout.workspacePath(), fixedPlaces));
        if (!isFile(getNodePath()))
            result.errors.append(QStringLiteral("Node.js no encontrado en: ") + getNodePath());

        const QString scriptsFolder = m_layout.scriptsDir();
        if (!isFolder(scriptsFolder)) {
            result.errors.append(QStringLiteral("Carpeta ScriptCompra no encontrada"));
        } else {
            for (const QString &script : expectedScripts) {
                if (!isFile(m_layout.join(scriptsFolder, script)))
                    result.warnings.append(QStringLiteral("Script %1 no encontrado").arg(script));
            }
            if (!isFile(m_layout.join(scriptsFolder, QStringLiteral("package.json"))))
                result.warnings.append(QStringLiteral("package.json no encontrado en ScriptCompra"));
        }

        if (!isFile(m_layout.configPath()))
            result.warnings.append(QStringLiteral("config.json no encontrado (se creará automáticamente)"));
        result.isReady = result.errors.isEmpty();
    } catch (const std::exception &error) {
        result.errors.append(QStringLiteral("Error al validar workspace: ") + errorText(error));
        result.isReady = false;
    }
    co_return result;
}

// ---- Compiler --------------------------------------------------------------------------------------

QCoro::Task<void> ScriptExecutorService::compileTypeScript(OutputCallback onOutput)
{
    writeLine(onOutput, QStringLiteral("Compilando archivos TypeScript..."));
    writeLine(onOutput, QString());

    const QString commandLine = CommandLines::compileLine(m_layout.compilerLauncherPath());
    const QString workingDirectory = m_layout.scriptsDir();
    QMap<QString, QString> environment;
    environment.insert(QStringLiteral("PATH"), CommandLines::pathWithNode(m_layout.flavor(), m_layout.nodeDir(),
                                                                          qEnvironmentVariable("PATH")));

    ProcessResult result;
    QString failure;
    try {
        result = co_await ProcessRunner::runLine(commandLine, workingDirectory, environment);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure.isEmpty() && result.exitCode != 0) {
        failure = QStringLiteral("ProcessException: el compilador terminó con código %1\n  Command: %2")
                      .arg(result.exitCode)
                      .arg(commandLine);
    }
    if (!failure.isEmpty()) {
        failure += QStringLiteral("\n  Working directory: ") + workingDirectory;
        writeLine(onOutput, QStringLiteral("❌ Error en compilación: ") + failure);
        throw CompilationError(failure);
    }

    if (!result.standardOutput.isEmpty())
        writeLine(onOutput, result.standardOutput);
    if (!result.standardError.isEmpty())
        writeLine(onOutput, QStringLiteral("ERROR: ") + result.standardError);
    writeLine(onOutput, QString());
    writeLine(onOutput, QStringLiteral("✓ Compilación completada"));
}

// ---- Runner --------------------------------------------------------------------------------------

ScriptExecutorService::~ScriptExecutorService()
{
    // The program lets go of its runs: no script may outlive it unseen.
    for (const std::shared_ptr<ExecutionProcess> &execution : std::as_const(m_activeProcesses))
        execution->endNow();
}

QCoro::Task<RunOutcome> ScriptExecutorService::executeScriptWithId(ScriptExecutionRequest request)
{
    auto run = std::make_shared<Run>();
    run->console = std::make_shared<Console>();
    run->console->onOutput = request.onOutput;
    run->request = std::move(request);
    const QString executionId = run->executionId();

    const auto writeFatal = [run](const QString &text) {
        run->write(QString());
        run->write(QStringLiteral("❌ Error fatal: ") + text);
    };
    // The run already going on under this id is not touched.
    if (m_activeProcesses.contains(executionId)) {
        const QString text =
            errorText(AppError(QStringLiteral("Ya existe una ejecución activa con ID: ") + executionId));
        writeFatal(text);
        co_return RunOutcome::couldNotStart(text);
    }
    // Registered from the first step, so that a stop is accepted while it validates or compiles.
    run->execution = std::make_shared<ExecutionProcess>(m_inactivityCheckPeriod);
    m_activeProcesses.insert(executionId, run->execution);

    RunOutcome outcome;
    try {
        outcome = co_await runScript(run);
    } catch (const std::exception &error) {
        if (run->execution->isStopRequested()) {
            outcome = RunOutcome::stopped();
        } else {
            const QString text = errorText(error);
            writeFatal(text);
            outcome = RunOutcome::couldNotStart(text);
        }
    }
    run->execution->dispose();
    if (run->evidenceWatch)
        run->evidenceWatch->stop();
    unregister(executionId, run->execution.get());
    co_return outcome;
}

QCoro::Task<RunOutcome> ScriptExecutorService::runScript(std::shared_ptr<Run> run)
{
    const ExecutionProcess &execution = *run->execution;
    co_await validateBeforeRun(*run);
    if (execution.isStopRequested())
        co_return RunOutcome::stopped();
    co_await compileIfMissing(*run);
    if (execution.isStopRequested())
        co_return RunOutcome::stopped();
    prepareEvidenceFolder(*run);
    writeHeader(*run);
    writeEnvironmentBlock(*run);

    ScriptProcess *process = startScript(*run);
    // Lines may already have come in while the start was being made; they count as output.
    if (!run->console->hasOutput)
        run->console->lastOutputAt = SteadyClock::now();
    startInactivityCheck(*run);
    // The process may have ended already: QCoro resumes a coroutine from a queued call, so
    // events can pass between the start and this point.
    if (!process->hasEnded())
        co_await qCoro(process, &ScriptProcess::done);
    co_return finishRun(*run, *process->ending());
}

QCoro::Task<void> ScriptExecutorService::validateBeforeRun(const Run &run) const
{
    run.write(QStringLiteral("🔍 Validando entorno de ejecución..."));
    const WorkspaceValidation validation = co_await validateWorkspace();
    if (!validation.isReady) {
        run.write(QStringLiteral("❌ Validación fallida:"));
        for (const QString &error : validation.errors)
            run.write(bulletPrefix + error);
        throw AppError(QStringLiteral("Workspace no está listo para ejecutar scripts"));
    }
    if (!validation.warnings.isEmpty()) {
        run.write(QStringLiteral("⚠️ Advertencias:"));
        for (const QString &warning : validation.warnings)
            run.write(bulletPrefix + warning);
    }
    run.write(QStringLiteral("✓ Validación completada"));
    run.write(QString());
}

QCoro::Task<void> ScriptExecutorService::compileIfMissing(const Run &run)
{
    // An existing compiled script is used as it is, even when its source is newer. A link in its
    // place is neither run nor compiled over (the compiler would write where it points).
    const QString scriptPath = getScriptPath(run.request.scriptName);
    const WorkspaceEntry::Inspection compiled = WorkspaceEntry::inspect(m_layout.workspacePath(), scriptPath);
    if (compiled.kind != WorkspaceEntry::Kind::missing && compiled.kind != WorkspaceEntry::Kind::file)
        throw AppError(WorkspaceEntry::problemText(compiled));
    if (compiled.kind == WorkspaceEntry::Kind::file)
        co_return;
    run.write(QStringLiteral("⚠️ Script .js no encontrado, compilando TypeScript..."));
    run.write(QString());
    const OutputCallback onOutput = run.console->onOutput;
    co_await compileTypeScript(onOutput);
    run.write(QString());
    if (!isFile(scriptPath))
        throw AppError(QStringLiteral("No se pudo compilar el script. Verifica que el archivo .ts exists."));
}

void ScriptExecutorService::prepareEvidenceFolder(const Run &run) const
{
    const QString &evidencePath = run.request.evidencePath;
    if (isFolder(evidencePath))
        return;
    makeFolder(evidencePath);
    run.write(QStringLiteral("📁 Carpeta de evidencias creada: ") + evidencePath);
}

void ScriptExecutorService::writeHeader(const Run &run) const
{
    run.write(ruleLine);
    run.write(QStringLiteral("Ejecutando: ") + run.request.displayName);
    run.write(QStringLiteral("ID de ejecución: ") + run.request.executionId);
    run.write(QStringLiteral("Evidencias: ") + run.request.evidencePath);
    run.write(ruleLine);
    run.write(QString());
}

void ScriptExecutorService::writeEnvironmentBlock(const Run &run) const
{
    const QString debugRule = QStringLiteral("🔍 ") + ruleLine;
    run.write(QString());
    run.write(debugRule);
    run.write(QStringLiteral("🔍 DEBUG - Variables de entorno configuradas:"));
    run.write(debugRule);
    run.write(QStringLiteral("🔍 EVIDENCE_PATH = \"%1\"").arg(run.request.evidencePath));
    run.write(QStringLiteral("🔍 CONFIG_PATH = \"%1\"").arg(run.request.configPath));
    run.write(debugRule);
    run.write(QString());
}

ScriptProcess *ScriptExecutorService::startScript(Run &run) const
{
    ScriptProcess::Settings settings;
    settings.command = CommandLines::scriptStart(getNodePath(), getScriptPath(run.request.scriptName));
    settings.workingDirectory = m_layout.scriptsDir();
    settings.environment.insert(QStringLiteral("EVIDENCE_PATH"), run.request.evidencePath);
    settings.environment.insert(QStringLiteral("CONFIG_PATH"), run.request.configPath);
    settings.timeLimit = m_timeLimit;
    settings.stopPause = m_stopKillPause;
    // Lines are read from the first byte on; what is left in the streams when the process ends
    // is handed over before the end block is written.
    const std::shared_ptr<Console> console = run.console;
    settings.onStandardOutputLines = [console](const QStringList &lines) { console->writeScriptLines(lines); };
    settings.onStandardErrorLines = [console](QStringList lines) {
        for (QString &line : lines)
            line.prepend(QStringLiteral("ERROR: "));
        console->writeScriptLines(lines);
    };

    // The watch starts before the script does, so that no screenshot it takes early is missed;
    // what the folder already holds from earlier runs is not counted.
    const auto onScreenshot = run.request.onScreenshot;
    run.evidenceWatch = std::make_unique<FolderCreationWatcher>(
        run.request.evidencePath, [onScreenshot](const QString &entryPath) {
            if (onScreenshot && isScreenshotName(entryPath))
                onScreenshot(entryPath);
        });
    if (!run.evidenceWatch->isWatching())
        Diagnostics::line(QStringLiteral("No se pudo vigilar la carpeta de evidencias: ") + run.request.evidencePath);

    auto *process = new ScriptProcess(std::move(settings));
    run.execution->attach(process);
    process->start();
    return process;
}

void ScriptExecutorService::startInactivityCheck(const Run &run)
{
    QTimer *timer = run.execution->inactivityTimer();
    const ExecutionProcess *owner = run.execution.get();
    const std::shared_ptr<Console> console = run.console;
    const QString executionId = run.executionId();
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, owner, console, executionId] {
        if (m_activeProcesses.value(executionId).get() != owner) {
            timer->stop();
            return;
        }
        // A script that has never written a line is never reported as silent.
        if (!console->hasOutput)
            return;
        const auto silence = SteadyClock::now() - console->lastOutputAt;
        if (silence < m_inactivityThreshold)
            return;
        timer->stop(); // one warning per run at most
        const QString warningRule = QStringLiteral("⚠️ ") + ruleLine;
        console->write(QString());
        console->write(warningRule);
        console->write(QStringLiteral("⚠️ INACTIVIDAD DETECTADA"));
        console->write(QStringLiteral("⚠️ No hay salida desde hace %1 minutos")
                           .arg(std::chrono::duration_cast<std::chrono::minutes>(silence).count()));
        console->write(warningRule);
        console->write(QString());
        console->write(QStringLiteral("💡 Usa el botón \"Detener\" para terminar la ejecución"));
    });
    timer->start();
}

RunOutcome ScriptExecutorService::finishRun(const Run &run, const ProcessEnding &ending) const
{
    run.execution->dispose();
    run.evidenceWatch->stop();
    const bool stopped = run.execution->isStopRequested();

    switch (ending.kind) {
    case ProcessEnding::Kind::failedToStart:
        if (stopped)
            return RunOutcome::stopped();
        throw ProcessStartError(ending.errorText);
    case ProcessEnding::Kind::timedOut: {
        const QString timeoutRule = QStringLiteral("⏱️ ") + ruleLine;
        run.write(QString());
        run.write(timeoutRule);
        run.write(QStringLiteral("⏱️ TIMEOUT: La ejecución excedió %1 minutos")
                      .arg(std::chrono::duration_cast<std::chrono::minutes>(m_timeLimit).count()));
        run.write(timeoutRule);
        return RunOutcome::timedOut();
    }
    case ProcessEnding::Kind::finished:
    case ProcessEnding::Kind::crashed:
    case ProcessEnding::Kind::stopped:
        break;
    }

    run.write(QString());
    run.write(ruleLine);
    if (ending.exitCode == 0)
        run.write(QStringLiteral("✓ Ejecución completada exitosamente"));
    else
        run.write(QStringLiteral("❌ Ejecución terminó con errores (código: %1)").arg(ending.exitCode));
    run.write(ruleLine);
    // A stop that was asked for stays a stop, even when the script ended by itself meanwhile.
    if (stopped || ending.kind == ProcessEnding::Kind::stopped)
        return RunOutcome::stopped(ending.exitCode);
    return ending.exitCode == 0 ? RunOutcome::succeeded() : RunOutcome::failed(ending.exitCode);
}

void ScriptExecutorService::unregister(const QString &executionId, const ExecutionProcess *execution)
{
    const auto entry = m_activeProcesses.constFind(executionId);
    if (entry != m_activeProcesses.cend() && entry->get() == execution)
        m_activeProcesses.erase(entry);
}

bool ScriptExecutorService::stopExecution(const QString &executionId)
{
    const std::shared_ptr<ExecutionProcess> execution = m_activeProcesses.value(executionId);
    if (!execution)
        return false;
    execution->requestStop();
    return true;
}
