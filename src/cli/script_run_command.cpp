/*
 * Runs scripts, once each or once per named profile, and turns the results into console output, a
 * JUnit file, a webhook message and an exit code. parseOptions refuses bad options before anything
 * runs. execute then loads the configuration or profiles, builds m_runs from them and attaches the
 * quarantine entries. m_runs keeps its size once the workers start, so they can hold an index into
 * it across suspensions. Workers, run signals and interrupt() share m_runs and m_interrupted
 * without a lock, so they must all run on one thread.
 */
#include "cli/script_run_command.h"

#include "cli/cli_environment.h"
#include "cli/cli_output.h"
#include "cli/junit_report.h"
#include "cli/run_notification.h"
#include "cli/secret_input.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/process_runner.h"
#include "providers/app_state_provider.h"
#include "models/console_log.h"
#include "providers/run_controller.h"
#include "providers/script_run.h"
#include "services/config_service.h"
#include "services/profile_service.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"
#include "services/webhook_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A path below the current folder is written relative to it: CI servers resolve report
// attachments against the job's folder.
QString reportPath(const QString &path)
{
    // With /job as the current folder, /job/out/a.png becomes out/a.png, while /other/a.png would
    // become ../other/a.png and is kept whole. On Windows a path on another drive comes back
    // absolute, which the second test catches.
    const QString relative = QDir::current().relativeFilePath(path);
    return relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative) ? path : relative;
}

// How a finished run shows in the report: passed, or why not.
std::pair<JunitReport::Outcome, QString> reportOutcome(const RunOutcome &outcome)
{
    // There is no default label, so the compiler can point out a kind added later; until it is
    // handled, it is reported as an error. Time-outs and failed starts leave the switch on
    // purpose, to be told apart from a script that ran and failed.
    switch (outcome.kind) {
    case RunOutcome::Kind::succeeded:
        return {JunitReport::Outcome::passed, QString()};
    case RunOutcome::Kind::failed:
        return {JunitReport::Outcome::failure, outcome.errorText()};
    case RunOutcome::Kind::stopped:
        return {JunitReport::Outcome::skipped, QStringLiteral("Ejecución cancelada")};
    case RunOutcome::Kind::timedOut:
    case RunOutcome::Kind::couldNotStart:
        break;
    }
    return {JunitReport::Outcome::error, outcome.errorText()};
}

// The webhook's address, given or read from standard input ("-"); refused unless it is HTTPS or
// HTTP to this machine. The address is never printed: it may carry the chat tool's token.
QUrl notifyUrlFrom(const QString &given)
{
    QString address = given;
    if (given == u"-") {
        const std::optional<QString> line = SecretInput::readLine(QStringLiteral("Dirección del webhook: "));
        // End of input and a blank line are refused alike.
        if (!line || line->trimmed().isEmpty())
            throw UsageError(QStringLiteral("--notify -: no se leyó ninguna dirección en la entrada estándar"));
        address = line->trimmed();
    }
    // StrictMode takes the address as written, where the default mode would correct stray
    // characters.
    const QUrl url(address, QUrl::StrictMode);
    if (const std::optional<QString> refusal = WebhookNotifier::refusalOf(url))
        throw UsageError(QStringLiteral("--notify: ") + *refusal);
    return url;
}

} // namespace

ScriptRunCommand::Options ScriptRunCommand::parseOptions(const CliArguments &arguments)
{
    // The options are checked one after another and the first problem throws, before an execution
    // exists. --notify is handled last because "-" may wait for a line on standard input, and
    // mistakes in other options are better told before asking for it.
    Options options;
    options.scripts = arguments.positional();
    if (const auto shard = arguments.value(QStringLiteral("--shard")))
        options.shard = ScriptShard::parse(*shard);
    // A shard with no script named is allowed: resolveScripts then takes the whole catalogue.
    if (options.scripts.isEmpty() && !options.shard)
        throw UsageError(QStringLiteral("Falta el script que ejecutar"));
    options.configFile = arguments.value(QStringLiteral("--config"));
    // A profile is a configuration of its own: with a configuration file beside it, one of the two
    // would be silently ignored.
    const QStringList profiles = arguments.values(QStringLiteral("--profile"));
    if (!profiles.isEmpty() && options.configFile)
        throw UsageError(QStringLiteral("--config y --profile no se pueden usar juntos"));
    for (const QString &given : profiles) {
        // Names are normalised before they are compared, and the comparison ignores case, so
        // "Smoke" and "smoke" count as the same profile given twice.
        const QString name = TestProfile::normalizedName(given);
        if (const std::optional<QString> problem = TestProfile::nameProblem(name))
            throw UsageError(QStringLiteral("--profile: ") + *problem);
        const bool repeated = std::any_of(options.profiles.cbegin(), options.profiles.cend(), [&name](const QString &named) {
            return named.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (repeated)
            throw UsageError(QStringLiteral("El perfil %1 aparece más de una vez").arg(name));
        options.profiles.append(name);
    }
    options.junitFile = arguments.value(QStringLiteral("--junit"));
    if (const auto jobs = arguments.value(QStringLiteral("--jobs"))) {
        bool isNumber = false;
        options.jobs = jobs->toInt(&isNumber);
        if (!isNumber || options.jobs < 1 || options.jobs > maxJobs)
            throw UsageError(QStringLiteral("--jobs debe ser un número de 1 a %1: %2").arg(maxJobs).arg(*jobs));
    }
    if (options.junitFile) {
        try {
            // Done now so that a folder that cannot be prepared stops the command at once, not
            // after all the scripts have run.
            JunitReport::prepareFolder(*options.junitFile);
        } catch (const AppError &error) {
            throw UsageError(QStringLiteral("No se puede escribir el informe JUnit %1: %2").arg(*options.junitFile, error.message()));
        }
    }
    if (const auto retries = arguments.value(QStringLiteral("--retries"))) {
        bool isNumber = false;
        options.retries = retries->toInt(&isNumber);
        // toInt answers 0 for text it cannot read, and 0 is a valid number here. Without isNumber,
        // "--retries dos" would pass as no retries.
        if (!isNumber || options.retries < 0 || options.retries > maxRetries)
            throw UsageError(QStringLiteral("--retries debe ser un número de 0 a %1: %2").arg(maxRetries).arg(*retries));
    }
    if (const auto notify = arguments.value(QStringLiteral("--notify")))
        options.notifyUrl = notifyUrlFrom(*notify);
    return options;
}

// Only a reference to the state is kept, so the state must outlive this command and its
// coroutines.
ScriptRunCommand::ScriptRunCommand(AppStateProvider &state, Options options)
    : m_state(state), m_options(std::move(options))
{
}

QCoro::Task<int> ScriptRunCommand::execute()
{
    m_startedAt = QDateTime::currentDateTime();
    // The day is fixed at the start, so a run that crosses midnight judges every quarantine by the
    // same date.
    m_today = m_startedAt.date();
    // The first step that fails has already printed its reason and skips the rest. Ending here
    // writes no JUnit file and sends no webhook message.
    if (!loadConfig() || !loadProfiles() || !co_await resolveScripts())
        co_return 1;
    loadQuarantine();
    // No more workers than runs: four jobs for two runs make two workers, and with a single worker
    // the lines need no prefix. An empty shard gives no workers at all and still succeeds, since
    // no run is left that did not pass.
    const int jobs = std::min<int>(m_options.jobs, int(m_runs.size()));
    m_prefixLines = jobs > 1;
    // The workers start at once; each takes the next script until none is left.
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < jobs; ++i)
        workers.push_back(worker());
    // Awaiting them in order is enough: the others go on while one is awaited, and the loop ends
    // when the slowest has finished.
    for (QCoro::Task<void> &running : workers)
        co_await running;
    printSummary();
    // Written before the exit code is settled, because a report that cannot be written turns the
    // code to 1. The webhook message goes last: it carries that code, and a failure to send it
    // does not change it.
    const bool reportWritten = writeJunit();
    const int exitCode = succeeded() && reportWritten ? 0 : 1;
    co_await notify(exitCode);
    co_return exitCode;
}

void ScriptRunCommand::interrupt()
{
    if (m_interrupted)
        return;
    // Set before anything is stopped, so that a worker resumed by the end of its run sees it and
    // neither retries nor takes another script.
    m_interrupted = true;
    CliOutput::err(QStringLiteral("⚠️ Interrupción recibida: deteniendo las ejecuciones en curso..."));
    // Each script runs in a process group of its own, out of the terminal's reach: its whole
    // group ends here, and its execution is cancelled.
    RunController &runs = m_state.runController();
    for (const Run &run : std::as_const(m_runs)) {
        // Runs still waiting have no execution id, and finished ones may keep theirs but are no
        // longer live; both are passed over.
        if (!run.executionId.isEmpty() && runs.isLive(run.executionId))
            runs.stop(run.executionId);
    }
    // A compiler or git that a run started runs in a group of its own, out of the terminal's
    // reach too: it ends here, and nothing else starts.
    ProcessRunner::interruptAll();
}

bool ScriptRunCommand::loadConfig()
{
    if (!m_options.profiles.isEmpty())
        return true; // each run takes its profile's configuration
    try {
        // A file given with --config takes the place of the application's configuration; the two
        // are not merged. resolveScripts copies the result into each run.
        if (m_options.configFile)
            m_config = ConfigModel::fromFileText(FileIo::readAll(*m_options.configFile));
        else
            m_config = m_state.configService().readConfig();
        return true;
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("Error leyendo la configuración %1: %2")
                           .arg(m_options.configFile.value_or(QStringLiteral("config.json")), errorText(error)));
        return false;
    }
}

bool ScriptRunCommand::loadProfiles()
{
    if (m_options.profiles.isEmpty())
        return true;
    ProfileListing listing;
    try {
        listing = m_state.profileService().listProfiles();
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("Error leyendo los perfiles: ") + errorText(error));
        return false;
    }
    // The loop goes through every name before answering, so one attempt reports all the missing
    // and damaged profiles together.
    bool allFound = true;
    for (const QString &name : std::as_const(m_options.profiles)) {
        if (const TestProfile *profile = listing.find(name)) {
            // Copied because the pointer leads into listing, which ends with this function.
            // m_profiles keeps the order of the command line.
            m_profiles.append(*profile);
        } else if (const DamagedProfile *damaged = listing.findDamaged(name)) {
            CliOutput::err(QStringLiteral("Perfil no válido: %1 (%2): %3").arg(damaged->name, damaged->fileName, damaged->error));
            allFound = false;
        } else {
            CliOutput::err(QStringLiteral("Perfil no encontrado: ") + name);
            allFound = false;
        }
    }
    if (!allFound) {
        const QStringList names = listing.names();
        CliOutput::err(names.isEmpty() ? QStringLiteral("No hay perfiles en ") + m_state.profileService().profilesPath()
                                       : QStringLiteral("Perfiles disponibles: ") + names.join(QStringLiteral(", ")));
    }
    return allFound;
}

QString ScriptRunCommand::runName(const Run &run)
{
    // A script "login" with profile "qa" shows as "login [qa]", which tells apart the runs of one
    // script with several profiles.
    return run.profileName.isEmpty() ? run.script.name : QStringLiteral("%1 [%2]").arg(run.script.name, run.profileName);
}

QCoro::Task<bool> ScriptRunCommand::resolveScripts()
{
    const QList<AvailableScript> catalogue = co_await m_state.scriptExecutorService().getAvailableScripts();
    QStringList requestedScripts = m_options.scripts;
    if (requestedScripts.isEmpty()) { // a shard of every script there is
        for (const AvailableScript &script : catalogue)
            requestedScripts.append(script.name);
    }
    // Unknown names are gathered instead of ending the loop, so all of them are reported. A single
    // one refuses the whole command: the runs already added to m_runs are not started, because
    // execute stops on false.
    QStringList unknown;
    for (const QString &requested : std::as_const(requestedScripts)) {
        const auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const AvailableScript &script) {
            // Either the name or the file name will do, but it must match exactly, case included.
            return script.name == requested || script.fileName == requested;
        });
        if (found == catalogue.end()) {
            unknown.append(requested);
        } else if (m_profiles.isEmpty()) {
            // The braces fill Run in the order its fields are declared: script, profile name,
            // configuration, then the empty results. A field added to Run has to be reflected here
            // and in the append below.
            m_runs.append(Run{*found, {}, m_config, {}, {}, {}, {}, {}, {}});
        } else {
            // Two scripts with three profiles give six runs, grouped by script. Each run holds a
            // copy of its profile's configuration.
            for (const TestProfile &profile : std::as_const(m_profiles))
                m_runs.append(Run{*found, profile.name, profile.config, {}, {}, {}, {}, {}, {}});
        }
    }
    if (unknown.isEmpty()) {
        // Slicing comes after all the pairs are built, so the profiles of one script can land in
        // different shards.
        if (m_options.shard) {
            // Pairs are sorted by script, then by profile, and dealt out like scripts alone.
            m_runs = m_options.shard->slice(m_runs, [](const Run &run) { return std::pair(run.script.name, run.profileName); });
            if (m_profiles.isEmpty())
                CliOutput::err(QStringLiteral("Fragmento %1: %2 script(s)").arg(m_options.shard->text()).arg(m_runs.size()));
            else
                CliOutput::err(QStringLiteral("Fragmento %1: %2 combinación(es) de script y perfil")
                                   .arg(m_options.shard->text())
                                   .arg(m_runs.size()));
        }
        co_return true;
    }
    for (const QString &name : std::as_const(unknown))
        CliOutput::err(QStringLiteral("Script no encontrado: ") + name);
    QStringList names;
    for (const AvailableScript &script : catalogue)
        names.append(script.name);
    CliOutput::err(names.isEmpty() ? QStringLiteral("No hay scripts disponibles")
                                   : QStringLiteral("Scripts disponibles: ") + names.join(QStringLiteral(", ")));
    co_return false;
}

void ScriptRunCommand::loadQuarantine()
{
    const QuarantineList::Loaded loaded = QuarantineList::load(m_state.gitService().applicationDir());
    // A warning is shown but does not stop the run, which goes on with the entries that were
    // loaded.
    if (!loaded.warning.isEmpty())
        CliOutput::err(loaded.warning);
    for (Run &run : m_runs) {
        // Looked up by script name alone, so one entry serves the script with every profile. An
        // entry past its date is kept too, because printCounts announces that it ended.
        run.quarantine = loaded.list.entryFor(run.script.name);
        if (run.quarantine && quarantineApplies(run))
            CliOutput::err(QStringLiteral("🔒 %1 está %2: se ejecuta, pero su fallo no cuenta")
                               .arg(run.script.name, run.quarantine->skipMessage()));
    }
}

QCoro::Task<void> ScriptRunCommand::worker()
{
    for (;;) {
        if (m_interrupted || m_nextRun >= m_runs.size())
            co_return;
        // The index is taken and advanced with no suspension after the test above, so two workers
        // cannot get the same run. With three runs and two workers, they take 0 and 1, and
        // whichever ends first takes 2.
        co_await runWithRetries(m_nextRun++);
    }
}

QCoro::Task<void> ScriptRunCommand::runWithRetries(int index)
{
    for (;;) {
        co_await runOne(index);
        Run &run = m_runs[index];
        // Stops on an interruption, on an execution that could not be created, on a pass, or once
        // the retries are used up. With two retries, failedAttempts holds 0 and then 1 when
        // another attempt is allowed, and 2 after the third, which ends the loop. The last
        // attempt's result stays in the run itself and is not added to failedAttempts.
        if (m_interrupted || !run.record || !run.outcome || passed(run)
            || run.failedAttempts.size() >= m_options.retries)
            co_return;
        // The failed attempt is kept for the report; the next one is a new execution.
        run.failedAttempts.append(FailedAttempt{*run.record, *run.outcome});
        CliOutput::err(QStringLiteral("⚠️ %1 falló en el intento %2 de %3; se ejecuta otra vez")
                           .arg(runName(run))
                           .arg(run.failedAttempts.size())
                           .arg(m_options.retries + 1));
        // The entry goes back to its unrun state. Otherwise, if the next execution could not be
        // created, the old result would stand as if it were new, and the screenshots of both
        // attempts would be mixed.
        run.executionId.clear();
        run.record.reset();
        run.screenshots.clear();
        run.outcome.reset();
    }
}

QCoro::Task<void> ScriptRunCommand::runOne(int index)
{
    const std::optional<QString> created =
        m_state.createNewExecution(m_runs[index].config, m_runs[index].script.name, m_runs[index].profileName);
    // The run is left without record or outcome, which runWithRetries does not retry and the
    // summary shows as not run.
    if (!created) {
        CliOutput::err(QStringLiteral("No se pudo crear la ejecución de ") + runName(m_runs[index]));
        co_return;
    }
    const QString executionId = *created;
    // Stored before the start, so that interrupt() can find the run from its first moment.
    m_runs[index].executionId = executionId;
    // A later attempt names the first one in its record, so that the history counts the script once.
    ScriptRun::Attempt attempt;
    // Attempts count from 1: after two failures this one is number 3.
    attempt.number = int(m_runs[index].failedAttempts.size()) + 1;
    if (!m_runs[index].failedAttempts.isEmpty())
        attempt.firstExecutionId = m_runs[index].failedAttempts.constFirst().record.executionId();
    const RunController::Start started = m_state.runController().start(executionId, m_runs[index].script, attempt);
    // Assumed not to have started, with the reason of the refusal, until there is a run whose real
    // end replaces it.
    RunOutcome outcome = RunOutcome::couldNotStart(started.refusal);
    if (started.run) {
        // Every line the run writes, as its log stamped it, in order: those of its first steps,
        // taken as it started, then each one as it comes.
        const std::shared_ptr<const ConsoleLog> log = m_state.getExecution(executionId)->sharedLog();
        // Nothing suspends between this and the connection below, so no line is lost or printed
        // twice.
        printLines(index, *log, 0, log->size());
        // The run is also the context object, so the connection ends with it. The lambda holds its
        // own share of the log, which stays valid whatever happens to the execution's record.
        QObject::connect(started.run, &ScriptRun::linesAppended, started.run,
                         [this, index, log](qsizetype first, qsizetype count) { printLines(index, *log, first, count); });
        QObject::connect(started.run, &ScriptRun::screenshotTaken, started.run,
                         [this, index](const QString &path) { m_runs[index].screenshots.append(path); });
        outcome = co_await RunController::waitForEnd(started.run);
    }
    // Covers a refused start and also a run that ends with this same kind.
    if (outcome.kind == RunOutcome::Kind::couldNotStart)
        CliOutput::err(QStringLiteral("Error ejecutando script: ") + outcome.error);
    m_runs[index].outcome = outcome;
    finishRecord(index);
}

void ScriptRunCommand::printLines(int index, const ConsoleLog &log, qsizetype first, qsizetype count) const
{
    // The prefix carries the execution id, to tell apart the lines of runs that go on at the same
    // time.
    const QString prefix = m_prefixLines ? u'[' + m_runs[index].executionId + QStringLiteral("] ") : QString();
    QStringList lines;
    lines.reserve(count);
    for (qsizetype i = first; i < first + count; ++i)
        lines.append(prefix + log.line(i));
    // The batch is handed over in one call instead of line by line.
    CliOutput::outLines(lines);
}

void ScriptRunCommand::finishRecord(int index)
{
    Run &run = m_runs[index];
    // Copied out before the removal below, because the pointer leads into the state and the
    // summary, the JUnit file and the webhook message read the record afterwards.
    if (const ExecutionInstance *record = m_state.getExecution(run.executionId))
        run.record = *record;
    // Like closing the tab: the state holds at most ten executions, and more scripts may follow.
    // The run is over and its process group gone, so its configuration copy can go.
    m_state.removeExecution(run.executionId);
}

void ScriptRunCommand::printSummary() const
{
    CliOutput::out(QString());
    CliOutput::out(QStringLiteral("ID\tSCRIPT\tESTADO\tDURACIÓN\tCAPTURAS\tEVIDENCIAS"));
    for (const Run &run : m_runs) {
        if (!run.record) {
            // Dashes fill the unused fields so that the row keeps the six columns of the header.
            CliOutput::out(QStringLiteral("-\t%1\tno ejecutado\t-\t-\t-").arg(CliOutput::tabField(runName(run))));
            continue;
        }
        const ExecutionInstance &record = *run.record;
        QString status = executionStatusName(record.status());
        if (run.outcome && run.outcome->kind == RunOutcome::Kind::failed)
            status += QStringLiteral(" (código: %1)").arg(run.outcome->exitCode.value_or(0));
        // The attempt shown is the one that decided the result: two failed attempts and then a
        // pass read "inestable: pasó en el intento 3".
        if (!run.failedAttempts.isEmpty())
            status += QStringLiteral(" (%1 en el intento %2)")
                          .arg(passed(run) ? QStringLiteral("inestable: pasó") : QStringLiteral("falló también"))
                          .arg(run.failedAttempts.size() + 1);
        if (isQuarantinedFailure(run))
            status += QStringLiteral(" (%1)").arg(run.quarantine->skipMessage());
        // Seconds are whole and rounded down, so 1900 ms shows as 1s, and an unknown duration
        // shows as 0s.
        CliOutput::out(QStringLiteral("%1\t%2\t%3\t%4s\t%5\t%6")
                           .arg(record.executionId(), CliOutput::tabField(runName(run)), status)
                           .arg(record.durationMs().value_or(0) / 1000)
                           .arg(record.screenshotCount())
                           .arg(CliOutput::tabField(record.evidencePath())));
    }
    printCounts();
}

void ScriptRunCommand::printCounts() const
{
    int passedFirstTime = 0, flaky = 0, failed = 0, notRun = 0, quarantined = 0;
    // Each run is counted once, by the first test that fits. There is no count for cancelled runs:
    // one without a quarantine in force goes under failed here, while the webhook message counts
    // it apart.
    for (const Run &run : m_runs) {
        if (!run.record)
            ++notRun;
        else if (isQuarantinedFailure(run))
            ++quarantined;
        else if (!passed(run))
            ++failed;
        else if (run.failedAttempts.isEmpty())
            ++passedFirstTime;
        else
            ++flaky;
    }
    CliOutput::out(QStringLiteral("%1 correctos, %2 inestables (correctos tras reintentar), %3 fallidos, %4 no ejecutados")
                       .arg(passedFirstTime)
                       .arg(flaky)
                       .arg(failed)
                       .arg(notRun));
    if (quarantined > 0)
        CliOutput::out(QStringLiteral("%1 fallidos en cuarentena: no cuentan para el código de salida").arg(quarantined));
    // A quarantine past its end date no longer hides anything: the team is told to look again.
    for (const Run &run : m_runs) {
        if (run.quarantine && !quarantineApplies(run))
            CliOutput::out(QStringLiteral("⚠️ La cuarentena de %1 terminó el %2 (%3): su resultado cuenta")
                               .arg(run.script.name, QuarantineList::dateText(run.quarantine->until), run.quarantine->reason));
    }
}

bool ScriptRunCommand::writeJunit() const
{
    // With no file asked for there is nothing to fail, so the exit code is not affected.
    if (!m_options.junitFile)
        return true;
    JunitReport report(QStringLiteral("sendaluz-bot run"));
    for (const Run &run : m_runs) {
        JunitReport::TestCase testCase;
        testCase.className = run.script.name;
        // A run with a profile is named by its pair, the same in every report of the pipeline;
        // one without keeps the shown name and, once it ran, its execution id.
        const bool withProfile = !run.profileName.isEmpty();
        testCase.name = withProfile ? runName(run) : run.script.displayName;
        if (!run.record) {
            testCase.outcome = JunitReport::Outcome::skipped;
            // A run without a record never produced a result, so it is reported as skipped, with
            // no duration or console.
            testCase.message = QStringLiteral("No ejecutado: la ejecución se interrumpió");
            report.add(testCase);
            continue;
        }
        const ExecutionInstance &record = *run.record;
        if (!withProfile)
            testCase.name += QStringLiteral(" [%1]").arg(record.executionId());
        testCase.seconds = double(record.durationMs().value_or(0)) / 1000.0;
        testCase.console = record.log().lines();
        for (const QString &path : run.screenshots)
            testCase.attachments.append(reportPath(path));
        // A record without an outcome is reported as an error, through the default given here.
        std::tie(testCase.outcome, testCase.message) =
            reportOutcome(run.outcome.value_or(RunOutcome::couldNotStart(QString())));
        testCase.failureType = run.outcome ? run.outcome->failureCause : QString();
        // Replaces the outcome set above, so the report does not count the failure. The console,
        // the attachments and the failure type stay for whoever looks into it.
        if (isQuarantinedFailure(run)) {
            testCase.outcome = JunitReport::Outcome::skipped;
            testCase.message = run.quarantine->skipMessage();
        }
        // Earlier attempts keep their own outcome and console even when the last one passed, so a
        // flaky script can be studied from the report.
        for (const FailedAttempt &attempt : run.failedAttempts) {
            const auto [outcome, message] = reportOutcome(attempt.outcome);
            testCase.failedAttempts.append({outcome, message, attempt.record.evidencePath(), attempt.record.log().lines()});
        }
        report.add(testCase);
    }
    try {
        report.write(*m_options.junitFile);
        return true;
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("Error escribiendo el informe JUnit: ") + errorText(error));
        return false;
    }
}

bool ScriptRunCommand::passed(const Run &run)
{
    // Both are needed: an execution that could not be created has neither, and so does not pass.
    return run.record && run.outcome && run.outcome->kind == RunOutcome::Kind::succeeded;
}

bool ScriptRunCommand::quarantineApplies(const Run &run) const
{
    return run.quarantine && run.quarantine->appliesOn(m_today);
}

bool ScriptRunCommand::isQuarantinedFailure(const Run &run) const
{
    // Asks for a record as well: a quarantine excuses a bad result, not a script that never ran,
    // which still makes the exit code 1.
    return run.record && run.outcome && run.outcome->isFailure() && quarantineApplies(run);
}

bool ScriptRunCommand::succeeded() const
{
    // An interruption fails the command even if every script had passed by then.
    return !m_interrupted
        && std::all_of(m_runs.begin(), m_runs.end(), [this](const Run &run) { return passed(run) || isQuarantinedFailure(run); });
}

QCoro::Task<void> ScriptRunCommand::notify(int exitCode)
{
    if (!m_options.notifyUrl)
        co_return;
    // Every message below uses this shown form and not the URL itself.
    const QString address = WebhookNotifier::shownAddress(*m_options.notifyUrl);
    if (m_interrupted) {
        CliOutput::err(QStringLiteral("⚠️ No se envía el aviso a %1: la ejecución se interrumpió").arg(address));
        co_return;
    }
    RunNotification::Summary summary;
    summary.exitCode = exitCode;
    summary.startedAt = m_startedAt;
    summary.endedAt = QDateTime::currentDateTime();
    summary.shard = m_options.shard ? m_options.shard->text() : QString();
    for (const Run &run : std::as_const(m_runs)) {
        RunNotification::ScriptResult result;
        result.scriptName = run.script.name;
        // Without a record the status stays unset and attempts stays at 0, which the message shows
        // as not run.
        if (run.record) {
            result.status = executionStatusName(run.record->status());
            result.durationMs = run.record->durationMs();
            result.attempts = int(run.failedAttempts.size()) + 1;
        }
        if (run.outcome) {
            // Only a run that failed has its exit code sent; for other kinds the field is null in
            // the JSON.
            result.exitCode = run.outcome->kind == RunOutcome::Kind::failed ? run.outcome->exitCode : std::nullopt;
            result.failureCause = run.outcome->failureCause;
        }
        // Flaky means that the last attempt passed after at least one failure; a script that
        // failed every attempt is not flaky.
        result.flaky = passed(run) && !run.failedAttempts.isEmpty();
        if (isQuarantinedFailure(run))
            result.quarantinedUntil = QuarantineList::dateText(run.quarantine->until);
        summary.scripts.append(result);
    }
    WebhookNotifier::Settings settings;
    try {
        // Caught here so that certificates that cannot be read cost only the message: the exit
        // code was settled before this call.
        settings.extraCaCertificates = CliEnvironment::extraCaCertificates();
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("⚠️ No se envía el aviso a %1: %2").arg(address, errorText(error)));
        co_return;
    }
    const WebhookNotifier notifier(settings);
    const std::optional<QString> failure = co_await notifier.post(*m_options.notifyUrl, RunNotification::body(summary));
    // A message that could not be sent is told and nothing more; execute still returns the code it
    // had.
    if (failure)
        CliOutput::err(QStringLiteral("⚠️ No se pudo enviar el aviso a %1: %2").arg(address, *failure));
    else
        CliOutput::err(QStringLiteral("Aviso enviado a ") + address);
}
