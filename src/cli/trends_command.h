#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `trends [--days N] [--json]`: the history's trends of the last N days (30 by default), one
// script (and test-data profile) a line: finished runs, passed, failed, cancelled, flaky, pass
// rate, median and slowest length of a passing run, and the causes of the failures, separated by
// tabs; with --json, the same with each script's last runs and the runs of each day.
namespace TrendsCommand {
inline constexpr int maxDays = 3650;
[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);
} // namespace TrendsCommand
