#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `compare A B [--junit] [--json]`: what changed from A to B. A and B are each an evidence folder
// (a path, or a folder name of the history), or a day of the history (YYYY-MM-DD: the last run of
// each script that day); with --junit, two JUnit reports of pipelines. Prints the new failures,
// the scripts fixed, those still failing and the passing scripts whose length changed by more
// than 20 %; --json prints the same as one object. Exit code 1 when there is a new failure; 2
// when an argument names nothing that can be read.
namespace CompareCommand {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace CompareCommand
