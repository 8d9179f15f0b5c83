#pragma once

#include "platform/credential_store.h"

#include <QMap>
#include <QStringList>

// The credential store of unit tests. The real store needs a Secret Service on its own D-Bus
// session, which only the keychain's integration test starts; this one keeps the entries in
// memory and records the order of the writes.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    const QMap<QString, QString> &entries() const { return m_entries; }
    const QStringList &writtenKeys() const { return m_writtenKeys; }

private:
    QMap<QString, QString> m_entries;
    QStringList m_writtenKeys;
};
