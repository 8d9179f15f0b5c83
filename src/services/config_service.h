#pragma once

#include "models/config_model.h"
#include "platform/workspace_layout.h"

#include <QString>

// Keeps the test configuration on disk: `config.json` in the workspace (created with the defaults
// when missing, replaced by them after a backup when damaged) and one temporary copy per
// execution in `temp_configs`, handed to the script that runs it. Holds nothing in memory.
class ConfigService {
public:
    explicit ConfigService(QString applicationDir, PlatformFlavor flavor = currentPlatformFlavor());

    // Both create the workspace folder (with its parents) when it does not exist; a workspace that
    // an interrupted clone left aside is put back in its place first.
    QString getWorkspacePath() const;
    QString getConfigPath() const;

    // Never gives nothing: any problem falls back to the defaults. Raises only when even writing
    // the defaults fails.
    ConfigModel readConfig() const;
    void writeConfig(const ConfigModel &config) const;
    // Returns the path written: temp_configs/config_<id>.json.
    QString writeTemporaryConfig(const ConfigModel &config, const QString &executionId) const;
    // Never raises: a failure is only reported on standard output.
    void deleteTemporaryConfig(const QString &executionId) const;

private:
    // Puts back a workspace that an interrupted clone left aside, saying so on the diagnostics.
    void restoreInterruptedReplacement() const;
    // Copies a damaged file beside itself; false when the copy could not be made.
    bool backUpDamagedFile(const QString &configPath) const;

    WorkspaceLayout m_layout;
};
