/*
 * Reads and writes text preferences through a QSettings opened anew in each call, so the class
 * holds no state. Both directions use the same two names and thus the same store.
 */
#include "platform/preference_store.h"

#include "platform/errors.h"

#include <QSettings>

QString PreferenceStore::organisationName()
{
    return QStringLiteral("Sendaluz");
}

QString PreferenceStore::applicationName()
{
    return QStringLiteral("Sendaluz Bot QA");
}

std::optional<QString> PreferenceStore::value(const QString &key) const
{
    const QSettings settings(organisationName(), applicationName());
    // Without this check a missing key would read as an empty text.
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key).toString();
}

void PreferenceStore::setValue(const QString &key, const QString &value)
{
    QSettings settings(organisationName(), applicationName());
    settings.setValue(key, value);
    // Writes out now, so that a failure shows in status() before returning.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw PlatformError(QStringLiteral("No se pudo guardar la preferencia '%1' en %2").arg(key, settings.fileName()));
}
