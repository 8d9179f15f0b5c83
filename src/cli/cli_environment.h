#pragma once

#include "providers/app_state_provider.h"
#include "services/update_service.h"

#include <QString>

// The services of a command line run. They are the application's own, built for the given
// application folder; a few environment variables, meant for test and staging machines, point
// them elsewhere without rebuilding:
//   SENDALUZ_REPOSITORY_URL  the test repository that `clone` clones
//   SENDALUZ_GITHUB_API_URL  the base address of the release API that `update check` asks
//   SENDALUZ_EXTRA_CA_FILE   a PEM file of certificate authorities trusted besides the system's
// When they are unset the program behaves exactly as the desktop application.
namespace CliEnvironment {
AppServices services(const QString &applicationDir);
// Makes the application folder and its parents when they are missing; raises AppError when it
// cannot.
void makeApplicationDir(const QString &applicationDir);
// Raises AppError when SENDALUZ_EXTRA_CA_FILE names a file without any certificate.
UpdateService::Settings updateSettings(const QString &applicationDir);
// The certificates of SENDALUZ_EXTRA_CA_FILE (none when unset), for every HTTPS request of the
// command line; raises AppError as above.
QList<QSslCertificate> extraCaCertificates();
} // namespace CliEnvironment
