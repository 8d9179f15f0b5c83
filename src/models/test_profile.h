#pragma once

#include "models/config_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A named test configuration: one purchase script run with many cards, passengers and routes,
// each a profile. Its file is a configuration file (the keys, order and layout of config.json)
// with one key more at its end, "profileName", so a profile and config.json can stand in for one
// another: readers of config.json ignore keys they do not know. The file's name is the profile's
// name made portable; a file without "profileName", or whose "profileName" does not give its file
// name (renamed by hand), is named by its file.
struct TestProfile {
    QString name;
    QString fileName; // in the profiles folder, with its extension
    ConfigModel config;

    static constexpr qsizetype maxNameLength = 64;
    static QString fileExtension() { return QStringLiteral(".json"); }

    // The name as it is kept: blanks around it dropped, Unicode form C.
    static QString normalizedName(const QString &name);
    // Why this (normalized) name cannot name a profile, or nothing when it can.
    static std::optional<QString> nameProblem(const QString &name);
    // The file of a profile with this (normalized) name.
    static QString fileNameFor(const QString &name);

    // The file text: the configuration's, then "profileName".
    QByteArray toFileText() const;
    // Raises FormatError when the text is not a configuration or "profileName" is not a text.
    static TestProfile fromFileText(const QByteArray &text, const QString &fileName);

    bool operator==(const TestProfile &) const = default;
};

// A file of the profiles folder that holds no usable profile, with the reason.
struct DamagedProfile {
    QString name; // the name its file gives
    QString fileName;
    QString error;

    bool operator==(const DamagedProfile &) const = default;
};

// Every file of the profiles folder: the profiles sorted by name without regard to case, then
// the damaged files, which never hide the others.
struct ProfileListing {
    QList<TestProfile> profiles;
    QList<DamagedProfile> damaged;

    // The profile of this name: the exact name first, then the same name in other case (file
    // systems that ignore case hold one of them only). Nothing when there is none.
    const TestProfile *find(const QString &name) const;
    const DamagedProfile *findDamaged(const QString &name) const;
    QStringList names() const;
};
