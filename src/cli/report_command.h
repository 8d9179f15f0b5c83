#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `report FOLDER [--output FILE]`: writes the HTML report of one evidence folder (informe.html in
// the folder unless another file is named) and prints its path. FOLDER is a path, or the name of a
// folder below the workspace's evidence folder.
namespace ReportCommand {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace ReportCommand
