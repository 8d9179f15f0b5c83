/*
 * Sets up the services a script run needs and records what one run reports. RunServicesFixture
 * builds them over an application folder; ScriptRunRecorder fills in a request, connects to the
 * run's signals, starts it and copies lines, screenshots and outcome into its own fields. The
 * recorder does not wait: a test turns the event loop until the fields show what it expects. The
 * copies outlast the run, which deletes itself after its end.
 */
#include "script_run_recorder.h"

#include "memory_credential_store.h"
#include "platform/preference_store.h"
#include "test_support.h"
#include "workspace_fixture.h"

#include <QSettings>

using namespace std::chrono_literals;

RunServicesFixture::RunServicesFixture(const WorkspaceFixture &workspace, std::chrono::milliseconds timeLimit,
                                       std::chrono::milliseconds inactivityThreshold)
    : RunServicesFixture(workspace.applicationDir(), timeLimit, inactivityThreshold)
{
}

RunServicesFixture::RunServicesFixture(const QString &appDir, std::chrono::milliseconds timeLimit,
                                       std::chrono::milliseconds inactivityThreshold)
{
    // This path holds for the whole process and only for QSettings objects made later, so it comes
    // before the stores.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    m_configs = std::make_unique<ConfigService>(appDir);
    // Nothing is expected to listen on a free port, so Git's connections are refused at once
    // instead of reaching a real server.
    const QString closedPort = QString::number(TestSupport::freeLoopbackPort());
    m_git = std::make_unique<GitService>(appDir, QStringLiteral("http://127.0.0.1:%1/qa.git").arg(closedPort),
                                         QStringLiteral("feature/mejoras-script-compra"),
                                         std::make_shared<MemoryCredentialStore>(), std::make_shared<PreferenceStore>());
    m_scripts = std::make_unique<ScriptExecutorService>(appDir, testRunLimits(timeLimit, inactivityThreshold));
}

ScriptExecutorService::RunLimits RunServicesFixture::testRunLimits(std::chrono::milliseconds timeLimit,
                                                                   std::chrono::milliseconds inactivityThreshold)
{
    ScriptExecutorService::RunLimits limits;
    limits.inactivityCheckPeriod = 20ms;
    limits.inactivityThreshold = inactivityThreshold;
    limits.timeLimit = timeLimit;
    limits.stopKillPause = 100ms;
    return limits;
}

RunServicesFixture::~RunServicesFixture() = default;

ScriptRunRecorder::ScriptRunRecorder(RunServicesFixture &services, const QString &executionId,
                                     const QString &scriptName, const QString &evidencePath)
    : m_log(std::make_shared<ConsoleLog>())
{
    ScriptRun::Request request;
    request.executionId = executionId;
    request.script = {scriptName, scriptName + QStringLiteral(".ts"), ScriptExecutorService::formatScriptName(scriptName)};
    request.config = ConfigModel::defaultConfig();
    request.config.passenger.name = executionId;
    request.evidencePath = evidencePath;
    request.log = m_log;
    m_run = new ScriptRun(services.services(), std::move(request));
    QObject::connect(m_run, &ScriptRun::linesAppended, m_run, [this](qsizetype first, qsizetype count) {
        // The signal gives a range: first 5 and count 2 copy messages 5 and 6.
        for (qsizetype i = first; i < first + count; ++i)
            lines.append(m_log->message(i));
    });
    QObject::connect(m_run, &ScriptRun::screenshotTaken, m_run, [this](const QString &path) { screenshots.append(path); });
    QObject::connect(m_run, &ScriptRun::finished, m_run, [this](const RunOutcome &ended) {
        outcome = ended;
        // Counted apart from `outcome`, which a second signal would merely overwrite.
        ++finishedSignals;
    });
    // Started after the connections, so that nothing reported during start() is missed.
    m_run->start();
    // Copied now because m_run turns null once the run has freed itself.
    m_configPath = m_run->configPath();
}

// The run frees itself some time after its end; one still there is ended with the recorder.
ScriptRunRecorder::~ScriptRunRecorder()
{
    // The QPointer is null if the run is already gone, and deleting null does nothing. Otherwise
    // this also ends the connections whose lambdas use the recorder.
    delete m_run.data();
}

QStringList ScriptRunRecorder::linesAfterEnvironmentBlock() const
{
    // The block ends with its third debug rule and an empty line.
    int debugRules = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // With the third rule at index 9, the empty line is at 10 and the result starts at 11.
        // With fewer than three rules the result is empty.
        if (lines.at(i).startsWith(QStringLiteral("🔍 ═")) && ++debugRules == 3)
            return lines.mid(i + 2);
    }
    return {};
}
