/*
 * Keeps credentials in a map; the list of written keys only grows, so a key written twice appears
 * twice and survives its removal.
 */
#include "memory_credential_store.h"

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    if (!m_entries.contains(key))
        co_return std::nullopt;
    co_return m_entries.value(key);
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QString value)
{
    m_entries.insert(key, value);
    m_writtenKeys.append(key);
    co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key)
{
    m_entries.remove(key);
    co_return;
}
