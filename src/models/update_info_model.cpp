/*
 * Turns a release document into an UpdateInfo and renders that as display text or JSON.
 * fromGitHubRelease first picks one asset through chooseAsset; the address, size, digest and
 * signature name then come from that same asset, while version, notes and date come from the
 * release itself. The small readers above it raise FormatError on a value of the wrong type, so a
 * caller gets a complete result or an exception, never a half-filled one.
 */
#include "models/update_info_model.h"

#include "platform/errors.h"

#include <QRegularExpression>

namespace {

// The result refers into `object`, so it is usable only while that document lives unchanged. When
// `object` is no JSON object, find gives end() and the key counts as missing.
const OrderedJson &member(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw FormatError(QStringLiteral("Falta la clave \"%1\"").arg(QLatin1String(key)));
    return *found;
}

QString stringMember(const OrderedJson &object, const char *key)
{
    const OrderedJson &value = member(object, key);
    if (!value.is_string())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un texto").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

// Missing and null both give an absent text.
std::optional<QString> optionalStringMember(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un texto o null").arg(QLatin1String(key)));
    return QString::fromStdString(found->get<std::string>());
}

// Missing and null both give 0, the value that formattedSize shows as unknown.
qint64 optionalSizeMember(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return 0;
    // A fraction such as 5.0 is refused like a text. An unsigned number above the signed 64-bit
    // range turns negative in get<long long>, so this test refuses it too.
    if (!found->is_number_integer() || found->get<long long>() < 0)
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un entero no negativo o null").arg(QLatin1String(key)));
    return qint64(found->get<long long>());
}

void requireObject(const OrderedJson &json, const QString &what)
{
    if (!json.is_object())
        throw FormatError(QStringLiteral("%1 debe ser un objeto JSON").arg(what));
}

// A release may carry one package per platform, named sendaluz-bot-<version>-<platform>-<cpu>.zip:
// the first ".zip" asset whose name is marked for this platform; else the first ".zip" asset (a
// release with one package for every platform); otherwise the first asset, whatever its name.
const OrderedJson &chooseAsset(const OrderedJson &release, PlatformFlavor platform)
{
    const OrderedJson &assets = member(release, "assets");
    if (!assets.is_array())
        throw FormatError(QStringLiteral("La clave \"assets\" debe ser una lista"));
    if (assets.empty())
        throw FormatError(QStringLiteral("La versión publicada no tiene archivos (\"assets\" está vacía)"));
    // The hyphens on both sides belong to the mark: "mywindows.zip" does not count as a Windows
    // package.
    const QLatin1String platformMark = platform == PlatformFlavor::windows ? QLatin1String("-windows-")
                                                                          : QLatin1String("-linux-");
    const OrderedJson *firstZip = nullptr;
    // For Linux, the list "a-windows-x64.zip", "a.zip", "a-linux-x64.zip" remembers the first and
    // returns the third. The loop ends at a match, so the entries after it have not been checked.
    for (const OrderedJson &asset : assets) {
        requireObject(asset, QStringLiteral("Cada archivo de \"assets\""));
        const QString name = stringMember(asset, "name");
        if (!name.endsWith(QLatin1String(".zip")))
            continue;
        if (name.contains(platformMark, Qt::CaseInsensitive))
            return asset;
        if (!firstZip)
            firstZip = &asset;
    }
    // The list is known not to be empty here, so front() is valid.
    return firstZip ? *firstZip : assets.front();
}

// GitHub publishes an asset's digest as "sha256:" followed by 64 hex digits, and null for
// assets uploaded before digests existed. Anything else cannot be checked, so counts as none.
QString sha256Digest(const OrderedJson &asset)
{
    static const QRegularExpression pattern(QStringLiteral("^sha256:([0-9a-fA-F]{64})$"));
    const auto digest = optionalStringMember(asset, "digest");
    if (!digest)
        return {};
    // Lower case gives the same digest one spelling, so it can be compared as text. 63 digits or
    // another prefix give an empty string, not an error.
    const auto match = pattern.match(*digest);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// The signature that a release publishes beside its package: the asset named like it plus ".sig".
QString signatureUrlFor(const OrderedJson &release, const QString &packageName)
{
    // For "bot.zip" this seeks "bot.zip.sig", compared exactly, case included.
    const QString signatureName = packageName + QStringLiteral(".sig");
    for (const OrderedJson &asset : member(release, "assets")) {
        // chooseAsset may have stopped before this entry, so its shape is tested again: one that
        // is no object or has no text as name is passed over. A matching entry must carry its
        // address, or stringMember raises.
        const auto name = asset.is_object() ? asset.find("name") : asset.end();
        if (name != asset.end() && name->is_string() && QString::fromStdString(name->get<std::string>()) == signatureName)
            return stringMember(asset, "browser_download_url");
    }
    return {};
}

QDateTime isoDateTimeMember(const OrderedJson &object, const char *key)
{
    const QString text = stringMember(object, key);
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatError(QStringLiteral("La clave \"%1\" no es una fecha ISO-8601: %2").arg(QLatin1String(key), text));
    // A text with an offset is converted: "2024-03-05T01:30:00+02:00" becomes 23:30 on 4 March.
    // One without an offset is read as local time first.
    return parsed.toUTC();
}

} // namespace

UpdateInfo UpdateInfo::fromGitHubRelease(const OrderedJson &release, PlatformFlavor platform)
{
    requireObject(release, QStringLiteral("La versión publicada"));
    // A reference into `release`, not a copy; the fields below are read through it before the
    // function returns.
    const OrderedJson &asset = chooseAsset(release, platform);
    const std::optional<QString> body = optionalStringMember(release, "body");

    UpdateInfo info;
    info.version = stringMember(release, "tag_name").remove(u'v');
    info.downloadUrl = stringMember(asset, "browser_download_url");
    // Only a missing or null description gets the replacement; an empty one stays empty.
    info.changelog = body.value_or(QStringLiteral("Sin notas de la versión"));
    info.releaseDate = isoDateTimeMember(release, "published_at");
    info.downloadSize = optionalSizeMember(asset, "size");
    info.downloadDigest = sha256Digest(asset);
    // Looks in the description itself, so the replacement text used for the changelog plays no
    // part.
    info.isMandatory = body.value_or(QString()).toLower().contains(QLatin1String("[mandatory]"));
    info.signatureUrl = signatureUrlFor(release, stringMember(asset, "name"));
    return info;
}

QString UpdateInfo::formattedSize() const
{
    constexpr qint64 kilobyte = 1024;
    constexpr qint64 megabyte = 1024 * 1024;
    if (downloadSize == 0)
        return QStringLiteral("Desconocido");
    if (downloadSize < kilobyte)
        return QStringLiteral("%1 B").arg(downloadSize);
    if (downloadSize < megabyte)
        return QStringLiteral("%1 KB").arg(double(downloadSize) / kilobyte, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(downloadSize) / megabyte, 0, 'f', 1);
}

// Each count is the whole elapsed time in its unit, not a remainder, and days are spans of 24
// hours, not calendar days: 30 hours give days 1 and so "Ayer", even when two midnights have
// passed.
QString UpdateInfo::formattedDate(const QDateTime &now) const
{
    // Integer division truncates towards zero, also for a date in the future.
    const qint64 elapsedMs = releaseDate.msecsTo(now);
    const qint64 days = elapsedMs / (24 * 3600 * 1000);
    const qint64 hours = elapsedMs / (3600 * 1000);
    const qint64 minutes = elapsedMs / (60 * 1000);
    // Hours are reached only below one full day: 90 minutes give hours 1, while 59 minutes give
    // hours 0 and fall through to the minutes.
    if (days == 0 && hours != 0)
        return QStringLiteral("Hace %1 horas").arg(hours);
    if (days == 0)
        return QStringLiteral("Hace %1 minutos").arg(minutes);
    if (days == 1)
        return QStringLiteral("Ayer");
    if (days < 7)
        return QStringLiteral("Hace %1 días").arg(days);
    // From seven days on the date is shown as the UTC day, without leading zeros.
    const QDate published = releaseDate.toUTC().date();
    return QStringLiteral("%1/%2/%3").arg(published.day()).arg(published.month()).arg(published.year());
}

// The digest and the signature address are left out, so an UpdateInfo cannot be fully rebuilt from
// this. The date is written in UTC with milliseconds.
OrderedJson UpdateInfo::toJson() const
{
    return OrderedJson{
        {"version", version.toStdString()},
        {"downloadUrl", downloadUrl.toStdString()},
        {"changelog", changelog.toStdString()},
        {"releaseDate", releaseDate.toUTC().toString(Qt::ISODateWithMs).toStdString()},
        {"downloadSize", downloadSize},
        {"isMandatory", isMandatory},
    };
}
