#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// The repository commands, driven the way the Git settings screen drives the same operations:
// `credentials set`, `clone`, `pull`, `switch-branch`, `current-branch`. Progress lines go to
// standard output as the screen's log shows them; each answers the exit code.
namespace GitCommands {
[[nodiscard]] QCoro::Task<int> credentials(const CliArguments &arguments, QString applicationDir);
[[nodiscard]] QCoro::Task<int> clone(const CliArguments &arguments, QString applicationDir);
[[nodiscard]] QCoro::Task<int> pull(const CliArguments &arguments, QString applicationDir);
[[nodiscard]] QCoro::Task<int> switchBranch(const CliArguments &arguments, QString applicationDir);
[[nodiscard]] QCoro::Task<int> currentBranch(const CliArguments &arguments, QString applicationDir);
} // namespace GitCommands
