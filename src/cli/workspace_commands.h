#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// The commands that read the workspace: `config`, `scripts`, `validate`. Each answers the exit code.
namespace WorkspaceCommands {
[[nodiscard]] QCoro::Task<int> config(const CliArguments &arguments, QString applicationDir);
[[nodiscard]] QCoro::Task<int> scripts(const CliArguments &arguments, QString applicationDir);
[[nodiscard]] QCoro::Task<int> validate(const CliArguments &arguments, QString applicationDir);
} // namespace WorkspaceCommands
