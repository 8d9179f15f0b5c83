#pragma once

#include "platform/platform_flavor.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// The places the updater works with, written with the platform's separator.
struct UpdaterPaths {
    QString applicationDir; // target of the copy
    QString executableName; // started again once the files are in place
    QString tempDir;        // the update's working folder, removed at the end
    QString extractedDir;   // the unpacked package, inside tempDir
};

// The pauses of the Unix updater. The first one gives the application time to end before its
// files are replaced. The Windows batch file has its own fixed pauses.
struct UpdaterPauses {
    std::chrono::seconds beforeCopy{2};
    std::chrono::seconds beforeCleanup{1};
    std::chrono::seconds beforeStart{2};
    std::chrono::seconds beforeExit{2};
};

// The text of the updater that replaces the application's files after it has ended: a batch file
// run by cmd.exe on Windows, a shell script run by /bin/sh elsewhere, doing the same steps in the
// same order. Pure functions, so every form is checked on any system.
namespace UpdaterScript {
QString fileName(PlatformFlavor flavor); // update_installer.bat or update_installer.sh
QByteArray windowsBatch(const UpdaterPaths &paths);
QByteArray unixShell(const UpdaterPaths &paths, const UpdaterPauses &pauses = {});
QByteArray forFlavor(PlatformFlavor flavor, const UpdaterPaths &paths, const UpdaterPauses &pauses = {});
} // namespace UpdaterScript
