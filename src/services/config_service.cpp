#include "services/config_service.h"

#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    ensureFolder(workspace);
    return workspace;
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
        if (!QFileInfo::exists(path)) {
            Diagnostics::line(QStringLiteral("⚠️ config.json no encontrado, creando uno nuevo..."));
            const ConfigModel defaults = ConfigModel::defaultConfig();
            writeConfig(defaults);
            return defaults;
        }

        const QByteArray text = FileIo::readAll(path);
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
    if (!path.isEmpty() && QFileInfo::exists(path) && !backUpDamagedFile(path)) {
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
        FileIo::writeAll(getConfigPath(), config.toFileText());
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error escribiendo config.json: ") + errorText(error));
        throw;
    }
}

QString ConfigService::writeTemporaryConfig(const ConfigModel &config, const QString &executionId) const
{
    try {
        getWorkspacePath();
        ensureFolder(m_layout.tempConfigsDir());
        const QString path = m_layout.tempConfigPath(executionId);
        FileIo::writeAll(path, config.toFileText());
        return path;
    } catch (const std::exception &error) {
        Diagnostics::line(QStringLiteral("Error escribiendo config temporal: ") + errorText(error));
        throw;
    }
}

void ConfigService::deleteTemporaryConfig(const QString &executionId) const
{
    const QString path = m_layout.tempConfigPath(executionId);
    QFile file(path);
    if (file.exists() && !file.remove())
        Diagnostics::line(QStringLiteral("Error eliminando config temporal: ") + file.errorString());
}
