#pragma once

#include "platform/errors.h"

#include <QString>
#include <QStringList>

// Puts a freshly cloned repository in the place of the workspace and keeps what belongs to the
// user: the evidence folders, `config.json` and the backups of it. The new folder lies beside
// the workspace (same parent), so every step is a rename on one file system.
//
// The replacement happens whole or not at all: the old workspace is first renamed aside, which
// fails at once while a program holds one of its files open (Windows); when any later move
// fails, every move done is undone and the old workspace returns to its place. Only after the
// new workspace stands in place is the old one deleted. Every move is written to a journal
// beside the workspace before it is made, so that a replacement cut short by a crash is undone
// at the next start (recoverInterrupted).
//
// Names in the application folder: the clone's folder ".workspace-clone-XXXXXX", the old
// workspace aside as that name and "-anterior", the journal as that name and ".moves", and the
// lock ".workspace-clone.lock" that one clone at a time holds, across the program's processes.
class WorkspaceReplacement {
public:
    // Not every move could be undone: the user's files are split between the old workspace aside
    // and the new folder, which the message names; neither may be deleted.
    class IncompleteUndo : public AppError {
    public:
        using AppError::AppError;
    };

    struct Outcome {
        bool replacedExisting = false;    // an old workspace stood in the place
        QStringList keptNames;            // names of the user's entries carried over, in order
        bool repositoryConfigSetAside = false; // the clone carried its own config.json
        QString leftoverPath;             // the old workspace when it could not be deleted
    };

    WorkspaceReplacement(QString workspacePath, QString newFolderPath);

    // Whether an old workspace stands in the place (a folder, or anything else at that name).
    bool hasExisting() const;
    // Raises AppError when what stands at the workspace's name is not a folder that can be
    // replaced (a link, a file).
    static void checkReplaceable(const QString &workspacePath);
    // Raises AppError naming the entry that could not be moved; the workspace is then as it was
    // and the new folder is left for its owner to remove. When not every move could be undone it
    // raises IncompleteUndo instead.
    Outcome run() const;

    // The names in the top of a workspace that belong to the user and survive a clone.
    static bool isUserEntry(const QString &name);

    static QString stagingTemplate(const QString &applicationDir);
    static QString lockPath(const QString &applicationDir);

    // Whether a journal tells of a replacement that was not finished or not wholly undone.
    static bool hasInterruptedReplacement(const QString &applicationDir);
    // Both are called with the lock held (no clone runs) and give one line for what they did.
    // Undoes a replacement that a crash cut short: every move of its journal that was made is
    // moved back, so the old workspace returns whole to its place. A journal that cannot be
    // undone whole stays for a later try, and the line names the folders that hold the files.
    static QStringList recoverInterrupted(const QString &workspacePath);
    // Removes the folders that interrupted clones left behind; a folder whose replacement began
    // (its old workspace aside, or its journal) is never touched.
    static QStringList removeStaleCloneFolders(const QString &applicationDir);

private:
    QString m_workspacePath;
    QString m_newFolderPath;
};
