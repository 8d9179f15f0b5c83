#include "platform/folder_creation_watcher.h"

#include <QDir>

#include <algorithm>

FolderCreationWatcher::FolderCreationWatcher(QString folderPath, EntryHandler onEntryCreated, QObject *parent)
    : QObject(parent), m_folderPath(std::move(folderPath)), m_onEntryCreated(std::move(onEntryCreated))
{
    m_knownEntries = listEntries();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderCreationWatcher::compareListing);
    m_watcher.addPath(m_folderPath);
}

bool FolderCreationWatcher::isWatching() const
{
    return !m_watcher.directories().isEmpty();
}

void FolderCreationWatcher::stop()
{
    if (!isWatching())
        return;
    m_watcher.disconnect(this);
    m_watcher.removePaths(m_watcher.directories());
    compareListing();
}

QSet<QString> FolderCreationWatcher::listEntries() const
{
    const QStringList names =
        QDir(m_folderPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return QSet<QString>(names.cbegin(), names.cend());
}

void FolderCreationWatcher::compareListing()
{
    // The system says only that something changed: the new entries are those that the previous
    // listing did not have. Names are reported sorted, so one event's entries come in a stable order.
    QSet<QString> currentEntries = listEntries();
    QStringList created;
    for (const QString &name : std::as_const(currentEntries)) {
        if (!m_knownEntries.contains(name))
            created.append(name);
    }
    m_knownEntries = std::move(currentEntries);
    std::sort(created.begin(), created.end());

    const QDir folder(m_folderPath);
    for (const QString &name : std::as_const(created))
        m_onEntryCreated(folder.filePath(name));
}
