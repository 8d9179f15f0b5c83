#include "services/config_service.h"

#include "models/json_limits.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/workspace_entry.h"
#include "services/workspace_replacement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {

void ensureFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta '%1'").arg(path));
}

} // namespace

ConfigService::ConfigService(QString applicationDir, PlatformFlavor flavor) : m_layout(std::move(applicationDir), flavor)
{
}

QString ConfigService::getWorkspacePath() const
{
    const QString workspace = m_layout.workspacePath();
    if (WorkspaceEntry::kindOf(workspace) == WorkspaceEntry::Kind::missing
        || WorkspaceReplacement::hasInterruptedReplacement(m_layout.applicationDir()))
        restoreInterruptedReplacement();
    ensureFolder(workspace);
    return workspace;
}

void ConfigService::restoreInterruptedReplacement() const
{
    // A clone that a crash cut short may have left the workspace aside: it is put back before an
    // empty one would take its place. Not while a clone holds the lock (it is mid-replacement).
    QLockFile cloneLock(WorkspaceReplacement::lockPath(m_layout.applicationDir()));
    cloneLock.setStaleLockTime(0);
    if (!cloneLock.tryLock(0))
        return;
    for (const QString &line : WorkspaceReplacement::recoverInterrupted(m_layout.workspacePath()))
        Diagnostics::line(line);
}

QString ConfigService::getConfigPath() const
{
    getWorkspacePath();
    return m_layout.configPath();
}

ConfigModel ConfigService::readConfig() const
{
    try {
        const QString path = getConfigPath();
        const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(m_layout.workspacePath(), path);
        if (found.kind == WorkspaceEntry::Kind::missing) {
            Diagnostics::line(QStringLiteral("⚠️ config.json no encontrado, creando uno nuevo..."));
            const ConfigModel defaults = ConfigModel::defaultConfig();
            writeConfig(defaults);
            return defaults;
        }
        // A link, FIFO or folder in its place is neither read nor replaced (see backUpDamagedFile).
        if (found.kind != WorkspaceEntry::Kind::file)
            throw PlatformError(WorkspaceEntry::problemText(found));

        const QByteArray text = FileIo::readAll(path, maxJsonBytes);
        if (text.trimmed().isEmpty()) {
            Diagnostics::line(QStringLiteral("⚠️ config.json vacío, usando valores por defecto"));
            return ConfigModel::defaultConfig();
        }

        const OrderedJson json = parseJsonText(text);
        if (!json.is_object())
            throw FormatError(QStringLiteral("config.json no contiene un objeto JSON"));
        if (json.contains("browser") && json.contains("search"))
            return ConfigModel::fromJson(json);

        Diagnostics::line(QStringLiteral("⚠️ config.json con estructura inválida, recreando..."));
        // The file may hold what the user wrote by hand: it is kept before the defaults replace it.
        if (!backUpDamagedFile(path)) {
            Diagnostics::line(QStringLiteral("⚠️ No se pudo respaldar config.json; se conserva sin cambios"));
            return ConfigModel::defaultConfig();
        }
        const ConfigModel defaults = ConfigModel::defaultConfig();
        writeConfig(defaults);
        return defaults;
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("❌ Error leyendo config.json: ") + errorText(error));
        Diagnostics::line(QStringLiteral("💡 Respaldando archivo corrupto y creando uno nuevo..."));
    }

    QString path;
    try {
        path = getConfigPath();
    } catch (const std::exception &) {
        // Writing the defaults below fails the same way and reports it.
    }
    if (!path.isEmpty() && WorkspaceEntry::kindOf(path) != WorkspaceEntry::Kind::missing && !backUpDamagedFile(path)) {
        // Without a backup the damaged file is the only copy of what the user had: it stays as
        // it is and the defaults serve this time.
        Diagnostics::line(QStringLiteral("⚠️ No se pudo respaldar config.json; se conserva sin cambios"));
        return ConfigModel::defaultConfig();
    }
    const ConfigModel defaults = ConfigModel::defaultConfig();
    writeConfig(defaults);
    return defaults;
}

bool ConfigService::backUpDamagedFile(const QString &configPath) const
{
    // Only a regular file of the workspace is copied: a link would copy (and expose) what it
    // points to, and a FIFO or device would never end. Such an entry is left alone and not
    // replaced either.
    if (!WorkspaceEntry::isRealFile(m_layout.workspacePath(), configPath))
        return false;
    const QString backupPath =
        configPath + QLatin1String(".backup_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (!QFile::copy(configPath, backupPath))
        return false;
    Diagnostics::line(QStringLiteral("✓ Backup creado: ") + backupPath);
    return true;
}

void ConfigService::writeConfig(const ConfigModel &config) const
{
    try {
        const QString path = getConfigPath();
        FileIo::writeAllBelow(m_layout.workspacePath(), path, config.toFileText());
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error escribiendo config.json: ") + errorText(error));
        throw;
    }
}

QString ConfigService::writeTemporaryConfig(const ConfigModel &config, const QString &executionId) const
{
    try {
        getWorkspacePath();
        const QString path = m_layout.tempConfigPath(executionId);
        // The copy holds the card, its CVV and the login's password: only its owner may read it.
        FileIo::BelowOptions options;
        options.makeFolders = true;
        options.ownerOnly = true;
        FileIo::writeAllBelow(m_layout.workspacePath(), path, config.toFileText(), options);
        return path;
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error escribiendo config temporal: ") + errorText(error));
        throw;
    }
}

void ConfigService::deleteTemporaryConfig(const QString &executionId) const
{
    const QString path = m_layout.tempConfigPath(executionId);
    const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(m_layout.workspacePath(), path);
    if (found.kind == WorkspaceEntry::Kind::missing)
        return;
    // A link in place of the file goes itself; one in place of temp_configs is not followed.
    const bool removable = WorkspaceEntry::isAt(found, path) && (found.kind == WorkspaceEntry::Kind::file || found.kind == WorkspaceEntry::Kind::link);
    if (!removable) {
        Diagnostics::line(QStringLiteral("Error eliminando config temporal: ") + WorkspaceEntry::problemText(found));
        return;
    }
    QFile file(path);
    if (!file.remove())
        Diagnostics::line(QStringLiteral("Error eliminando config temporal: ") + file.errorString());
}
