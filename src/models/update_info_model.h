#pragma once

#include "models/config_model.h"
#include "platform/platform_flavor.h"

#include <QDateTime>
#include <QString>

// One release published in the release repository, made once from the GitHub REST API's
// latest-release document and never changed afterwards.
struct UpdateInfo {
    QString version;          // the tag with every lower-case "v" removed
    QString downloadUrl;      // the chosen asset's download address
    QString changelog;        // the release's description, or "Sin notas de la versión"
    QDateTime releaseDate;    // publication time, in UTC
    qint64 downloadSize = 0;  // the chosen asset's size in bytes; 0 when not stated
    QString downloadDigest;   // SHA-256 of the asset as 64 lower-case hex digits; empty when none
    bool isMandatory = false; // the description carries "[mandatory]" in any case
    QString signatureUrl;     // download address of the asset "<chosen asset's name>.sig"; empty when none

    // Raises FormatError when a required field is missing or of the wrong type, or when the
    // release has no asset. The package of `platform` is chosen among the assets (see the .cpp).
    static UpdateInfo fromGitHubRelease(const OrderedJson &release, PlatformFlavor platform = currentPlatformFlavor());

    // "Desconocido", "512 B", "1.5 KB", "15.0 MB".
    QString formattedSize() const;
    // How long ago the release was published, seen from `now`: "Hace 3 horas", "Ayer", "5/3/2024".
    QString formattedDate(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    OrderedJson toJson() const;
    bool operator==(const UpdateInfo &) const = default;
};
