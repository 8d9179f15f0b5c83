#pragma once

#include "models/config_model.h"

#include <optional>

// What a repository operation reads and changes of the application state: whether scripts run
// on the workspace, whether it holds a clone, and the configuration in use.
class WorkspaceState {
public:
    virtual ~WorkspaceState() = default;

    // In this process or in another one of the program on the same application folder.
    virtual bool isAnyExecutionRunning() const = 0;
    virtual bool isRepositoryCloned() const = 0;
    virtual void setRepositoryCloned(bool cloned) = 0;
    virtual const std::optional<ConfigModel> &currentConfig() const = 0;
};
