#include "services/script_executor_service.h"

#include "platform/command_lines.h"
#include "platform/diagnostics.h"
#include "platform/folder_creation_watcher.h"
#include "platform/process_exit_code.h"
#include "platform/process_line_reader.h"
#include "platform/process_runner.h"
#include "platform/workspace_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <QCoroSignal>
#include <QCoroTimer>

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
        onOutput(line);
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
    void writeScriptLine(const QString &line)
    {
        hasOutput = true;
        lastOutputAt = SteadyClock::now();
        write(line);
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
    std::shared_ptr<ExecutionProcess> execution; // made just before the start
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

QCoro::Task<void> ScriptExecutorService::executeScriptWithId(ScriptExecutionRequest request)
{
    auto run = std::make_shared<Run>();
    run->console = std::make_shared<Console>();
    run->console->onOutput = request.onOutput;
    run->request = std::move(request);

    try {
        co_await runScript(run);
    } catch (const std::exception &error) {
        abandonRun(*run);
        run->write(QString());
        run->write(QStringLiteral("❌ Error fatal: ") + errorText(error));
        if (run->request.onError)
            run->request.onError(error);
        throw;
    }
}

QCoro::Task<void> ScriptExecutorService::runScript(std::shared_ptr<Run> run)
{
    if (m_activeProcesses.contains(run->executionId()))
        throw AppError(QStringLiteral("Ya existe una ejecución activa con ID: ") + run->executionId());

    co_await validateBeforeRun(*run);
    co_await compileIfMissing(*run);
    prepareEvidenceFolder(*run);
    writeHeader(*run);
    writeEnvironmentBlock(*run);

    prepareProcess(*run);
    co_await startProcess(*run);
    // Lines may already have come in while the start was being confirmed; they count as output.
    if (!run->console->hasOutput)
        run->console->lastOutputAt = SteadyClock::now();
    startInactivityCheck(*run);
    m_activeProcesses.insert(run->executionId(), run->execution);

    // The process may have ended already: QCoro resumes a coroutine from a queued call, so
    // events can pass between the start and this point.
    QProcess *process = run->execution->process();
    if (process->state() != QProcess::NotRunning) {
        const auto finished = co_await qCoro(process, &QProcess::finished, m_timeLimit);
        if (!finished) {
            handleTimeLimit(*run);
            co_return;
        }
    }
    finishRun(*run);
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
    // An existing compiled script is used as it is, even when its source is newer.
    const QString scriptPath = getScriptPath(run.request.scriptName);
    if (isFile(scriptPath))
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

void ScriptExecutorService::prepareProcess(Run &run) const
{
    run.execution = std::make_shared<ExecutionProcess>(m_inactivityCheckPeriod);
    QProcess *process = run.execution->process();

    const CommandLine command = CommandLines::scriptStart(getNodePath(), getScriptPath(run.request.scriptName));
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setWorkingDirectory(m_layout.scriptsDir());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("EVIDENCE_PATH"), run.request.evidencePath);
    environment.insert(QStringLiteral("CONFIG_PATH"), run.request.configPath);
    process->setProcessEnvironment(environment);

    // Lines are read from the first byte on; the reader also hands over what is left in the
    // streams when the process ends, before the end block is written.
    const std::shared_ptr<Console> console = run.console;
    new ProcessLineReader(
        process, [console](const QString &line) { console->writeScriptLine(line); },
        [console](const QString &line) { console->writeScriptLine(QStringLiteral("ERROR: ") + line); });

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
}

QCoro::Task<void> ScriptExecutorService::startProcess(const Run &run) const
{
    QProcess *process = run.execution->process();
    // The script reads end-of-file on its standard input instead of waiting for it.
    process->start(QIODevice::ReadOnly);
    while (process->state() == QProcess::Starting)
        co_await qCoro(process, &QProcess::stateChanged);
    if (process->error() == QProcess::FailedToStart) {
        const CommandLine command{process->program(), process->arguments()};
        throw ProcessStartError(
            QStringLiteral("ProcessException: %1\n  Command: %2").arg(process->errorString(), command.toLine()));
    }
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

void ScriptExecutorService::finishRun(Run &run)
{
    run.execution->dispose();
    unregister(run.executionId(), run.execution.get());
    run.evidenceWatch->stop();

    const int exitCode = ProcessExitCode::reported(*run.execution->process());
    run.write(QString());
    run.write(ruleLine);
    if (exitCode == 0)
        run.write(QStringLiteral("✓ Ejecución completada exitosamente"));
    else
        run.write(QStringLiteral("❌ Ejecución terminó con errores (código: %1)").arg(exitCode));
    run.write(ruleLine);
    if (run.request.onComplete)
        run.request.onComplete();
}

void ScriptExecutorService::handleTimeLimit(Run &run)
{
    run.execution->dispose();
    const QString timeoutRule = QStringLiteral("⏱️ ") + ruleLine;
    run.write(QString());
    run.write(timeoutRule);
    run.write(QStringLiteral("⏱️ TIMEOUT: La ejecución excedió %1 minutos")
                  .arg(std::chrono::duration_cast<std::chrono::minutes>(m_timeLimit).count()));
    run.write(timeoutRule);
    run.execution->process()->kill();
    unregister(run.executionId(), run.execution.get());
    run.evidenceWatch->stop();
    if (run.request.onError)
        run.request.onError(ExecutionTimeoutError(QStringLiteral("Timeout de ejecución")));
}

void ScriptExecutorService::abandonRun(Run &run)
{
    if (run.execution) {
        run.execution->dispose();
        unregister(run.executionId(), run.execution.get());
    }
    if (run.evidenceWatch)
        run.evidenceWatch->stop();
}

void ScriptExecutorService::unregister(const QString &executionId, const ExecutionProcess *execution)
{
    const auto entry = m_activeProcesses.constFind(executionId);
    if (entry != m_activeProcesses.cend() && entry->get() == execution)
        m_activeProcesses.erase(entry);
}

QCoro::Task<bool> ScriptExecutorService::stopExecution(QString executionId)
{
    // The run keeps its own reference, so the process object outlives the pause in any case.
    const std::shared_ptr<ExecutionProcess> execution = m_activeProcesses.value(executionId);
    if (!execution)
        co_return false;

    bool stopped = true;
    try {
        execution->dispose();
        execution->process()->terminate();
        co_await QCoro::sleepFor(m_stopKillPause);
        execution->process()->kill(); // a process already gone makes this do nothing
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error deteniendo ejecución %1: %2").arg(executionId, errorText(error)));
        stopped = false;
    }
    unregister(executionId, execution.get());
    co_return stopped;
}
