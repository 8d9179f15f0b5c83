#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Watches one folder (not its sub-folders) and reports every entry that appears in its listing,
// once per appearance: a file that is rewritten in place is not reported again, one that is
// deleted and made anew is. Entries present when the watch starts are not reported.
class FolderCreationWatcher : public QObject {
    Q_OBJECT

public:
    using EntryHandler = std::function<void(const QString &entryPath)>;

    FolderCreationWatcher(QString folderPath, EntryHandler onEntryCreated, QObject *parent = nullptr);

    // False when the system refused to watch the folder (it is missing, or out of watches).
    bool isWatching() const;
    // Reports what appeared since the last report, then nothing more. The system's notice of an
    // entry made just before the stop (a screenshot taken as a script ends) may not have been
    // handled yet; the entry is reported all the same.
    void stop();

private:
    QSet<QString> listEntries() const;
    void compareListing();

    QString m_folderPath;
    EntryHandler m_onEntryCreated;
    QFileSystemWatcher m_watcher;
    QSet<QString> m_knownEntries;
};
