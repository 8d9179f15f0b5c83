/*
 * Marks this process as busy with a lock file named after its process id, and lets other processes
 * judge such marks by trying to take the lock. Both setters only store their value and leave the
 * work to update(), which alone takes the lock and which, for script runs, writes the folder list
 * once the lock is held. The static queries scan one activity's folder and put every lock they
 * look at through stateOf(), which also clears the stale ones.
 */
#include "platform/script_run_marker.h"

#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <nlohmann/json.hpp>

namespace {

const QString lockSuffix = QStringLiteral(".lock");
const QString foldersSuffix = QStringLiteral(".folders");

QString markerFolder(const QString &applicationDir, ScriptRunMarker::Activity activity)
{
    return QDir(applicationDir).filePath(activity == ScriptRunMarker::Activity::scriptRuns
                                             ? QStringLiteral(".script_runs")
                                             : QStringLiteral(".repository_operations"));
}

QByteArray foldersText(const QStringList &folders)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QString &folder : folders)
        list.push_back(folder.toStdString());
    return QByteArray::fromStdString(list.dump());
}

QStringList foldersOf(const QByteArray &text)
{
    QStringList folders;
    // The false argument turns exceptions off: malformed text gives a discarded value, which is
    // not an array and so yields an empty list.
    const nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return folders;
    for (const nlohmann::json &folder : list) {
        if (folder.is_string())
            folders.append(QString::fromStdString(folder.get<std::string>()));
    }
    return folders;
}

enum class MarkState { live, stale, unknown };

// Whether the process that wrote the lock still lives; a stale lock is taken over and let go,
// which removes it, and its list of folders with it.
MarkState stateOf(const QString &lockPath)
{
    QLockFile probe(lockPath);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        // The list's path is the lock's with the suffix swapped: 4321.lock loses its last 5
        // characters and becomes 4321.folders.
        QFile::remove(lockPath.chopped(lockSuffix.size()) + foldersSuffix);
        return MarkState::stale;
    }
    // Only LockFailedError says that another holder has the lock. Other errors, such as a missing
    // permission, prove nothing about the owner, and both queries count unknown as not live.
    return probe.error() == QLockFile::LockFailedError ? MarkState::live : MarkState::unknown;
}

QStringList markLocks(const QString &applicationDir, ScriptRunMarker::Activity activity)
{
    const QDir folder(markerFolder(applicationDir, activity));
    QStringList locks;
    for (const QString &mark : folder.entryList({QStringLiteral("*") + lockSuffix}, QDir::Files | QDir::Hidden))
        locks.append(folder.filePath(mark));
    return locks;
}

} // namespace

ScriptRunMarker::ScriptRunMarker(QString applicationDir, Activity activity)
    : m_applicationDir(std::move(applicationDir)), m_activity(activity)
{
}

ScriptRunMarker::~ScriptRunMarker()
{
    // Only a holder removes the list. The lock goes after this body, when m_lock is destroyed,
    // since QLockFile unlocks in its destructor.
    if (m_lock)
        QFile::remove(foldersPath());
}

bool ScriptRunMarker::isHeld() const
{
    return m_lock != nullptr;
}

QString ScriptRunMarker::lockPath() const
{
    return QDir(markerFolder(m_applicationDir, m_activity)).filePath(QString::number(QCoreApplication::applicationPid()) + lockSuffix);
}

QString ScriptRunMarker::foldersPath() const
{
    return QDir(markerFolder(m_applicationDir, m_activity)).filePath(QString::number(QCoreApplication::applicationPid()) + foldersSuffix);
}

void ScriptRunMarker::setRunning(bool running)
{
    m_running = running;
    update();
}

void ScriptRunMarker::setLiveEvidenceFolders(const QStringList &folders)
{
    m_folders = folders;
    update();
}

void ScriptRunMarker::update()
{
    // Either reason is enough: after setRunning(false) the mark stays while folders are still
    // listed, and goes once that list is empty too.
    const bool wanted = m_running || !m_folders.isEmpty();
    if (!wanted) {
        if (m_lock) {
            QFile::remove(foldersPath());
            m_foldersWritten.clear();
            m_lock.reset(); // unlocks and removes the file
        }
        return;
    }
    if (!m_lock) {
        const QString folder = markerFolder(m_applicationDir, m_activity);
        QDir().mkpath(folder);
        auto lock = std::make_unique<QLockFile>(lockPath());
        // Only the end of its process makes a mark stale, however long a run takes.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            Diagnostics::line(QStringLiteral("No se pudo dejar la marca de actividad en ") + folder);
            // m_lock stays null here, so the next call of either setter tries to take the lock
            // again.
            return;
        }
        m_lock = std::move(lock);
    }
    // Only runs list their folders.
    if (m_activity != Activity::scriptRuns || (m_folders == m_foldersWritten && QFile::exists(foldersPath())))
        return;
    // Written before any reader trusts it: the lock is held already, and the list replaces the
    // old one whole.
    try {
        FileIo::writeAllBelow(m_applicationDir, foldersPath(), foldersText(m_folders));
        // Set only after the write succeeded, so after a failed one the next update() with the
        // same folders writes again.
        m_foldersWritten = m_folders;
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("No se pudo anotar las carpetas de las ejecuciones en curso: ") + errorText(error));
    }
}

bool ScriptRunMarker::anyRunning(const QString &applicationDir, Activity activity)
{
    for (const QString &lock : markLocks(applicationDir, activity)) {
        // The first live mark settles the answer, so stale locks after it stay until a later look.
        if (stateOf(lock) == MarkState::live)
            return true;
    }
    return false;
}

QStringList ScriptRunMarker::liveEvidenceFolders(const QString &applicationDir)
{
    QStringList folders;
    for (const QString &lock : markLocks(applicationDir, Activity::scriptRuns)) {
        if (stateOf(lock) != MarkState::live)
            continue;
        // Caught per mark, so that one unreadable list does not lose the folders of the other
        // processes. A folder named by two lists appears twice in the result.
        try {
            folders += foldersOf(FileIo::readAll(lock.chopped(lockSuffix.size()) + foldersSuffix, 1 << 20));
        } catch (const std::exception &) {
            // a process that marks runs without a list (yet): it names no folder
        }
    }
    return folders;
}
