#include "execution_test_bed.h"

#include "memory_credential_store.h"
#include "script_run_recorder.h"
#include "platform/preference_store.h"
#include "services/config_service.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"
#include "services/update_service.h"
#include "test_support.h"

#include <QSettings>

#include <stdexcept>

using namespace std::chrono_literals;

ExecutionTestBed::ExecutionTestBed(bool repositoryCloned, std::chrono::milliseconds timeLimit)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    const QString appDir = m_workspace.applicationDir();
    AppServices services;
    services.config = std::make_unique<ConfigService>(appDir);
    const QString closedPort = QString::number(TestSupport::freeLoopbackPort());
    services.git = std::make_unique<GitService>(appDir, QStringLiteral("http://127.0.0.1:%1/qa.git").arg(closedPort),
                                                QStringLiteral("feature/mejoras-script-compra"),
                                                std::make_shared<MemoryCredentialStore>(),
                                                std::make_shared<PreferenceStore>());
    services.scriptExecutor =
        std::make_unique<ScriptExecutorService>(appDir, RunServicesFixture::testRunLimits(timeLimit, 10min));
    UpdateService::Settings update;
    update.applicationDir = appDir;
    update.githubApiUrl = QStringLiteral("https://127.0.0.1:%1").arg(closedPort);
    update.quitApplication = [] {}; // tests never end the process
    services.update = std::make_unique<UpdateService>(update);
    m_state = std::make_unique<AppStateProvider>(std::move(services));
    m_state->setRepositoryCloned(repositoryCloned);
}

ExecutionTestBed::~ExecutionTestBed() = default;

void ExecutionTestBed::writeQuickScript(const QString &name, int lines) const
{
    const QByteArray script = "const fs = require('fs');\n"
                              "const path = require('path');\n"
                              "for (let i = 1; i <= "
        + QByteArray::number(lines)
        + "; i++) console.log('paso ' + i);\n"
          "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'captura_' + Date.now() + '.png'), 'png');\n"
          "setTimeout(() => console.log('fin'), 300);\n";
    m_workspace.writeCompiledScript(name, script);
}

void ExecutionTestBed::writeWaitingScript(const QString &name) const
{
    m_workspace.writeCompiledScript(name, "console.log('listo');\nsetInterval(() => {}, 1000);\n");
}

QString ExecutionTestBed::addExecution(const QString &scriptName)
{
    const std::optional<QString> id = m_state->createNewExecution(std::nullopt, scriptName);
    if (!id)
        throw std::runtime_error("the state refused a new execution");
    return *id;
}
