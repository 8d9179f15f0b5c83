#include "services/profile_service.h"

#include "models/json_limits.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/workspace_entry.h"

#include <QDir>

#include <algorithm>

namespace {

bool isProfileFile(const QString &fileName)
{
    return fileName.endsWith(TestProfile::fileExtension(), Qt::CaseInsensitive)
        && fileName.size() > TestProfile::fileExtension().size();
}

} // namespace

ProfileService::ProfileService(QString applicationDir, PlatformFlavor flavor) : m_layout(std::move(applicationDir), flavor)
{
}

ProfileListing ProfileService::listProfiles() const
{
    ProfileListing listing;
    const QString root = m_layout.applicationDir();
    const QString folder = m_layout.profilesDir();
    const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(root, folder);
    if (found.kind == WorkspaceEntry::Kind::missing)
        return listing;
    WorkspaceEntry::requireFolder(root, folder);

    const QStringList fileNames = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &fileName : fileNames) {
        if (!isProfileFile(fileName))
            continue;
        const QString path = m_layout.join(folder, fileName);
        try {
            WorkspaceEntry::requireFile(root, path);
            listing.profiles.append(TestProfile::fromFileText(FileIo::readAll(path, maxJsonBytes), fileName));
        } catch (const std::exception &error) {
            listing.damaged.append({fileName.chopped(TestProfile::fileExtension().size()), fileName, errorText(error)});
        }
    }
    std::stable_sort(listing.profiles.begin(), listing.profiles.end(), [](const TestProfile &a, const TestProfile &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return listing;
}

TestProfile ProfileService::findProfile(const QString &name) const
{
    const ProfileListing listing = listProfiles();
    if (const TestProfile *profile = listing.find(name))
        return *profile;
    if (const DamagedProfile *damaged = listing.findDamaged(name))
        throw AppError(QStringLiteral("El perfil \"%1\" no es válido (%2): %3").arg(damaged->name, damaged->fileName, damaged->error));
    throw AppError(QStringLiteral("No existe el perfil \"%1\"").arg(TestProfile::normalizedName(name)));
}

// On a file system that tells case apart, a file whose name differs in case only is taken too:
// the folder may be copied to one that does not.
std::optional<QString> ProfileService::takenFile(const QString &name) const
{
    const QString folder = m_layout.profilesDir();
    if (WorkspaceEntry::kindOf(folder) != WorkspaceEntry::Kind::folder)
        return std::nullopt;
    const QString wanted = TestProfile::fileNameFor(TestProfile::normalizedName(name));
    const QStringList fileNames = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The exact name first: on a file system that tells case apart both may be there.
    if (fileNames.contains(wanted))
        return wanted;
    for (const QString &fileName : fileNames) {
        if (fileName.compare(wanted, Qt::CaseInsensitive) == 0)
            return fileName;
    }
    return std::nullopt;
}

TestProfile ProfileService::saveProfile(const QString &name, const ConfigModel &config, Existing existing) const
{
    TestProfile profile;
    profile.name = TestProfile::normalizedName(name);
    profile.config = config;
    if (const std::optional<QString> problem = TestProfile::nameProblem(profile.name))
        throw AppError(*problem);

    const QString root = m_layout.applicationDir();
    const QString folder = m_layout.profilesDir();
    WorkspaceEntry::requireFolderOrMissing(root, folder);

    const std::optional<QString> taken = takenFile(profile.name);
    if (taken && existing == Existing::refuse)
        throw AppError(QStringLiteral("Ya existe un perfil guardado como %1").arg(*taken));
    profile.fileName = taken.value_or(TestProfile::fileNameFor(profile.name));
    // A script runs with the user's rights and may put a link where the folder or the file is,
    // even between the checks above and the write: the write itself refuses to follow one.
    FileIo::BelowOptions options;
    options.makeFolders = true;
    FileIo::writeAllBelow(root, m_layout.join(folder, profile.fileName), profile.toFileText(), options);
    return profile;
}
