#pragma once

#include <QString>
#include <QStringList>

// Puts a freshly cloned repository in the place of the workspace and keeps what belongs to the
// user: the evidence folders, `config.json` and the backups of it. The new folder lies beside
// the workspace (same parent), so every step is a rename on one file system.
//
// The replacement happens whole or not at all: the old workspace is first renamed aside, which
// fails at once while a program holds one of its files open (Windows); when any later move
// fails, every move done is undone and the old workspace returns to its place. Only after the
// new workspace stands in place is the old one deleted.
class WorkspaceReplacement {
public:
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
    // and the new folder is left for its owner to remove.
    Outcome run() const;

    // The names in the top of a workspace that belong to the user and survive a clone.
    static bool isUserEntry(const QString &name);

private:
    QString m_workspacePath;
    QString m_newFolderPath;
};
