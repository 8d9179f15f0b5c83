/*
 * Lists, checks and compiles the TypeScript scripts of a workspace and builds the process settings
 * with which the compiler and a script are started. All paths come from one layout object and all
 * limits from one RunLimits value, both set at construction. Listing and validation put a failure
 * into their result, while compileTypeScript raises it. That method joins the compiler parts: it
 * starts the process that compilerProcess describes, gathers both streams, and lets compilerReport
 * turn the ending and the gathered text into console lines and a possible failure.
 */
#include "services/script_executor_service.h"

#include "platform/command_lines.h"
#include "platform/diagnostics.h"
#include "platform/windows_command_line.h"
#include "platform/workspace_entry.h"

#include <QDir>
#include <QFileInfo>

#include <QCoroSignal>

#include <algorithm>
#include <memory>

namespace {

// A missing one is only a warning in validateWorkspaceNow and does not affect readiness. The
// catalogue does not consult this list: it takes what the folder holds.
const QStringList expectedScripts = {QStringLiteral("boletoSencillo.ts"), QStringLiteral("boletoRedondo.ts"),
                                     QStringLiteral("boletoAbierto.ts")};

// QFileInfo follows links, so a link to a file counts as a file here. Links are looked for
// separately, through WorkspaceEntry.
bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

ScriptExecutorService::ScriptExecutorService(QString applicationDir)
    : ScriptExecutorService(std::move(applicationDir), RunLimits())
{
}

ScriptExecutorService::ScriptExecutorService(QString applicationDir, RunLimits limits)
    : m_layout(std::move(applicationDir)), m_limits(limits)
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

std::optional<QString> ScriptExecutorService::compiledScriptProblem(const QString &scriptName) const
{
    const WorkspaceEntry::Inspection compiled = WorkspaceEntry::inspect(m_layout.workspacePath(), getScriptPath(scriptName));
    // A missing compiled script passes too, since nothing then stands where the compiler will
    // write.
    if (compiled.kind == WorkspaceEntry::Kind::missing || compiled.kind == WorkspaceEntry::Kind::file)
        return std::nullopt;
    return WorkspaceEntry::problemText(compiled);
}

// ---- Catalogue and validation -------------------------------------------------------------------

QCoro::Task<QList<AvailableScript>> ScriptExecutorService::getAvailableScripts() const
{
    QList<AvailableScript> scripts;
    const QString folder = m_layout.scriptsDir();
    // A folder that does not pass this test gives an empty catalogue without a diagnostic line;
    // only what the try block catches writes one.
    if (!WorkspaceEntry::isRealFolder(m_layout.workspacePath(), folder))
        co_return scripts;
    try {
        // QDir lists an unreadable folder as empty, so without this test it would look like a
        // folder that has no scripts.
        if (!QFileInfo(folder).isReadable())
            throw PlatformError(QStringLiteral("FileSystemException: No se puede leer la carpeta '%1'").arg(folder));
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString fileName = entry.fileName();
            // The extension is matched exactly and the prefix in any case: BoletoRojo.ts is taken,
            // boletoRojo.TS is not.
            if (!entry.filePath().endsWith(QLatin1String(".ts"))
                || !fileName.toLower().startsWith(QLatin1String("boleto")))
                continue;
            const QString name = fileName.chopped(3); // only the extension: boletoA.tsB.ts is boletoA.tsB
            // A source or compiled script that is a link would run whatever it points to.
            if (entry.isSymLink() || WorkspaceEntry::kindOf(getScriptPath(name)) == WorkspaceEntry::Kind::link)
                continue;
            scripts.append({name, fileName, formatScriptName(name)});
        }
        // Stable, so that equal display names keep the order of the folder listing: boletoA.ts and
        // boletoa.ts both become "Boleto A".
        std::stable_sort(scripts.begin(), scripts.end(), [](const AvailableScript &a, const AvailableScript &b) {
            return a.displayName < b.displayName; // UTF-16 code units: no locale collation
        });
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error obteniendo scripts disponibles: ") + errorText(error));
        // Scripts appended before the failure are dropped, so a caller gets the whole list or an
        // empty one.
        scripts.clear();
    }
    co_return scripts;
}

// Drops the prefix, raises the first letter and puts a space before each later capital:
// boletoMuyLargo gives "Boleto Muy Largo". A name without the prefix is kept whole: ventaAbierta
// gives "Boleto Venta Abierta".
QString ScriptExecutorService::formatScriptName(const QString &scriptName)
{
    const QString rest = scriptName.toLower().startsWith(QLatin1String("boleto")) ? scriptName.mid(6) : scriptName;
    QString words;
    words.reserve(rest.size() * 2);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar character = rest.at(i);
        if (i == 0) {
            // Raised as a QString because one character may become two, as "ß" becomes "SS"; QChar
            // can return only one.
            words += QString(character).toUpper();
            continue;
        }
        // Both tests are needed. A digit equals its own lower case and so gets no space (boletoA1
        // gives "Boleto A1"), and a title-case letter differs from its upper case.
        const bool isUpperCaseLetter = character.toLower() != character && character.toUpper() == character;
        if (isUpperCaseLetter)
            words += u' ';
        words += character;
    }
    return QStringLiteral("Boleto ") + words;
}

QCoro::Task<WorkspaceValidation> ScriptExecutorService::validateWorkspace() const
{
    co_return validateWorkspaceNow();
}

// Errors block readiness, warnings do not. Apart from the missing workspace, a problem does not
// end the check, so one call reports them together.
WorkspaceValidation ScriptExecutorService::validateWorkspaceNow() const
{
    WorkspaceValidation result;
    try {
        // Without the workspace folder the later checks could only list consequences of this one
        // error.
        if (!isFolder(m_layout.workspacePath())) {
            result.errors.append(QStringLiteral("Workspace no existe. Clona el repositorio primero."));
            return result;
        }
        // Whatever linkProblems reports about these places is an error, whereas a config.json that
        // is merely absent is a warning further down.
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
    return result;
}

// ---- Compiler --------------------------------------------------------------------------------------

QString ScriptExecutorService::compileCommandLine() const
{
    return CommandLines::compileLine(m_layout.compilerLauncherPath());
}

// Unlike scriptProcess, this sets no time limit, so the default of Settings stays in force; only
// the stop pause comes from the run limits.
ScriptProcess::Settings ScriptExecutorService::compilerProcess() const
{
    ScriptProcess::Settings settings;
    // The line is split by Windows rules, the first word being the program.
    QStringList words = WindowsCommandLine::split(compileCommandLine());
    // takeFirst must not be called on an empty list, so an empty command line leaves the program
    // unset.
    if (!words.isEmpty())
        settings.command.program = words.takeFirst();
    settings.command.arguments = words;
    settings.workingDirectory = m_layout.scriptsDir();
    settings.environment.insert(QStringLiteral("PATH"), CommandLines::pathWithNode(m_layout.flavor(), m_layout.nodeDir(),
                                                                                   qEnvironmentVariable("PATH")));
    settings.stopPause = m_limits.stopKillPause;
    return settings;
}

QStringList ScriptExecutorService::compilerStartLines()
{
    return {QStringLiteral("Compilando archivos TypeScript..."), QString()};
}

ScriptExecutorService::CompilerReport ScriptExecutorService::compilerReport(const ProcessEnding &ending,
                                                                            const QStringList &output,
                                                                            const QStringList &errors) const
{
    CompilerReport report;
    QString failure;
    switch (ending.kind) {
    case ProcessEnding::Kind::failedToStart:
        failure = ending.errorText;
        break;
    case ProcessEnding::Kind::finished:
    case ProcessEnding::Kind::crashed:
        // A normal end and a crash are judged alike, by the exit code; code 2 gives "el compilador
        // terminó con código 2" with the command line below it.
        if (ending.exitCode != 0) {
            failure = QStringLiteral("ProcessException: el compilador terminó con código %1\n  Command: %2")
                          .arg(ending.exitCode)
                          .arg(compileCommandLine());
        }
        break;
    case ProcessEnding::Kind::timedOut:
    case ProcessEnding::Kind::stopped:
        failure = QStringLiteral("ProcessException: el compilador fue detenido\n  Command: %1").arg(compileCommandLine());
        break;
    }
    // From here on an empty text means success, so a new failing case in the switch has to set
    // one.
    if (!failure.isEmpty()) {
        failure += QStringLiteral("\n  Working directory: ") + m_layout.scriptsDir();
        report.lines.append(QStringLiteral("❌ Error en compilación: ") + failure);
        report.failure = failure;
        return report;
    }
    // The compiler's output is written whole, one console line for each stream.
    if (!output.isEmpty())
        report.lines.append(output.join(u'\n'));
    if (!errors.isEmpty())
        report.lines.append(QStringLiteral("ERROR: ") + errors.join(u'\n'));
    report.lines.append(QString());
    report.lines.append(QStringLiteral("✓ Compilación completada"));
    return report;
}

QCoro::Task<void> ScriptExecutorService::compileTypeScript(OutputCallback onOutput)
{
    // The callback may be empty. The reference stays valid across the wait because the parameter
    // lives in the coroutine's frame.
    const auto write = [&onOutput](const QStringList &lines) {
        if (onOutput)
            onOutput(lines);
    };
    write(compilerStartLines());
    // Shared with the two callbacks below, so the lists live as long as whichever callback still
    // appends to them.
    auto output = std::make_shared<QStringList>();
    auto errors = std::make_shared<QStringList>();
    ScriptProcess::Settings settings = compilerProcess();
    settings.onStandardOutputLines = [output](const QStringList &lines) { output->append(lines); };
    settings.onStandardErrorLines = [errors](const QStringList &lines) { errors->append(lines); };
    ScriptProcess compiler(std::move(settings));
    compiler.start();
    // A process that has ended by the time start returns gives no further done signal, and waiting
    // for one would hang the coroutine.
    if (!compiler.hasEnded())
        co_await qCoro(&compiler, &ScriptProcess::done);
    const CompilerReport report = compilerReport(*compiler.ending(), *output, *errors);
    // Written before the throw, so the console shows the failure as well as the caller receiving
    // it.
    write(report.lines);
    if (report.failure)
        throw CompilationError(*report.failure);
}

// ---- Runs --------------------------------------------------------------------------------------

ScriptProcess::Settings ScriptExecutorService::scriptProcess(const QString &scriptName, const QString &evidencePath,
                                                             const QString &configPath) const
{
    // The two paths reach the script only as environment variables. The inactivity limits are not
    // part of these settings; a caller reads them through runLimits.
    ScriptProcess::Settings settings;
    settings.command = CommandLines::scriptStart(getNodePath(), getScriptPath(scriptName));
    settings.workingDirectory = m_layout.scriptsDir();
    settings.environment.insert(QStringLiteral("EVIDENCE_PATH"), evidencePath);
    settings.environment.insert(QStringLiteral("CONFIG_PATH"), configPath);
    settings.timeLimit = m_limits.timeLimit;
    settings.stopPause = m_limits.stopKillPause;
    return settings;
}
