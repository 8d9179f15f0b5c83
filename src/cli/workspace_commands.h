#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// The commands that read the workspace: `config`, `scripts`, `validate`. Each answers the exit code.
namespace WorkspaceCommands {
QCoro::Task<int> config(const CliArguments &arguments, QString applicationDir);
QCoro::Task<int> scripts(const CliArguments &arguments, QString applicationDir);
QCoro::Task<int> validate(const CliArguments &arguments, QString applicationDir);
} // namespace WorkspaceCommands
