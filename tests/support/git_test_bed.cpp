#include "git_test_bed.h"

#include "platform/command_lines.h"

#include <QNetworkInterface>
#include <QSettings>

#include <stdexcept>

GitTestBed::GitTestBed()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_bareRepository = GitFixtures::createServerRepository(m_root.filePath(QStringLiteral("server")));
}

void GitTestBed::reset()
{
    m_server.reset();
    m_applicationDir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<GitHttpServer>(m_root.filePath(QStringLiteral("server")), username(), token());
    if (!m_server->start())
        throw std::runtime_error("the test git server cannot listen");
    m_credentials = std::make_shared<MemoryCredentialStore>();
    QCoro::waitFor(m_credentials->write(GitService::usernameKey(), username()));
    QCoro::waitFor(m_credentials->write(GitService::passwordKey(), token()));
    QSettings(PreferenceStore::organisationName(), PreferenceStore::applicationName()).remove(GitService::branchKey());
}

QString GitTestBed::repositoryUrl() const
{
    return m_server->url(QLatin1String(GitFixtures::repositoryPath));
}

std::unique_ptr<GitService> GitTestBed::service(std::chrono::milliseconds cloneTimeLimit,
                                                std::chrono::milliseconds pullTimeLimit) const
{
    return std::make_unique<GitService>(applicationDir(), repositoryUrl(), QLatin1String(GitFixtures::mainBranch),
                                        m_credentials, m_preferences, cloneTimeLimit, pullTimeLimit);
}

std::unique_ptr<GitService> GitTestBed::serviceFor(const QString &repositoryUrl,
                                                   std::chrono::milliseconds cloneTimeLimit) const
{
    return std::make_unique<GitService>(applicationDir(), repositoryUrl, QLatin1String(GitFixtures::mainBranch),
                                        m_credentials, m_preferences, cloneTimeLimit);
}

QStringList GitTestBed::expectedVpnLines()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (networkInterface.flags().testFlag(QNetworkInterface::IsUp)
            && CommandLines::looksLikeVpnInterface(networkInterface.name()))
            return {QStringLiteral("✓ VPN detectada")};
    }
    return {QStringLiteral("⚠️ Advertencia: No se detectó conexión VPN activa"),
            QStringLiteral("💡 Si usas VPN corporativa, conéctala primero")};
}
