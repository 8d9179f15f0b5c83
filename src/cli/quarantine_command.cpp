/*
 * Dispatches on the first positional word to add, remove or list, each of which checks its whole
 * command line before it looks at the application folder. A wrong command line leaves as
 * UsageError and, for add and remove, a missing folder as AppError. Plain negative answers, such
 * as removing a script that is not listed, are told through CliOutput::err with exit code 1. The
 * quarantine itself is read and written through QuarantineList, so nothing is kept here between
 * calls.
 */
#include "cli/quarantine_command.h"

#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "services/quarantine_list.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Each option is looked up both as a flag and as a value, so one list can mix `--json` with
// `--until`. The first one present raises the error.
void refuseOptions(const CliArguments &arguments, const QString &action, std::initializer_list<const char *> options)
{
    for (const char *option : options) {
        if (arguments.flag(QLatin1String(option)) || arguments.value(QLatin1String(option)))
            throw UsageError(u"quarantine %1 no admite %2"_s.arg(action, QLatin1String(option)));
    }
}

QString scriptFrom(const CliArguments &arguments)
{
    // The count includes the action word, so exactly two positionals leave the script at index 1.
    arguments.requirePositionalCount(2, 2, u"el script"_s);
    const QString script = arguments.positional().at(1).trimmed();
    // Runs on the trimmed name: a tab at either end is dropped, while one in the middle makes the
    // name invalid.
    const bool control = std::any_of(script.cbegin(), script.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (script.isEmpty() || control)
        throw UsageError(u"El nombre del script no es válido"_s);
    return script;
}

void requireApplicationDir(const QString &applicationDir)
{
    // isDir is false for a missing path and for a plain file alike, so both end in this error.
    if (!QFileInfo(applicationDir).isDir())
        throw AppError(u"No existe la carpeta de la aplicación: "_s + applicationDir);
}

int add(const CliArguments &arguments, const QString &applicationDir)
{
    refuseOptions(arguments, u"add"_s, {"--json"});
    const QString script = scriptFrom(arguments);
    const std::optional<QString> until = arguments.value(u"--until"_s);
    if (!until)
        throw UsageError(u"Falta --until AAAA-MM-DD, el último día de la cuarentena"_s);
    const std::optional<QDate> day = QuarantineList::parseDate(*until);
    if (!day)
        throw UsageError(u"--until debe ser una fecha AAAA-MM-DD: "_s + *until);
    const QDate today = QDate::currentDate();
    // Today is accepted because the date is the last day of the quarantine: on 10 May, 10 May
    // passes and 9 May is refused.
    if (*day < today)
        throw UsageError(u"--until ya pasó: %1 (hoy es %2)"_s.arg(*until, QuarantineList::dateText(today)));
    const QString reason = arguments.value(u"--reason"_s).value_or(QString()).trimmed();
    // A missing option and one made only of blanks are both empty by now, so one test covers the
    // two.
    if (reason.isEmpty())
        throw UsageError(u"Falta --reason TEXTO: por qué el script está en cuarentena"_s);

    requireApplicationDir(applicationDir);
    const QuarantineList::Entry entry{script, *day, reason, today};
    QuarantineList::addTo(applicationDir, entry);
    CliOutput::out(u"🔒 %1 %2"_s.arg(CliOutput::tabField(script), entry.skipMessage()));
    return 0;
}

int remove(const CliArguments &arguments, const QString &applicationDir)
{
    refuseOptions(arguments, u"remove"_s, {"--until", "--reason", "--json"});
    const QString script = scriptFrom(arguments);
    requireApplicationDir(applicationDir);
    if (!QuarantineList::removeFrom(applicationDir, script)) {
        CliOutput::err(u"❌ %1 no está en cuarentena"_s.arg(CliOutput::tabField(script)));
        return 1;
    }
    CliOutput::out(u"%1 ya no está en cuarentena"_s.arg(CliOutput::tabField(script)));
    return 0;
}

int list(const CliArguments &arguments, const QString &applicationDir)
{
    refuseOptions(arguments, u"list"_s, {"--until", "--reason"});
    arguments.requirePositionalCount(1, 1, QString());
    const QuarantineList::Loaded loaded = QuarantineList::load(applicationDir);
    // Stops before any entry is printed, so a reader of the output does not take a list that
    // loaded with a warning for a complete one.
    if (!loaded.warning.isEmpty()) {
        CliOutput::err(loaded.warning);
        return 1;
    }
    const QDate today = QDate::currentDate();
    if (arguments.flag(u"--json"_s)) {
        // Starts as an explicit array so that an empty quarantine prints `[]`; a default value
        // would print `null`.
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const QuarantineList::Entry &entry : loaded.list.entries()) {
            entries.push_back({{"script", entry.scriptName.toStdString()},
                               {"until", QuarantineList::dateText(entry.until).toStdString()},
                               {"reason", entry.reason.toStdString()},
                               {"active", entry.appliesOn(today)}});
        }
        CliOutput::out(QString::fromStdString(entries.dump(2)));
        return 0;
    }
    if (loaded.list.entries().isEmpty())
        CliOutput::err(u"No hay scripts en cuarentena"_s);
    for (const QuarantineList::Entry &entry : loaded.list.entries()) {
        // The name and the reason are free text and go through tabField before the tabs are joined
        // in; the date and the state are produced here.
        CliOutput::out(QStringList{CliOutput::tabField(entry.scriptName), QuarantineList::dateText(entry.until),
                                   entry.appliesOn(today) ? u"activa"_s : u"vencida"_s, CliOutput::tabField(entry.reason)}
                           .join(u'\t'));
    }
    return 0;
}

} // namespace

QCoro::Task<int> QuarantineCommand::run(const CliArguments &arguments, QString applicationDir)
{
    // value(0) answers an empty string when there are no positionals, which the isEmpty test below
    // reports as a missing action.
    const QString action = arguments.positional().value(0);
    if (action == u"add"_s)
        co_return add(arguments, applicationDir);
    if (action == u"remove"_s)
        co_return remove(arguments, applicationDir);
    if (action == u"list"_s)
        co_return list(arguments, applicationDir);
    if (action.isEmpty())
        throw UsageError(u"Falta la acción de quarantine: add, list o remove"_s);
    throw UsageError(u"Acción desconocida de quarantine: "_s + action);
}
