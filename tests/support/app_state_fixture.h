#pragma once

#include "providers/app_state_provider.h"
#include "test_support.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <memory>

class MemoryCredentialStore;

// An application state over a temporary application folder: credentials in memory, preferences
// in a temporary folder, and a release repository at `releaseApiUrl` (by default a loopback
// address where nothing listens, so every check finds nothing at once).
class AppStateFixture {
public:
    struct Options {
        QString releaseApiUrl = QStringLiteral("https://127.0.0.1:%1").arg(TestSupport::freeLoopbackPort());
        QList<QSslCertificate> trustedCertificates;
        QString repositoryUrl =
            QStringLiteral("http://127.0.0.1:%1/java/sendaluz-qa-automatizacion.git").arg(TestSupport::freeLoopbackPort());
    };

    AppStateFixture();
    explicit AppStateFixture(Options options);
    ~AppStateFixture();

    QString applicationDir() const { return m_folder.path(); }
    QString workspacePath() const { return m_folder.filePath(QStringLiteral("workspace")); }
    AppStateProvider &state() { return *m_state; }
    MemoryCredentialStore &credentials() { return *m_credentials; }

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_settingsFolder;
    std::shared_ptr<MemoryCredentialStore> m_credentials;
    std::unique_ptr<AppStateProvider> m_state;
};
