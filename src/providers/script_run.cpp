#include "providers/script_run.h"

#include "models/console_log.h"
#include "platform/async_task.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/folder_creation_watcher.h"
#include "platform/script_process.h"
#include "providers/run_recorder.h"
#include "services/config_service.h"
#include "services/failure_cause_rules.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

using SteadyClock = std::chrono::steady_clock;

const QString ruleLine = QString(51, QChar(0x2550));
const QString bulletPrefix = QStringLiteral("   • ");

bool isScreenshotName(const QString &path)
{
    return path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".jpg"))
        || path.endsWith(QLatin1String(".jpeg"));
}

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

} // namespace

ScriptRun::ScriptRun(Services services, Request request, QObject *parent)
    : QObject(parent), m_services(services), m_request(std::move(request))
{
    if (!m_request.log)
        m_request.log = std::make_shared<ConsoleLog>();
    m_inactivityCheck.setInterval(m_services.scripts.runLimits().inactivityCheckPeriod);
    connect(&m_inactivityCheck, &QTimer::timeout, this, &ScriptRun::checkInactivity);
}

ScriptRun::~ScriptRun()
{
    // The program lets go of a run that has not ended: none of its processes may outlive it
    // unseen. Their ends are heard by nobody.
    if (m_compiler)
        m_compiler->endNow();
    if (m_script)
        m_script->endNow();
}

qint64 ScriptRun::scriptProcessId() const
{
    return m_script && !m_script->hasEnded() ? m_script->processId() : 0;
}

ExecutionStatus ScriptRun::finalStatus(const RunOutcome &outcome)
{
    switch (outcome.kind) {
    case RunOutcome::Kind::succeeded:
        return ExecutionStatus::completed;
    case RunOutcome::Kind::stopped:
        return ExecutionStatus::cancelled;
    case RunOutcome::Kind::failed:
    case RunOutcome::Kind::timedOut:
    case RunOutcome::Kind::couldNotStart:
        break;
    }
    return ExecutionStatus::failed;
}

// ---- console ----------------------------------------------------------------------------------

void ScriptRun::write(const QString &line)
{
    writeLines({line});
}

void ScriptRun::writeLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    ConsoleLog &log = *m_request.log;
    const qsizetype first = log.size();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &line : lines)
        log.append(line, now);
    if (m_recorder)
        m_recorder->addLines(log, first, lines.size());
    Q_EMIT linesAppended(first, lines.size());
}

void ScriptRun::writeFatal(const QString &errorText)
{
    write(QString());
    write(QStringLiteral("❌ Error fatal: ") + errorText);
}

void ScriptRun::writeScriptLines(const QStringList &lines)
{
    m_hasOutput = true;
    m_lastOutputAt = SteadyClock::now();
    writeLines(lines);
}

// ---- steps ------------------------------------------------------------------------------------

void ScriptRun::start()
{
    if (m_step != Step::notStarted)
        return;
    m_startedAt = QDateTime::currentDateTime();
    // The recorder's warnings go into the run's console after the lines being handed over now.
    const auto warn = [this](const QString &line) {
        QMetaObject::invokeMethod(this, [this, line] { write(line); }, Qt::QueuedConnection);
    };
    m_recorder = std::make_unique<RunRecorder>(m_request.executionId, m_request.script.name, m_request.evidencePath,
                                               m_request.config, m_startedAt, m_request.profileName, warn);
    m_recorder->setAttempt(m_request.attempt.number, m_request.attempt.firstExecutionId);
    // The branch, the commit and the token come without holding up the run (a locked keyring may
    // keep the token back); the recorder writes its record again once they are known.
    AsyncTask::start(RunRecorder::readContext(m_services.git), this, [this](RunRecorder::Context context) {
        m_recorder->setContext(std::move(context));
        announceWhenRecorded();
    });

    try {
        m_configPath = m_services.configs.writeTemporaryConfig(m_request.config, m_request.executionId);
    } catch (const std::exception &error) {
        endLater(RunOutcome::couldNotStart(errorText(error)));
        return;
    }
    if (!validate()) {
        endLater(RunOutcome::couldNotStart(
            errorText(AppError(QStringLiteral("Workspace no está listo para ejecutar scripts")))));
        return;
    }
    // An existing compiled script is used as it is, even when its source is newer. A link in its
    // place is neither run nor compiled over.
    if (const std::optional<QString> problem = m_services.scripts.compiledScriptProblem(m_request.script.name)) {
        const QString text = errorText(AppError(*problem));
        writeFatal(text);
        endLater(RunOutcome::couldNotStart(text));
        return;
    }
    if (QFileInfo(m_services.scripts.getScriptPath(m_request.script.name)).isFile()) {
        startScript();
        return;
    }
    write(QStringLiteral("⚠️ Script .js no encontrado, compilando TypeScript..."));
    write(QString());
    startCompiler();
}

bool ScriptRun::validate()
{
    write(QStringLiteral("🔍 Validando entorno de ejecución..."));
    const WorkspaceValidation validation = m_services.scripts.validateWorkspaceNow();
    if (!validation.isReady) {
        write(QStringLiteral("❌ Validación fallida:"));
        for (const QString &error : validation.errors)
            write(bulletPrefix + error);
        writeFatal(errorText(AppError(QStringLiteral("Workspace no está listo para ejecutar scripts"))));
        return false;
    }
    if (!validation.warnings.isEmpty()) {
        write(QStringLiteral("⚠️ Advertencias:"));
        for (const QString &warning : validation.warnings)
            write(bulletPrefix + warning);
    }
    write(QStringLiteral("✓ Validación completada"));
    write(QString());
    return true;
}

void ScriptRun::startCompiler()
{
    m_step = Step::compiling;
    writeLines(ScriptExecutorService::compilerStartLines());
    ScriptProcess::Settings settings = m_services.scripts.compilerProcess();
    settings.onStandardOutputLines = [this](const QStringList &lines) { m_compilerOutput.append(lines); };
    settings.onStandardErrorLines = [this](const QStringList &lines) { m_compilerErrors.append(lines); };
    m_compiler = new ScriptProcess(std::move(settings), this);
    connect(m_compiler, &ScriptProcess::done, this, &ScriptRun::onCompilerDone);
    m_compiler->start();
}

void ScriptRun::onCompilerDone(const ProcessEnding &ending)
{
    m_compiler->deleteLater();
    m_compiler = nullptr;
    if (m_stopAccepted) {
        // A compiler that was ended may have left the chosen script half written.
        removeCompiledScriptLeftBehind();
        end(RunOutcome::stopped());
        return;
    }
    const ScriptExecutorService::CompilerReport report =
        m_services.scripts.compilerReport(ending, m_compilerOutput, m_compilerErrors);
    writeLines(report.lines);
    if (report.failure) {
        removeCompiledScriptLeftBehind();
        writeFatal(*report.failure);
        end(RunOutcome::couldNotStart(*report.failure));
        return;
    }
    write(QString());
    if (!QFileInfo(m_services.scripts.getScriptPath(m_request.script.name)).isFile()) {
        const QString text =
            errorText(AppError(QStringLiteral("No se pudo compilar el script. Verifica que el archivo .ts exists.")));
        writeFatal(text);
        end(RunOutcome::couldNotStart(text));
        return;
    }
    startScript();
}

void ScriptRun::removeCompiledScriptLeftBehind()
{
    const QString scriptPath = m_services.scripts.getScriptPath(m_request.script.name);
    if (QFileInfo(scriptPath).isFile() && !QFile::remove(scriptPath))
        Diagnostics::line(QStringLiteral("No se pudo eliminar el script compilado a medias: ") + scriptPath);
}

void ScriptRun::startScript()
{
    m_step = Step::running;
    const QString &evidencePath = m_request.evidencePath;
    try {
        if (!QFileInfo(evidencePath).isDir()) {
            makeFolder(evidencePath);
            write(QStringLiteral("📁 Carpeta de evidencias creada: ") + evidencePath);
        }
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        writeFatal(text);
        end(RunOutcome::couldNotStart(text));
        return;
    }

    write(ruleLine);
    write(QStringLiteral("Ejecutando: ") + m_request.script.displayName);
    write(QStringLiteral("ID de ejecución: ") + m_request.executionId);
    if (!m_request.profileName.isEmpty())
        write(QStringLiteral("Perfil: ") + m_request.profileName);
    write(QStringLiteral("Evidencias: ") + evidencePath);
    write(ruleLine);
    write(QString());

    const QString debugRule = QStringLiteral("🔍 ") + ruleLine;
    write(QString());
    write(debugRule);
    write(QStringLiteral("🔍 DEBUG - Variables de entorno configuradas:"));
    write(debugRule);
    write(QStringLiteral("🔍 EVIDENCE_PATH = \"%1\"").arg(evidencePath));
    write(QStringLiteral("🔍 CONFIG_PATH = \"%1\"").arg(m_configPath));
    write(debugRule);
    write(QString());

    // The watch starts before the script does, so that no screenshot it takes early is missed;
    // what the folder already holds from earlier runs is not counted.
    m_evidenceWatch = new FolderCreationWatcher(
        evidencePath,
        [this](const QString &entryPath) {
            if (!isScreenshotName(entryPath))
                return;
            ++m_screenshotCount;
            Q_EMIT screenshotTaken(entryPath);
        },
        this);
    if (!m_evidenceWatch->isWatching())
        Diagnostics::line(QStringLiteral("No se pudo vigilar la carpeta de evidencias: ") + evidencePath);

    ScriptProcess::Settings settings =
        m_services.scripts.scriptProcess(m_request.script.name, evidencePath, m_configPath);
    // Lines are read from the first byte on; what is left in the streams when the process ends
    // is handed over before the end block is written.
    settings.onStandardOutputLines = [this](const QStringList &lines) { writeScriptLines(lines); };
    settings.onStandardErrorLines = [this](QStringList lines) {
        for (QString &line : lines)
            line.prepend(QStringLiteral("ERROR: "));
        writeScriptLines(lines);
    };
    m_script = new ScriptProcess(std::move(settings), this);
    connect(m_script, &ScriptProcess::done, this, &ScriptRun::onScriptDone);
    m_script->start();
    // Lines may already have come in while the start was being made; they count as output.
    if (!m_hasOutput)
        m_lastOutputAt = SteadyClock::now();
    if (!m_script->hasEnded() && !m_stopAccepted)
        m_inactivityCheck.start();
}

void ScriptRun::checkInactivity()
{
    // A script that has never written a line is never reported as silent.
    if (!m_hasOutput)
        return;
    const auto silence = SteadyClock::now() - m_lastOutputAt;
    if (silence < m_services.scripts.runLimits().inactivityThreshold)
        return;
    m_inactivityCheck.stop(); // one warning per run at most
    const QString warningRule = QStringLiteral("⚠️ ") + ruleLine;
    write(QString());
    write(warningRule);
    write(QStringLiteral("⚠️ INACTIVIDAD DETECTADA"));
    write(QStringLiteral("⚠️ No hay salida desde hace %1 minutos")
              .arg(std::chrono::duration_cast<std::chrono::minutes>(silence).count()));
    write(warningRule);
    write(QString());
    write(QStringLiteral("💡 Usa el botón \"Detener\" para terminar la ejecución"));
}

void ScriptRun::onScriptDone(const ProcessEnding &ending)
{
    m_inactivityCheck.stop();
    m_evidenceWatch->stop();

    switch (ending.kind) {
    case ProcessEnding::Kind::failedToStart:
        if (m_stopAccepted) {
            end(RunOutcome::stopped());
        } else {
            writeFatal(ending.errorText);
            end(RunOutcome::couldNotStart(ending.errorText));
        }
        return;
    case ProcessEnding::Kind::timedOut: {
        const QString timeoutRule = QStringLiteral("⏱️ ") + ruleLine;
        write(QString());
        write(timeoutRule);
        write(QStringLiteral("⏱️ TIMEOUT: La ejecución excedió %1 minutos")
                  .arg(std::chrono::duration_cast<std::chrono::minutes>(m_services.scripts.runLimits().timeLimit)
                           .count()));
        write(timeoutRule);
        end(RunOutcome::timedOut());
        return;
    }
    case ProcessEnding::Kind::finished:
    case ProcessEnding::Kind::crashed:
    case ProcessEnding::Kind::stopped:
        break;
    }

    write(QString());
    write(ruleLine);
    if (ending.exitCode == 0)
        write(QStringLiteral("✓ Ejecución completada exitosamente"));
    else
        write(QStringLiteral("❌ Ejecución terminó con errores (código: %1)").arg(ending.exitCode));
    write(ruleLine);
    if (ending.kind == ProcessEnding::Kind::stopped)
        end(RunOutcome::stopped(ending.exitCode));
    else
        end(ending.exitCode == 0 ? RunOutcome::succeeded() : RunOutcome::failed(ending.exitCode));
}

// ---- stop and end -------------------------------------------------------------------------------

bool ScriptRun::stop()
{
    if (hasEnded() || m_stopAccepted)
        return false;
    m_stopAccepted = true;
    m_inactivityCheck.stop();
    if (m_compiler)
        m_compiler->stop();
    if (m_script)
        m_script->stop();
    return true;
}

void ScriptRun::endLater(RunOutcome outcome)
{
    // finished() never comes from inside start(): the caller connects to the run after starting it.
    QMetaObject::invokeMethod(this, [this, outcome = std::move(outcome)] { end(outcome); }, Qt::QueuedConnection);
}

void ScriptRun::end(RunOutcome outcome)
{
    if (hasEnded())
        return;
    // An accepted stop is the end of the run, whatever its processes did meanwhile.
    if (m_stopAccepted && outcome.kind != RunOutcome::Kind::stopped)
        outcome = RunOutcome::stopped(outcome.exitCode);
    m_step = Step::ended;
    if (outcome.isFailure())
        outcome.failureCause = failureCauseOf(outcome);
    m_outcome = outcome;
    m_inactivityCheck.stop();

    RunRecorder::Ending ending;
    ending.status = finalStatus(outcome);
    ending.errorText = outcome.errorText();
    ending.screenshotCount = m_screenshotCount;
    ending.endedAt = QDateTime::currentDateTime();
    ending.exitCode = outcome.exitCode;
    ending.failureCause = outcome.failureCause;
    m_recorder->finish(ending);

    Q_EMIT finished(outcome);
    announceWhenRecorded();
}

QString ScriptRun::failureCauseOf(const RunOutcome &outcome)
{
    // Read at each failure, so that the team's edits count from the next run on.
    const FailureCauseRules::Loaded rules = FailureCauseRules::load(m_services.git.applicationDir());
    const ConsoleLog &log = *m_request.log;
    QStringList lastLines;
    for (qsizetype i = std::max<qsizetype>(0, log.size() - rules.rules.consoleLines()); i < log.size(); ++i)
        lastLines.append(log.message(i));
    if (!rules.warning.isEmpty())
        write(rules.warning);
    return rules.rules.causeOf(outcome.exitCode, lastLines);
}

void ScriptRun::announceWhenRecorded()
{
    // The record is written once more when the run's context arrives after its end; an owner that
    // lets go of the run earlier loses only that (branch@commit in the record).
    if (hasEnded() && m_recorder->hasContext() && !m_recordedAnnounced) {
        m_recordedAnnounced = true;
        Q_EMIT recorded();
    }
}
