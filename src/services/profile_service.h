#pragma once

#include "models/test_profile.h"
#include "platform/workspace_layout.h"

#include <QString>

// Keeps the test-data profiles as files in the folder `perfiles` of the application folder, one
// file per profile named after it (TestProfile). Holds nothing in memory: each operation works on
// the disk. A damaged file is listed with its error and never hides the others. Nothing is read
// or written through a link, so the folder cannot be pointed elsewhere.
class ProfileService {
public:
    explicit ProfileService(QString applicationDir, PlatformFlavor flavor = currentPlatformFlavor());

    QString profilesPath() const { return m_layout.profilesDir(); }

    // Every profile file; a missing folder lists none. Raises PlatformError when the folder is a
    // link or cannot be listed.
    ProfileListing listProfiles() const;
    // The profile of this name; raises AppError when there is none or its file is damaged.
    TestProfile findProfile(const QString &name) const;
    // The file, valid or damaged, that saving under this name would replace; nothing when none.
    std::optional<QString> takenFile(const QString &name) const;

    enum class Existing { refuse, replace };
    // Writes the configuration as the profile `name` (normalized) and answers the saved profile.
    // Raises AppError for a name that cannot name a profile, and, unless told to replace it, for
    // a name whose file exists already; PlatformError when the file cannot be written.
    TestProfile saveProfile(const QString &name, const ConfigModel &config, Existing existing = Existing::refuse) const;

private:
    WorkspaceLayout m_layout;
};
