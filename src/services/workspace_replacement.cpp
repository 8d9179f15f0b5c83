#include "services/workspace_replacement.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const QString evidenceFolderName = QStringLiteral("evidencias");
const QString configFileName = QStringLiteral("config.json");

QString joined(const QString &folder, const QString &name)
{
    return folder + u'/' + name;
}

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Removes an entry of the new clone; a link goes, never what it points to.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (isRealFolder(info))
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// A rename on one file system, or nothing: QFile's rename would fall back to copying a file
// that cannot be renamed, which is neither quick nor all-or-nothing.
bool renameInPlace(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    return !error;
}

QList<QFileInfo> entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

// Every rename done, so that a failure can put each entry back where it was.
class MoveJournal {
public:
    bool move(const QString &from, const QString &to)
    {
        if (existsAt(to) || !renameInPlace(from, to))
            return false;
        m_done.push_back({from, to});
        return true;
    }

    // Undoes the moves, last first; false when one of them could not be undone.
    bool undo()
    {
        bool complete = true;
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it)
            complete = renameInPlace(it->second, it->first) && complete;
        m_done.clear();
        return complete;
    }

private:
    std::vector<std::pair<QString, QString>> m_done;
};

} // namespace

WorkspaceReplacement::WorkspaceReplacement(QString workspacePath, QString newFolderPath)
    : m_workspacePath(QDir::cleanPath(std::move(workspacePath))), m_newFolderPath(QDir::cleanPath(std::move(newFolderPath)))
{
}

bool WorkspaceReplacement::isUserEntry(const QString &name)
{
    return name == evidenceFolderName || name == configFileName
        || name.startsWith(configFileName + QStringLiteral(".backup_"));
}

bool WorkspaceReplacement::hasExisting() const
{
    return existsAt(m_workspacePath);
}

void WorkspaceReplacement::checkReplaceable(const QString &workspacePath)
{
    // Only a real folder is replaced: a link or a file at that name is the user's to move.
    if (existsAt(workspacePath) && !isRealFolder(QFileInfo(workspacePath))) {
        throw AppError(QStringLiteral("No se puede reemplazar '%1': no es una carpeta. Muévelo o elimínalo y vuelve a "
                                      "clonar.")
                           .arg(QDir::toNativeSeparators(workspacePath)));
    }
}

WorkspaceReplacement::Outcome WorkspaceReplacement::run() const
{
    Outcome outcome;
    if (!hasExisting()) {
        if (!renameInPlace(m_newFolderPath, m_workspacePath)) {
            throw AppError(
                QStringLiteral("No se pudo crear el workspace '%1'.").arg(QDir::toNativeSeparators(m_workspacePath)));
        }
        return outcome;
    }
    checkReplaceable(m_workspacePath);
    outcome.replacedExisting = true;

    // Renaming the whole workspace first fails while any of its files is in use, before
    // anything has moved.
    const QString aside = m_newFolderPath + QStringLiteral("-anterior");
    MoveJournal journal;
    const auto inUse = [&](const QString &path) {
        QString shown = path;
        if (shown.startsWith(aside))
            shown = m_workspacePath + shown.mid(aside.size());
        QString message = QStringLiteral("No se pudo reemplazar el workspace: '%1' está en uso o no se puede mover. "
                                         "Cierra cualquier programa que esté usando los archivos y vuelve a intentarlo.")
                              .arg(QDir::toNativeSeparators(shown));
        if (!journal.undo()) {
            message += QStringLiteral(" No se pudo devolver todo a su sitio: el workspace anterior está en '%1'.")
                           .arg(QDir::toNativeSeparators(aside));
        }
        return AppError(message);
    };
    if (!journal.move(m_workspacePath, aside))
        throw inUse(m_workspacePath);

    for (const QFileInfo &entry : entriesOf(aside)) {
        const QString name = entry.fileName();
        if (!isUserEntry(name))
            continue;
        const QString target = joined(m_newFolderPath, name);
        // The user's evidence joins a real evidence folder that the repository carries.
        if (name == evidenceFolderName && isRealFolder(entry) && isRealFolder(QFileInfo(target))) {
            for (const QFileInfo &evidence : entriesOf(entry.filePath())) {
                const QString evidenceTarget = joined(target, evidence.fileName());
                if (existsAt(evidenceTarget) && !removeEntry(evidenceTarget))
                    throw inUse(evidenceTarget);
                if (!journal.move(evidence.filePath(), evidenceTarget))
                    throw inUse(evidence.filePath());
            }
        } else {
            if (existsAt(target)) {
                // The repository's own copy gives way to the user's; git still has it.
                if (name == configFileName)
                    outcome.repositoryConfigSetAside = true;
                if (!removeEntry(target))
                    throw inUse(target);
            }
            if (!journal.move(entry.filePath(), target))
                throw inUse(entry.filePath());
        }
        outcome.keptNames.append(name);
    }

    if (!journal.move(m_newFolderPath, m_workspacePath))
        throw inUse(m_workspacePath);

    if (!removeEntry(aside))
        outcome.leftoverPath = QDir::toNativeSeparators(aside);
    return outcome;
}
