#include "cli/profile_commands.h"

#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "models/json_limits.h"
#include "models/secret_masking.h"
#include "platform/file_io.h"
#include "services/profile_service.h"

namespace {

// One line per profile file: name, file, and "válido" or why it is not. Damaged files make the
// exit code 1, so a pipeline that lists its profiles first stops on them.
int list(const ProfileService &profiles)
{
    const ProfileListing listing = profiles.listProfiles();
    if (listing.profiles.isEmpty() && listing.damaged.isEmpty()) {
        CliOutput::err(QStringLiteral("No hay perfiles en ") + profiles.profilesPath());
        return 0;
    }
    // A file named by hand may hold a tab or a line break; escaped, it keeps to its row.
    for (const TestProfile &profile : listing.profiles)
        CliOutput::out(CliOutput::tabField(profile.name) + u'\t' + CliOutput::tabField(profile.fileName)
                       + QStringLiteral("\tválido"));
    for (const DamagedProfile &damaged : listing.damaged)
        CliOutput::out(CliOutput::tabField(damaged.name) + u'\t' + CliOutput::tabField(damaged.fileName)
                       + QStringLiteral("\tno válido: ") + CliOutput::tabField(damaged.error));
    return listing.damaged.isEmpty() ? 0 : 1;
}

// The profile's file as it would be written, with its secrets masked as every record masks them.
int show(const ProfileService &profiles, const QString &name)
{
    TestProfile profile = profiles.findProfile(name);
    profile.config = SecretMasking::maskedConfig(profile.config);
    CliOutput::out(QString::fromUtf8(profile.toFileText()));
    return 0;
}

// A configuration file (config.json, a profile, a file of another machine) kept as a profile.
int import(const ProfileService &profiles, const QString &file, const QString &name, bool replace)
{
    const ConfigModel config = ConfigModel::fromFileText(FileIo::readAll(file, maxJsonBytes));
    const TestProfile saved =
        profiles.saveProfile(name, config, replace ? ProfileService::Existing::replace : ProfileService::Existing::refuse);
    CliOutput::out(QStringLiteral("✓ Perfil guardado: %1 (%2)").arg(saved.name, saved.fileName));
    return 0;
}

} // namespace

QCoro::Task<int> ProfileCommands::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(1, 2, QStringLiteral("la acción de profiles (list, show o import)"));
    const QString action = arguments.positional().first();
    const std::optional<QString> name = arguments.value(QStringLiteral("--name"));
    const bool replace = arguments.flag(QStringLiteral("--replace"));
    if (action != QLatin1String("import") && (name || replace))
        throw UsageError(QStringLiteral("--name y --replace solo valen con profiles import"));
    const ProfileService profiles(applicationDir);

    if (action == QLatin1String("list")) {
        arguments.requirePositionalCount(1, 1, QString());
        co_return list(profiles);
    }
    if (action == QLatin1String("show")) {
        arguments.requirePositionalCount(2, 2, QStringLiteral("el nombre del perfil"));
        co_return show(profiles, arguments.positional().at(1));
    }
    if (action == QLatin1String("import")) {
        arguments.requirePositionalCount(2, 2, QStringLiteral("el archivo que importar"));
        if (!name)
            throw UsageError(QStringLiteral("Falta --name NOMBRE"));
        co_return import(profiles, arguments.positional().at(1), *name, replace);
    }
    throw UsageError(QStringLiteral("Acción desconocida de profiles: ") + action);
}
