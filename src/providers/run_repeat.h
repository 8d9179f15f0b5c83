#pragma once

#include "models/run_record.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class AppStateProvider;

// Running a recorded run again: a new execution of the same script with the recorded
// configuration. The record keeps its secrets masked, so those are taken from the run's profile
// when it still exists, else from the current configuration.
namespace RunRepeat {

struct Result {
    std::optional<QString> executionId; // the new execution, now the active one
    QString error;                      // why none was opened, for the user
    bool cardDiffers = false;           // the current card replaces a different recorded one
};

[[nodiscard]] QCoro::Task<Result> openExecution(AppStateProvider &state, RunRecord record);

} // namespace RunRepeat
