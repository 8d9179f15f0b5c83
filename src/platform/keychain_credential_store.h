#pragma once

#include "platform/credential_store.h"

// The platform's secure store through QtKeychain: Windows Credential Manager, or the Secret
// Service (gnome-keyring, KWallet) on Linux. Entries live under one service name, the
// application's own unless a caller names another.
class KeychainCredentialStore : public CredentialStore {
public:
    static QString applicationServiceName();

    explicit KeychainCredentialStore(QString serviceName = applicationServiceName());

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    [[nodiscard]] QCoro::Task<void> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<void> remove(QString key) override;

private:
    QString m_serviceName;
};
