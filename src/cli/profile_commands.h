#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `profiles list`, `profiles show NAME` and `profiles import FILE --name NAME [--replace]`: the
// test-data profiles of the application folder. Each answers the exit code.
namespace ProfileCommands {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace ProfileCommands
