#include "demo_world.h"

#include "test_support.h"

#include <QDir>
#include <QProcess>

namespace {

QString serversDir()
{
    return QStringLiteral(SENDALUZ_SOURCE_DIR "/demo/servers");
}

} // namespace

DemoWorld::DemoWorld()
    : m_gitPort(TestSupport::freeLoopbackPort()), m_sitePort(TestSupport::freeLoopbackPort())
{
    QString output;
    if (!runServerScript(QStringLiteral("start.sh"), &output)) {
        m_startError = QStringLiteral("the demo servers did not start:\n") + output;
        return;
    }
    m_token = QString::fromUtf8(TestSupport::readFile(m_state.filePath(QStringLiteral("token")))).trimmed();
    if (m_token.isEmpty())
        m_startError = QStringLiteral("the demo servers wrote no token");
}

DemoWorld::~DemoWorld()
{
    QString output;
    runServerScript(QStringLiteral("stop.sh"), &output);
}

QString DemoWorld::repositoryUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/java/sendaluz-qa-automatizacion.git").arg(m_gitPort);
}

QString DemoWorld::siteUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_sitePort);
}

QString DemoWorld::branch()
{
    return QStringLiteral("feature/mejoras-script-compra");
}

QString DemoWorld::refusedCardNumber()
{
    return QStringLiteral("4000000000000002");
}

QProcessEnvironment DemoWorld::serverEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SENDALUZ_DEMO_STATE"), m_state.path());
    environment.insert(QStringLiteral("SENDALUZ_DEMO_GIT_PORT"), QString::number(m_gitPort));
    environment.insert(QStringLiteral("SENDALUZ_DEMO_SITE_PORT"), QString::number(m_sitePort));
    environment.insert(QStringLiteral("SENDALUZ_DEMO_USER"), m_user);
    environment.remove(QStringLiteral("SENDALUZ_DEMO_TOKEN"));
    return environment;
}

bool DemoWorld::runServerScript(const QString &name, QString *output) const
{
    QProcess script;
    script.setProcessEnvironment(serverEnvironment());
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QDir(serversDir()).filePath(name)});
    // Setting up the demo repository the first time installs its packages with npm.
    const bool finished = script.waitForFinished(10 * 60 * 1000);
    *output = QString::fromUtf8(script.readAll());
    return finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}
