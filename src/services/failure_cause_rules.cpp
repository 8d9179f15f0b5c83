/*
 * Reads, writes and applies the rules that give a failed run its cause. load() starts from
 * defaults() and either swaps in what fromFileText() makes of the team's file or, when there is no
 * file, writes the defaults out through toFileText(). Parsing hands each list entry to
 * ruleFromJson(), and the first problem raises FormatError, so a file counts as a whole or not at
 * all. causeOf() then walks the rules in their stored order, which makes that order part of their
 * meaning.
 */
#include "services/failure_cause_rules.h"

#include "models/config_model.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "services/app_folder_files.h"

using namespace Qt::StringLiterals;

namespace {

// Written into the file under "comentario" for whoever edits it. fromFileText() does not look at
// that key, so the text has no effect on the rules; it has to be changed by hand when causeOf()
// changes its conditions.
const char *const helpText =
    "Cada regla nombra la causa de una ejecución fallida. Vale la primera regla que cumple todas sus "
    "condiciones: exitCodes (el código de salida es uno de ellos) y texts (uno de los textos aparece, sin "
    "distinguir mayúsculas, en las últimas lastLines líneas de la consola). Si ninguna vale, la causa es "
    "\"Error del script\".";

// Being noreturn matters to the callers: the code after a failed check dereferences iterators and
// reads values that the check has just ruled out.
[[noreturn]] void broken(const QString &what)
{
    throw FormatError(what);
}

// Positions count from 0 in the list and from 1 in the messages: index 0 is "la regla 1".
QString ruleName(qsizetype index)
{
    return u"la regla %1"_s.arg(index + 1);
}

// Turns one entry of "rules" into a Rule; `index` serves the error messages alone. The result has
// a non-blank cause and at least one condition, which causeOf() relies on.
FailureCauseRules::Rule ruleFromJson(const OrderedJson &json, qsizetype index)
{
    if (!json.is_object())
        broken(ruleName(index) + u" debe ser un objeto"_s);
    FailureCauseRules::Rule rule;
    const auto cause = json.find("cause");
    // The type is tested before the text is fetched, as get<std::string>() raises the JSON
    // library's own error on any other type. A cause of nothing but blanks is refused as empty.
    if (cause == json.end() || !cause->is_string() || QString::fromStdString(cause->get<std::string>()).trimmed().isEmpty())
        broken(ruleName(index) + u" necesita \"cause\": un texto no vacío"_s);
    rule.cause = QString::fromStdString(cause->get<std::string>()).trimmed();
    // A missing key and a null both mean "no such condition": the list stays empty, and causeOf()
    // then accepts any exit code.
    if (const auto codes = json.find("exitCodes"); codes != json.end() && !codes->is_null()) {
        if (!codes->is_array())
            broken(ruleName(index) + u": \"exitCodes\" debe ser una lista de números enteros"_s);
        for (const OrderedJson &code : *codes) {
            // A code written as 1.0 or "1" is refused; the value must be a JSON integer.
            if (!code.is_number_integer())
                broken(ruleName(index) + u": \"exitCodes\" debe ser una lista de números enteros"_s);
            rule.exitCodes.append(code.get<int>());
        }
    }
    if (const auto texts = json.find("texts"); texts != json.end() && !texts->is_null()) {
        if (!texts->is_array())
            broken(ruleName(index) + u": \"texts\" debe ser una lista de textos"_s);
        for (const OrderedJson &text : *texts) {
            // An empty text occurs in every line, so it would make the rule hold for any run that
            // printed something. Unlike the cause, texts are not trimmed: blanks at their ends
            // take part in the comparison.
            if (!text.is_string() || text.get<std::string>().empty())
                broken(ruleName(index) + u": \"texts\" debe ser una lista de textos no vacíos"_s);
            rule.texts.append(QString::fromStdString(text.get<std::string>()));
        }
    }
    // A rule without conditions would name every failure: surely a mistake of the file.
    if (rule.exitCodes.isEmpty() && rule.texts.isEmpty())
        broken(ruleName(index) + u" (\"%1\") necesita \"exitCodes\" o \"texts\""_s.arg(rule.cause));
    return rule;
}

} // namespace

// The empty braces in each entry are its exit codes, so these rules go by text alone. "Tiempo de
// espera agotado" stands first and last: console lines with both "Timeout" and "waiting for
// locator" give "Elemento no encontrado", because that rule comes before the general one.
FailureCauseRules FailureCauseRules::defaults()
{
    FailureCauseRules rules;
    // The first rule that holds wins: the runner's own time limit, then what names its cause
    // plainly, then Playwright's waits for an element, and any other timeout last.
    rules.m_rules = {
        {u"Tiempo de espera agotado"_s, {}, {u"⏱️ TIMEOUT:"_s}},
        {u"Pago rechazado"_s, {}, {u"Pago rechazado"_s, u"tarjeta rechazada"_s, u"tarjeta fue declinada"_s,
                                   u"payment declined"_s, u"card declined"_s, u"card was declined"_s}},
        {u"Sitio no disponible"_s, {}, {u"ERR_CONNECTION_REFUSED"_s, u"ERR_NAME_NOT_RESOLVED"_s, u"ERR_CONNECTION_RESET"_s,
                                        u"ERR_CONNECTION_TIMED_OUT"_s, u"ERR_INTERNET_DISCONNECTED"_s,
                                        u"ERR_ADDRESS_UNREACHABLE"_s, u"ECONNREFUSED"_s, u"ENOTFOUND"_s,
                                        u"502 Bad Gateway"_s, u"503 Service Unavailable"_s, u"504 Gateway"_s,
                                        u"No se pudo abrir el sitio"_s, u"Sitio no disponible"_s}},
        {u"Elemento no encontrado"_s, {}, {u"waiting for locator"_s, u"waiting for selector"_s, u"waiting for getBy"_s,
                                           u"strict mode violation"_s, u"resolved to 0 elements"_s,
                                           u"Elemento no encontrado"_s, u"No se encontró el elemento"_s}},
        {u"Tiempo de espera agotado"_s, {}, {u"Timeout"_s, u"tiempo de espera"_s}},
    };
    return rules;
}

FailureCauseRules FailureCauseRules::fromFileText(const QByteArray &text)
{
    const OrderedJson json = parseJsonText(text);
    if (!json.is_object())
        broken(u"se esperaba un objeto JSON con \"rules\""_s);
    FailureCauseRules rules;
    if (const auto lines = json.find("lastLines"); lines != json.end() && !lines->is_null()) {
        // The range is tested on the 64-bit value, before it is narrowed to int: 4294967297 is
        // refused here, while as an int it could pass for 1.
        if (!lines->is_number_integer() || lines->get<qint64>() < 1 || lines->get<qint64>() > maxConsoleLines)
            broken(u"\"lastLines\" debe ser un número de 1 a %1"_s.arg(maxConsoleLines));
        rules.m_consoleLines = lines->get<int>();
    }
    const auto list = json.find("rules");
    // "rules" must be there, but an empty list is accepted; causeOf() then answers with the
    // fallback for each run.
    if (list == json.end() || !list->is_array())
        broken(u"falta \"rules\", la lista de reglas"_s);
    for (qsizetype index = 0; index < qsizetype(list->size()); ++index)
        rules.m_rules.append(ruleFromJson(list->at(size_t(index)), index));
    return rules;
}

// Keys come out in the order they are inserted here. Empty condition lists are written as [],
// which fromFileText() reads back as empty lists, so the rules survive a round trip.
QByteArray FailureCauseRules::toFileText() const
{
    OrderedJson json = OrderedJson::object();
    json["comentario"] = helpText;
    json["lastLines"] = m_consoleLines;
    OrderedJson list = OrderedJson::array();
    for (const Rule &rule : m_rules) {
        OrderedJson entry = OrderedJson::object();
        entry["cause"] = rule.cause.toStdString();
        OrderedJson codes = OrderedJson::array();
        for (int code : rule.exitCodes)
            codes.push_back(code);
        entry["exitCodes"] = codes;
        OrderedJson texts = OrderedJson::array();
        for (const QString &text : rule.texts)
            texts.push_back(text.toStdString());
        entry["texts"] = texts;
        list.push_back(entry);
    }
    json["rules"] = list;
    return QByteArray::fromStdString(json.dump(2, ' ', false)) + '\n';
}

QString FailureCauseRules::filePath(const QString &applicationDir)
{
    return AppFolderFiles::path(applicationDir, fileName());
}

FailureCauseRules::Loaded FailureCauseRules::load(const QString &applicationDir)
{
    Loaded loaded{defaults(), {}};
    try {
        const std::optional<QByteArray> text = AppFolderFiles::read(applicationDir, fileName());
        if (text) {
            // The assignment happens after the whole text has been parsed; when parsing raises,
            // `loaded` still holds the defaults.
            loaded.rules = fromFileText(*text);
            return loaded;
        }
    } catch (const std::exception &error) {
        loaded.warning = u"⚠️ Las reglas de causas de fallo de %1 no son válidas (%2): se usan las predeterminadas"_s
                             .arg(filePath(applicationDir), errorText(error));
        // Returning here keeps the write below from replacing the team's damaged file with the
        // defaults.
        return loaded;
    }
    // A new application folder: the team gets the defaults to edit.
    try {
        AppFolderFiles::write(applicationDir, fileName(), loaded.rules.toFileText());
    } catch (const std::exception &error) {
        // A folder that cannot be written costs the file, not the rules: the defaults are in force
        // and the user gets no warning, just a diagnostics line.
        Diagnostics::line(u"No se pudieron escribir las reglas de causas de fallo: "_s + errorText(error));
    }
    return loaded;
}

QString FailureCauseRules::causeOf(std::optional<int> exitCode, const QStringList &consoleLines) const
{
    const qsizetype firstLine = std::max<qsizetype>(0, consoleLines.size() - m_consoleLines);
    for (const Rule &rule : m_rules) {
        // A run without an exit code cannot meet a condition on codes, so such a rule is passed
        // over even if its texts occur.
        if (!rule.exitCodes.isEmpty() && (!exitCode || !rule.exitCodes.contains(*exitCode)))
            continue;
        // The code condition has been met by now, so a rule without texts holds without a look at
        // the console.
        if (rule.texts.isEmpty())
            return rule.cause;
        for (qsizetype line = firstLine; line < consoleLines.size(); ++line) {
            for (const QString &text : rule.texts) {
                // A text has to lie within one line. Rule order goes before line order: an earlier
                // rule found in an old line beats a later rule found in the last one.
                if (consoleLines.at(line).contains(text, Qt::CaseInsensitive))
                    return rule.cause;
            }
        }
    }
    return fallbackCause();
}

QStringList FailureCauseRules::causes() const
{
    QStringList names;
    for (const Rule &rule : m_rules) {
        if (!names.contains(rule.cause))
            names.append(rule.cause);
    }
    // A rule may itself use the fallback's name; it then keeps that rule's place instead of being
    // added at the end.
    if (!names.contains(fallbackCause()))
        names.append(fallbackCause());
    return names;
}
