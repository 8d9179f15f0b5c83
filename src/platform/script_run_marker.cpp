#include "platform/script_run_marker.h"

#include "platform/diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

namespace {

QString markerFolder(const QString &applicationDir, ScriptRunMarker::Activity activity)
{
    return QDir(applicationDir).filePath(activity == ScriptRunMarker::Activity::scriptRuns
                                             ? QStringLiteral(".script_runs")
                                             : QStringLiteral(".repository_operations"));
}

} // namespace

ScriptRunMarker::ScriptRunMarker(QString applicationDir, Activity activity)
    : m_applicationDir(std::move(applicationDir)), m_activity(activity)
{
}

ScriptRunMarker::~ScriptRunMarker() = default;

bool ScriptRunMarker::isHeld() const
{
    return m_lock != nullptr;
}

void ScriptRunMarker::setRunning(bool running)
{
    if (running == isHeld())
        return;
    if (!running) {
        m_lock.reset(); // unlocks and removes the file
        return;
    }
    const QString folder = markerFolder(m_applicationDir, m_activity);
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(
        QDir(folder).filePath(QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".lock")));
    // Only the end of its process makes a mark stale, however long a run takes.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        Diagnostics::line(QStringLiteral("No se pudo dejar la marca de actividad en ") + folder);
        return;
    }
    m_lock = std::move(lock);
}

bool ScriptRunMarker::anyRunning(const QString &applicationDir, Activity activity)
{
    const QDir folder(markerFolder(applicationDir, activity));
    const QStringList marks = folder.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &mark : marks) {
        QLockFile probe(folder.filePath(mark));
        probe.setStaleLockTime(0);
        // A mark whose process is gone is taken over and let go, which removes it.
        if (probe.tryLock(0)) {
            probe.unlock();
            continue;
        }
        if (probe.error() == QLockFile::LockFailedError)
            return true;
    }
    return false;
}
