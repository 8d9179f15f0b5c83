#pragma once

#include "git_fixtures.h"
#include "git_http_server.h"
#include "memory_credential_store.h"

#include "services/git_service.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What the GitService tests share: the server's repository built once, the preference store
// moved into a temporary folder, and for each test its own application folder, server and
// stored credentials.
class GitTestBed {
public:
    static QString username() { return QStringLiteral("qa.tester"); }
    static QString token() { return QStringLiteral("glpat-Secreto-9f8e7d6c5b4a"); }

    // Builds the server's repository; call once, from initTestCase.
    GitTestBed();

    // A fresh application folder, server and credential store (holding the right user name and
    // token); the preference `git_branch` is removed.
    void reset();

    QString bareRepository() const { return m_bareRepository; }
    QString applicationDir() const { return m_applicationDir->path(); }
    QString workspacePath() const { return applicationDir() + QStringLiteral("/workspace"); }
    GitHttpServer &server() { return *m_server; }
    MemoryCredentialStore &credentials() { return *m_credentials; }
    QString repositoryUrl() const;

    std::unique_ptr<GitService> service(std::chrono::milliseconds cloneTimeLimit = GitService::defaultCloneTimeLimit,
                                        std::chrono::milliseconds pullTimeLimit = GitService::defaultPullTimeLimit) const;
    std::unique_ptr<GitService> serviceFor(const QString &repositoryUrl,
                                           std::chrono::milliseconds cloneTimeLimit = GitService::defaultCloneTimeLimit) const;

    // The lines that the VPN check logs on this machine.
    static QStringList expectedVpnLines();

private:
    QTemporaryDir m_root;
    QString m_bareRepository;
    std::unique_ptr<QTemporaryDir> m_applicationDir;
    std::unique_ptr<GitHttpServer> m_server;
    std::shared_ptr<MemoryCredentialStore> m_credentials;
    std::shared_ptr<PreferenceStore> m_preferences = std::make_shared<PreferenceStore>();
};

// Collects the lines of a progress callback.
struct ProgressLog {
    QStringList lines;
    GitService::Progress callback()
    {
        return [this](const QString &line) { lines.append(line); };
    }
};
