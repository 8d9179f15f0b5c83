#include "services/workspace_replacement.h"

#include "models/json_limits.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const QString evidenceFolderName = QStringLiteral("evidencias");
const QString configFileName = QStringLiteral("config.json");
const QString stagingPrefix = QStringLiteral(".workspace-clone-");
const QString asideSuffix = QStringLiteral("-anterior");
const QString journalSuffix = QStringLiteral(".moves");

QString asidePathOf(const QString &newFolderPath)
{
    return newFolderPath + asideSuffix;
}

QString journalPathOf(const QString &newFolderPath)
{
    return newFolderPath + journalSuffix;
}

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

// Every rename done, so that a failure can put each entry back where it was. Each move is written
// to the journal file before it is made: after a crash, recoverInterrupted finds what was moved.
class MoveJournal {
public:
    MoveJournal(const QString &applicationDir, const QString &path) : m_path(path)
    {
        FileIo::openForAppendBelow(m_file, applicationDir, path);
    }

    bool move(const QString &from, const QString &to)
    {
        if (existsAt(to) || !record(from, to) || !renameInPlace(from, to))
            return false;
        m_done.push_back({from, to});
        return true;
    }

    // Undoes the moves, last first; false when one of them could not be undone, and the journal
    // then stays for a later try.
    bool undo()
    {
        bool complete = true;
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it)
            complete = renameInPlace(it->second, it->first) && complete;
        m_done.clear();
        if (complete)
            finish();
        return complete;
    }

    // Every move stands: nothing is left to undo.
    void finish()
    {
        m_file.close();
        QFile::remove(m_path);
    }

private:
    bool record(const QString &from, const QString &to)
    {
        const nlohmann::json entry = {from.toStdString(), to.toStdString()};
        const QByteArray line = QByteArray::fromStdString(entry.dump()) + '\n';
        return m_file.write(line) == line.size() && m_file.flush();
    }

    QString m_path;
    QFile m_file;
    std::vector<std::pair<QString, QString>> m_done;
};

// The moves that a journal file lists, in the order they were made.
std::vector<std::pair<QString, QString>> journalEntries(const QString &path)
{
    std::vector<std::pair<QString, QString>> entries;
    for (const QByteArray &line : FileIo::readAll(path, maxJsonBytes).split('\n')) {
        // A last line that the crash cut short was never followed by its move.
        const nlohmann::json entry = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string())
            entries.push_back({QString::fromStdString(entry[0].get<std::string>()),
                               QString::fromStdString(entry[1].get<std::string>())});
    }
    return entries;
}

// A path of the journal's entry `k` as it is now: every earlier move whose entry is back in its
// first place has taken the path's folder back with it.
QString whereItIsNow(const std::vector<std::pair<QString, QString>> &moves, qsizetype k, QString path)
{
    for (qsizetype j = k - 1; j >= 0; --j) {
        const auto &[from, to] = moves[size_t(j)];
        if (path.startsWith(to + u'/') && existsAt(from) && !existsAt(to))
            path = from + path.mid(to.size());
    }
    return path;
}

bool isStagingName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.workspace-clone-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

} // namespace

WorkspaceReplacement::WorkspaceReplacement(QString workspacePath, QString newFolderPath)
    : m_workspacePath(QDir::cleanPath(std::move(workspacePath))), m_newFolderPath(QDir::cleanPath(std::move(newFolderPath)))
{
}

QString WorkspaceReplacement::stagingTemplate(const QString &applicationDir)
{
    return QDir(applicationDir).filePath(stagingPrefix + QStringLiteral("XXXXXX"));
}

QString WorkspaceReplacement::lockPath(const QString &applicationDir)
{
    return QDir(applicationDir).filePath(QStringLiteral(".workspace-clone.lock"));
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
    const QString aside = asidePathOf(m_newFolderPath);
    MoveJournal journal(QFileInfo(m_workspacePath).path(), journalPathOf(m_newFolderPath));
    const auto inUse = [&](const QString &path) {
        QString shown = path;
        if (shown.startsWith(aside))
            shown = m_workspacePath + shown.mid(aside.size());
        const QString message =
            QStringLiteral("No se pudo reemplazar el workspace: '%1' está en uso o no se puede mover. "
                           "Cierra cualquier programa que esté usando los archivos y vuelve a intentarlo.")
                .arg(QDir::toNativeSeparators(shown));
        if (journal.undo())
            return std::make_exception_ptr(AppError(message));
        // The user's files may now lie in the old workspace aside and in the new folder: each
        // stays, and the message names where they are.
        QStringList places;
        for (const QString &place : {aside, m_newFolderPath}) {
            if (existsAt(place))
                places.append(u'\'' + QDir::toNativeSeparators(place) + u'\'');
        }
        return std::make_exception_ptr(IncompleteUndo(
            message
            + QStringLiteral(" No se pudo devolver todo a su sitio: parte de los archivos del workspace anterior está en "
                             "%1. No se ha borrado nada; se terminará de devolver al volver a abrir el programa.")
                  .arg(places.join(QStringLiteral(" y ")))));
    };
    if (!journal.move(m_workspacePath, aside))
        std::rethrow_exception(inUse(m_workspacePath));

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
                    std::rethrow_exception(inUse(evidenceTarget));
                if (!journal.move(evidence.filePath(), evidenceTarget))
                    std::rethrow_exception(inUse(evidence.filePath()));
            }
        } else {
            if (existsAt(target)) {
                // The repository's own copy gives way to the user's; git still has it.
                if (name == configFileName)
                    outcome.repositoryConfigSetAside = true;
                if (!removeEntry(target))
                    std::rethrow_exception(inUse(target));
            }
            if (!journal.move(entry.filePath(), target))
                std::rethrow_exception(inUse(entry.filePath()));
        }
        outcome.keptNames.append(name);
    }

    if (!journal.move(m_newFolderPath, m_workspacePath))
        std::rethrow_exception(inUse(m_workspacePath));
    // The journal goes before the old workspace: a crash while it is deleted must not undo the
    // replacement into a half-deleted workspace.
    journal.finish();

    if (!removeEntry(aside))
        outcome.leftoverPath = QDir::toNativeSeparators(aside);
    return outcome;
}

namespace {
QStringList journalNames(const QString &applicationDir)
{
    return QDir(applicationDir).entryList({stagingPrefix + QStringLiteral("*") + journalSuffix}, QDir::Files | QDir::Hidden,
                                          QDir::Name);
}
} // namespace

bool WorkspaceReplacement::hasInterruptedReplacement(const QString &applicationDir)
{
    return !journalNames(applicationDir).isEmpty();
}

QStringList WorkspaceReplacement::recoverInterrupted(const QString &workspacePath)
{
    QStringList lines;
    const QString applicationDir = QFileInfo(workspacePath).path();
    const QStringList journals = journalNames(applicationDir);
    for (const QString &name : journals) {
        const QString journal = QDir(applicationDir).filePath(name);
        const QString newFolder = journal.chopped(journalSuffix.size());
        std::vector<std::pair<QString, QString>> moves;
        try {
            moves = journalEntries(journal);
        } catch (const std::exception &error) {
            lines.append(QStringLiteral("⚠️ No se pudo leer el registro de una sustitución del workspace interrumpida "
                                        "('%1'): %2")
                             .arg(QDir::toNativeSeparators(journal), errorText(error)));
            continue;
        }
        // Last move first, as the replacement itself undoes them; a move that was never made
        // (or is undone already) has its entry in its first place. An entry below a folder that an
        // earlier move took aside and that is back already is looked for where it is now.
        bool complete = true;
        bool movedBack = false;
        for (qsizetype k = qsizetype(moves.size()) - 1; k >= 0; --k) {
            const QString from = whereItIsNow(moves, k, moves[size_t(k)].first);
            const QString to = whereItIsNow(moves, k, moves[size_t(k)].second);
            if (existsAt(from) && !existsAt(to))
                continue;
            if (existsAt(to) && !existsAt(from) && renameInPlace(to, from)) {
                movedBack = true;
                continue;
            }
            complete = false;
        }
        if (!complete) {
            lines.append(QStringLiteral("⚠️ Una sustitución del workspace quedó a medias y no se pudo deshacer del todo: los "
                                        "archivos del workspace anterior están en '%1' y en '%2'.")
                             .arg(QDir::toNativeSeparators(asidePathOf(newFolder)), QDir::toNativeSeparators(newFolder)));
            continue;
        }
        QFile::remove(journal);
        if (movedBack)
            lines.append(QStringLiteral("⚠️ Una sustitución del workspace quedó a medias (el programa se cerró durante la "
                                        "clonación): se devolvió el workspace anterior a su sitio, '%1'.")
                             .arg(QDir::toNativeSeparators(workspacePath)));
    }
    return lines;
}

QStringList WorkspaceReplacement::removeStaleCloneFolders(const QString &applicationDir)
{
    QStringList lines;
    const QDir folder(applicationDir);
    const QStringList names = folder.entryList({stagingPrefix + QStringLiteral("*")},
                                               QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        if (!isStagingName(name) || existsAt(asidePathOf(path)) || existsAt(journalPathOf(path)))
            continue;
        if (removeEntry(path))
            lines.append(QStringLiteral("🗑️ Eliminada la carpeta temporal de un clon interrumpido: ") + name);
        else
            lines.append(QStringLiteral("⚠️ No se pudo eliminar la carpeta temporal de un clon interrumpido: ") + name);
    }
    return lines;
}
