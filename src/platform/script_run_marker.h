#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// Tells every process of the program that scripts are running on the workspace of one
// application folder, and whose evidence folders those runs write (or that a repository
// operation is replacing the workspace). While this process has a live run it holds a lock file
// of its own in the folder `.script_runs` beside the workspace, and lists the live runs' evidence
// folders in a file of the same name ending in ".folders"; a repository operation holds one in
// `.repository_operations`. The lock of a process that ended without letting go (a crash) counts
// for nothing, its list neither, and both are cleared by the next look: a run is live exactly
// while a living process says so.
class ScriptRunMarker {
public:
    enum class Activity { scriptRuns, repositoryOperation };

    explicit ScriptRunMarker(QString applicationDir, Activity activity = Activity::scriptRuns);
    ~ScriptRunMarker();
    ScriptRunMarker(const ScriptRunMarker &) = delete;
    ScriptRunMarker &operator=(const ScriptRunMarker &) = delete;

    // Holds the mark while `running` or while any evidence folder is listed, lets it go
    // otherwise. A mark that cannot be written only makes this process invisible to the others;
    // it is reported as a diagnostic.
    void setRunning(bool running);
    void setLiveEvidenceFolders(const QStringList &folders);
    bool isHeld() const;

    // Whether any process, this one included, marks running scripts for the application folder.
    static bool anyRunning(const QString &applicationDir, Activity activity = Activity::scriptRuns);
    // The evidence folders of every live run of any process, this one included.
    static QStringList liveEvidenceFolders(const QString &applicationDir);

private:
    void update();
    QString lockPath() const;
    QString foldersPath() const;

    QString m_applicationDir;
    Activity m_activity;
    bool m_running = false;
    QStringList m_folders;
    QStringList m_foldersWritten;
    std::unique_ptr<QLockFile> m_lock;
};
