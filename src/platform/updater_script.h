#pragma once

#include "platform/platform_flavor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// The places the updater works with, written with the platform's separator.
struct UpdaterPaths {
    QString applicationDir; // target of the copy
    QString executableName; // started again once the files are in place
    QString tempDir;        // the update's working folder, removed at the end
    QString extractedDir;   // the unpacked package, inside tempDir
};

// The updater's times. The pauses are those of the Unix updater (the Windows batch file has its
// own fixed pauses); the first one gives the application time to end before its files are moved.
// The start time limit is both updaters': how long the new version has to write its started mark
// before the previous version is put back.
struct UpdaterTimes {
    std::chrono::seconds beforeCopy{2};
    std::chrono::seconds beforeCleanup{1};
    std::chrono::seconds beforeStart{2};
    std::chrono::seconds beforeExit{2};
    std::chrono::seconds startTimeLimit{60};
};

// The text of the updater that replaces the application's files after it has ended: a batch file
// run by cmd.exe on Windows, a shell script run by /bin/sh elsewhere, doing the same steps in the
// same order. It keeps the installed version in version-anterior, starts the new one with
// --mark-started and, when no started mark appears in time, puts the previous version back and
// starts it with a note saying which version failed. Pure functions, so every form is checked on
// any system.
namespace UpdaterScript {

// Names in the application folder and in the update's working folder that both the program and
// the updater use.
inline const QString previousVersionFolder = QStringLiteral("version-anterior");
inline const QString startedMarkName = QStringLiteral("started");                     // in tempDir
inline const QString failedStartNoteName = QStringLiteral("actualizacion-fallida.txt"); // tempDir, then the application folder
inline const QString startedFlag = QStringLiteral("--mark-started");

QString fileName(PlatformFlavor flavor); // update_installer.bat or update_installer.sh
// The entries of the application folder that the updater never moves: the user's workspace and
// test-data profiles, the marks of running scripts, the update's own files and the previous version.
QStringList entriesKeptInPlace(PlatformFlavor flavor);

QByteArray windowsBatch(const UpdaterPaths &paths, const UpdaterTimes &times = {});
QByteArray unixShell(const UpdaterPaths &paths, const UpdaterTimes &times = {});
QByteArray forFlavor(PlatformFlavor flavor, const UpdaterPaths &paths, const UpdaterTimes &times = {});

} // namespace UpdaterScript
