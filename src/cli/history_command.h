#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `history [--sort date|name|size] [--asc] [--json]`: the evidence folders as the history screen
// sums them, one a line: script, date, images, size, path, and the run's status and exit code from
// its record ("-" where there is none), separated by tabs; with --json, a JSON array of one object
// per folder, for pipelines that work on the results.
// `history clean --older-than DAYS [--yes]`: deletes the folders dated more than DAYS × 24 hours
// ago, as the history screen's clean-up does; without --yes it only lists them.
namespace HistoryCommand {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace HistoryCommand
