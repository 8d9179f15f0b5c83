#include "models/test_profile.h"

#include "platform/errors.h"
#include "platform/portable_file_name.h"

#include <QStringList>

QString TestProfile::normalizedName(const QString &name)
{
    return name.trimmed().normalized(QString::NormalizationForm_C);
}

std::optional<QString> TestProfile::nameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("El nombre del perfil no puede estar vacío");
    if (name.size() > maxNameLength)
        return QStringLiteral("El nombre del perfil no puede tener más de %1 caracteres").arg(maxNameLength);
    for (const QChar character : name) {
        if (character.category() == QChar::Other_Control)
            return QStringLiteral("El nombre del perfil no puede tener caracteres de control");
    }
    return std::nullopt;
}

QString TestProfile::fileNameFor(const QString &name)
{
    return PortableFileName::fromName(name) + fileExtension();
}

QByteArray TestProfile::toFileText() const
{
    OrderedJson json = config.toJson();
    json["profileName"] = name.toStdString();
    return QByteArray::fromStdString(json.dump(2, ' ', false));
}

TestProfile TestProfile::fromFileText(const QByteArray &text, const QString &fileName)
{
    const OrderedJson json = parseJsonText(text);
    TestProfile profile;
    profile.fileName = fileName;
    profile.config = ConfigModel::fromJson(json);
    profile.name = fileName.chopped(fileExtension().size());
    const auto stored = json.find("profileName");
    if (stored != json.end() && !stored->is_null()) {
        if (!stored->is_string())
            throw FormatError(QStringLiteral("La clave \"profileName\" debe ser un texto"));
        const QString name = normalizedName(QString::fromStdString(stored->get<std::string>()));
        // A file renamed by hand is known by its new name.
        if (!nameProblem(name) && fileNameFor(name).compare(fileName, Qt::CaseInsensitive) == 0)
            profile.name = name;
    }
    return profile;
}

const TestProfile *ProfileListing::find(const QString &name) const
{
    const QString wanted = TestProfile::normalizedName(name);
    for (const TestProfile &profile : profiles) {
        if (profile.name == wanted)
            return &profile;
    }
    for (const TestProfile &profile : profiles) {
        if (profile.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &profile;
    }
    return nullptr;
}

const DamagedProfile *ProfileListing::findDamaged(const QString &name) const
{
    const QString wanted = TestProfile::normalizedName(name);
    const QString fileName = TestProfile::fileNameFor(wanted);
    for (const DamagedProfile &damaged : this->damaged) {
        if (damaged.name.compare(wanted, Qt::CaseInsensitive) == 0
            || damaged.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return &damaged;
    }
    return nullptr;
}

QStringList ProfileListing::names() const
{
    QStringList list;
    for (const TestProfile &profile : profiles)
        list.append(profile.name);
    return list;
}
