#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Tells every process of the program that scripts are running on the workspace of one
// application folder (or that a repository operation is replacing it). While this process does
// so it holds a lock file of its own in a folder beside the workspace (`.script_runs`,
// `.repository_operations`); the file of a process that ended without letting go (a crash)
// counts for nothing and is cleared by the next look.
class ScriptRunMarker {
public:
    enum class Activity { scriptRuns, repositoryOperation };

    explicit ScriptRunMarker(QString applicationDir, Activity activity = Activity::scriptRuns);
    ~ScriptRunMarker();
    ScriptRunMarker(const ScriptRunMarker &) = delete;
    ScriptRunMarker &operator=(const ScriptRunMarker &) = delete;

    // Holds the mark while `running`, lets it go otherwise. A mark that cannot be written only
    // makes this process invisible to the others; it is reported as a diagnostic.
    void setRunning(bool running);
    bool isHeld() const;

    // Whether any process, this one included, marks running scripts for the application folder.
    static bool anyRunning(const QString &applicationDir, Activity activity = Activity::scriptRuns);

private:
    QString m_applicationDir;
    Activity m_activity;
    std::unique_ptr<QLockFile> m_lock;
};
