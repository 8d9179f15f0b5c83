#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// A secure key-to-text store for secrets such as the Git user name and token. A read gives
// nothing for an entry that was never written; an empty text that was written is an entry like
// any other. Failures of the store itself raise PlatformError.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing an entry that does not exist is not an error.
    [[nodiscard]] virtual QCoro::Task<void> remove(QString key) = 0;
};
