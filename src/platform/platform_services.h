#pragma once

#include <QStringList>

// The platform services that the application uses (preference store, standard folders, secure
// credential store), checked once at start-up. A service that is not available is reported with
// one line on standard output and start-up goes on: the features that need it fail on their own
// with a clear message when used.
namespace PlatformServices {
// The standard folders and the preference store. The names of the services that are not
// available (empty when all are).
QStringList registerAll();
// The secure credential store's way in (on Linux the session bus). Reaching it takes round trips
// to another process, so the application checks it once its window is on screen.
QStringList checkCredentialStore();
} // namespace PlatformServices
