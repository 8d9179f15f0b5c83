#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `update check`: asks the release repository whether a newer version is published. Exit code 0
// whether or not there is one, 1 when the release repository could not be asked.
namespace UpdateCommand {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace UpdateCommand
