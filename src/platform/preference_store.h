#pragma once

#include <QString>

#include <optional>

// The application's key-to-text preferences in the platform's own settings store (QSettings:
// the registry on Windows, an INI file under the user's configuration folder elsewhere), under
// the organisation "Sendaluz" and the application "Sendaluz Bot QA".
class PreferenceStore {
public:
    static QString organisationName();
    static QString applicationName();

    // Nothing when the key was never written; an empty text that was written is a value.
    std::optional<QString> value(const QString &key) const;
    // Raises PlatformError when the store cannot be written.
    void setValue(const QString &key, const QString &value);
};
