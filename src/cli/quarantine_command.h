#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `quarantine add SCRIPT --until YYYY-MM-DD --reason TEXT`, `quarantine list [--json]` and
// `quarantine remove SCRIPT`: the scripts whose failures `run` does not count until a date, kept
// in the application folder (cuarentena.json). Adding a script already in quarantine replaces
// its date and reason.
namespace QuarantineCommand {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace QuarantineCommand
