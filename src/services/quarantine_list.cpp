/*
 * Converts the quarantine between JSON text and a list of entries kept sorted by script name, and
 * moves that text to and from the application folder through AppFolderFiles. Parsing goes entry by
 * entry through textField and dateField, and the first bad value ends it with a FormatError. load
 * turns such an error into a warning beside an empty list, while loadForChange turns it into an
 * AppError. addTo and removeFrom build on the latter, so a damaged file stops them before save.
 */
#include "services/quarantine_list.h"

#include "models/config_model.h"
#include "platform/errors.h"
#include "services/app_folder_files.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Never returns, which lets callers use the checked value right after the call, as dateField does
// with *day.
[[noreturn]] void broken(const QString &what)
{
    throw FormatError(what);
}

// A missing key and a JSON null count as the same absence. An empty string passes even when
// required, so callers check for it themselves. The index starts at 0 and messages add one: index
// 0 is reported as "la entrada 1".
QString textField(const OrderedJson &json, const char *key, qsizetype index, bool required)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        if (required)
            broken(u"la entrada %1 necesita \"%2\""_s.arg(index + 1).arg(QLatin1String(key)));
        return {};
    }
    if (!found->is_string())
        broken(u"la entrada %1: \"%2\" debe ser un texto"_s.arg(index + 1).arg(QLatin1String(key)));
    return QString::fromStdString(found->get<std::string>());
}

QDate dateField(const OrderedJson &json, const char *key, qsizetype index, bool required)
{
    const QString text = textField(json, key, index, required);
    // Only an optional date may be empty, giving a null QDate; a required one goes on to
    // parseDate, which refuses it.
    if (text.isEmpty() && !required)
        return {};
    const std::optional<QDate> day = QuarantineList::parseDate(text);
    if (!day)
        broken(u"la entrada %1: \"%2\" debe ser una fecha AAAA-MM-DD"_s.arg(index + 1).arg(QLatin1String(key)));
    return *day;
}

} // namespace

QString QuarantineList::Entry::skipMessage() const
{
    // Both values go into one arg call, so a "%1" inside the reason stays as written.
    return u"en cuarentena hasta %1: %2"_s.arg(dateText(until), reason);
}

std::optional<QDate> QuarantineList::parseDate(const QString &text)
{
    // The pattern checks the shape and QDate the calendar: 2024-02-30 matches here but is refused
    // below as an invalid date.
    static const QRegularExpression shape(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QuarantineList QuarantineList::fromFileText(const QByteArray &text)
{
    const OrderedJson json = parseJsonText(text);
    const auto scripts = json.is_object() ? json.find("scripts") : json.end();
    if (!json.is_object() || scripts == json.end() || !scripts->is_array())
        broken(u"se esperaba un objeto JSON con \"scripts\", la lista de scripts en cuarentena"_s);
    QuarantineList list;
    for (qsizetype index = 0; index < qsizetype(scripts->size()); ++index) {
        const OrderedJson &item = scripts->at(size_t(index));
        if (!item.is_object())
            broken(u"la entrada %1 debe ser un objeto"_s.arg(index + 1));
        Entry entry;
        entry.scriptName = textField(item, "script", index, true).trimmed();
        // Checked again after trimming, because a name of blanks alone passes textField.
        if (entry.scriptName.isEmpty())
            broken(u"la entrada %1 necesita \"script\""_s.arg(index + 1));
        entry.until = dateField(item, "until", index, true);
        entry.reason = textField(item, "reason", index, false);
        entry.addedOn = dateField(item, "addedOn", index, false);
        // put keeps one entry per script: if the file names "login" and later "Login", the later
        // entry wins.
        list.put(entry);
    }
    return list;
}

QByteArray QuarantineList::toFileText() const
{
    OrderedJson scripts = OrderedJson::array();
    for (const Entry &entry : m_entries) {
        OrderedJson item = OrderedJson::object();
        item["script"] = entry.scriptName.toStdString();
        item["until"] = dateText(entry.until).toStdString();
        item["reason"] = entry.reason.toStdString();
        // An unset date is written as null, which textField reads back as absent, so it survives a
        // save and reload.
        item["addedOn"] = entry.addedOn.isValid() ? OrderedJson(dateText(entry.addedOn).toStdString()) : OrderedJson(nullptr);
        scripts.push_back(item);
    }
    OrderedJson json = OrderedJson::object();
    json["scripts"] = scripts;
    return QByteArray::fromStdString(json.dump(2, ' ', false)) + '\n';
}

QuarantineList::Loaded QuarantineList::load(const QString &applicationDir)
{
    Loaded loaded;
    try {
        // No file leaves both list and warning empty. fromFileText raises before the assignment,
        // so a damaged file never yields a partial list.
        if (const std::optional<QByteArray> text = AppFolderFiles::read(applicationDir, fileName()))
            loaded.list = fromFileText(*text);
    } catch (const std::exception &error) {
        loaded.warning = u"⚠️ La cuarentena de %1 no es válida (%2): ningún script está en cuarentena"_s
                             .arg(AppFolderFiles::path(applicationDir, fileName()), errorText(error));
    }
    return loaded;
}

QuarantineList QuarantineList::loadForChange(const QString &applicationDir)
{
    try {
        const std::optional<QByteArray> text = AppFolderFiles::read(applicationDir, fileName());
        // A missing file starts an empty list, so the first addTo can create it.
        return text ? fromFileText(*text) : QuarantineList();
    } catch (const std::exception &error) {
        throw AppError(u"La cuarentena de %1 no es válida (%2): corríjala o elimínela antes de cambiarla"_s
                           .arg(AppFolderFiles::path(applicationDir, fileName()), errorText(error)));
    }
}

void QuarantineList::save(const QString &applicationDir) const
{
    AppFolderFiles::write(applicationDir, fileName(), toFileText());
}

void QuarantineList::addTo(const QString &applicationDir, const Entry &entry)
{
    QuarantineList list = loadForChange(applicationDir);
    list.put(entry);
    list.save(applicationDir);
}

bool QuarantineList::removeFrom(const QString &applicationDir, const QString &scriptName)
{
    QuarantineList list = loadForChange(applicationDir);
    // Returning before save leaves the disk untouched when nothing was removed.
    if (!list.remove(scriptName))
        return false;
    list.save(applicationDir);
    return true;
}

std::optional<QuarantineList::Entry> QuarantineList::entryFor(const QString &scriptName) const
{
    for (const Entry &entry : m_entries) {
        if (entry.scriptName.compare(scriptName, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
}

void QuarantineList::put(const Entry &entry)
{
    // Removing first, with the same case-blind comparison as entryFor, keeps names unique, so the
    // first match there is the only one.
    remove(entry.scriptName);
    m_entries.append(entry);
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        return a.scriptName.compare(b.scriptName, Qt::CaseInsensitive) < 0;
    });
}

bool QuarantineList::remove(const QString &scriptName)
{
    return m_entries.removeIf([&](const Entry &entry) { return entry.scriptName.compare(scriptName, Qt::CaseInsensitive) == 0; }) > 0;
}
