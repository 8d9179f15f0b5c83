#pragma once

#include "cli/cli_arguments.h"

#include "models/evidence_folder.h"

#include <QList>
#include <QString>

#include <QCoroTask>

// `history [--sort date|name|size] [--asc] [--json]`: the evidence folders as the history screen
// sums them, one a line: script, date, images, size, path, and the run's status and exit code from
// its record ("-" where there is none), separated by tabs; with --json, a JSON array of one object
// per folder, for pipelines that work on the results (with the failure cause of failed runs).
// `history clean --older-than DAYS [--yes]`: deletes the folders dated more than DAYS × 24 hours
// ago, as the history screen's clean-up does; without --yes it only lists them.
namespace HistoryCommand {
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
// Every evidence folder of the application folder's history, failed runs with their failure
// cause; skipped folders and damaged failure-cause rules are told on standard error.
[[nodiscard]] QCoro::Task<QList<EvidenceFolder>> scanHistory(QString applicationDir);
} // namespace HistoryCommand
