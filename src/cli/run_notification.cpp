/*
 * Turns the summary of a run into the message for a webhook, without sending it. text() builds the
 * readable lines, and body() puts that same text in a JSON object beside the facts as separate
 * fields. Both count through countsOf, so the headline and the JSON counts agree. No state is
 * kept: the result depends on the summary and, in the JSON, on the build's version.
 */
#include "cli/run_notification.h"

#include "build_settings.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

// Each script falls in exactly one of these, so the six add up to the number of scripts.
struct Counts {
    int passed = 0;
    int flaky = 0;
    int failed = 0;
    int quarantined = 0; // failures that did not count
    int cancelled = 0;
    int notRun = 0;
};

Counts countsOf(const RunNotification::Summary &summary)
{
    // The order of the tests matters. A missing status comes first because the comparisons read
    // through it, and quarantine comes after completed and cancelled, so it only moves failures
    // out of the failed count.
    Counts counts;
    for (const RunNotification::ScriptResult &script : summary.scripts) {
        if (!script.status)
            ++counts.notRun;
        else if (*script.status == u"completed"_s)
            ++(script.flaky ? counts.flaky : counts.passed);
        else if (*script.status == u"cancelled"_s)
            ++counts.cancelled;
        else if (script.quarantinedUntil)
            ++counts.quarantined;
        else
            ++counts.failed;
    }
    return counts;
}

QString seconds(const std::optional<qint64> &ms)
{
    // Whole seconds, rounded down: 1999 ms gives "1 s" and 999 ms gives "0 s".
    return ms ? u"%1 s"_s.arg(*ms / 1000) : QString();
}

QString nameOf(const RunNotification::ScriptResult &script)
{
    return script.profileName.isEmpty() ? script.scriptName : u"%1 [%2]"_s.arg(script.scriptName, script.profileName);
}

QString lineOf(const RunNotification::ScriptResult &script)
{
    // A failure with every part reads "• login: fallido — CAUSE (código 3), en cuarentena hasta
    // DATE · 4 s"; absent parts are left out with their punctuation. A status other than completed
    // or cancelled counts as a failure, as in countsOf.
    QString line = u"• "_s + nameOf(script) + u": "_s;
    if (!script.status)
        return line + u"no ejecutado"_s;
    if (*script.status == u"completed"_s) {
        line += script.flaky ? u"inestable, pasó en el intento %1"_s.arg(script.attempts) : u"correcto"_s;
    } else if (*script.status == u"cancelled"_s) {
        line += u"cancelado"_s;
    } else {
        line += u"fallido"_s;
        if (!script.failureCause.isEmpty())
            line += u" — "_s + script.failureCause;
        if (script.exitCode)
            line += u" (código %1)"_s.arg(*script.exitCode);
        if (script.quarantinedUntil)
            line += u", en cuarentena hasta %1"_s.arg(*script.quarantinedUntil);
    }
    if (script.durationMs)
        line += u" · "_s + seconds(script.durationMs);
    return line;
}

} // namespace

QString RunNotification::text(const Summary &summary)
{
    const Counts counts = countsOf(summary);
    const qsizetype total = summary.scripts.size();
    const QString where = summary.shard.isEmpty() ? QString() : u" (fragmento %1)"_s.arg(summary.shard);
    QString headline;
    // The exit code decides the verdict, not the counts. Quarantined failures appear in neither
    // headline: five scripts with one quarantined and code 0 read "4 de 5 scripts correctos". If
    // all passed but the JUnit file could not be written, the red headline says 0 did not pass.
    if (summary.exitCode == 0)
        headline = u"✅ Sendaluz Bot QA%1: %2 de %3 scripts correctos"_s.arg(where).arg(counts.passed + counts.flaky).arg(total);
    else
        headline = u"❌ Sendaluz Bot QA%1: %2 de %3 scripts no pasaron (código de salida %4)"_s.arg(where)
                       .arg(counts.failed + counts.cancelled + counts.notRun)
                       .arg(total)
                       .arg(summary.exitCode);
    QStringList lines{headline};
    for (const ScriptResult &script : summary.scripts)
        lines.append(lineOf(script));
    return lines.join(u'\n');
}

QByteArray RunNotification::body(const Summary &summary)
{
    const Counts counts = countsOf(summary);
    // The ordered type keeps the fields in the order they are assigned.
    Json json = Json::object();
    json["text"] = text(summary).toStdString();
    json["source"] = "sendaluz-bot";
    json["version"] = BuildSettings::version;
    json["exitCode"] = summary.exitCode;
    json["startedAt"] = summary.startedAt.toString(Qt::ISODate).toStdString();
    json["endedAt"] = summary.endedAt.toString(Qt::ISODate).toStdString();
    // Absent values are sent as null instead of being left out, so the set of keys does not change
    // from one run to another. Both branches are spelled as Json because the conditional needs one
    // common type.
    json["shard"] = summary.shard.isEmpty() ? Json(nullptr) : Json(summary.shard.toStdString());
    // A braced list of name and value pairs becomes a JSON object, not an array.
    json["counts"] = {{"passed", counts.passed},   {"flaky", counts.flaky},         {"failed", counts.failed},
                      {"quarantined", counts.quarantined}, {"cancelled", counts.cancelled}, {"notRun", counts.notRun}};
    Json scripts = Json::array();
    for (const ScriptResult &script : summary.scripts) {
        Json entry = Json::object();
        entry["script"] = script.scriptName.toStdString();
        entry["profile"] = script.profileName.isEmpty() ? Json(nullptr) : Json(script.profileName.toStdString());
        entry["status"] = script.status ? Json(script.status->toStdString()) : Json(nullptr);
        entry["exitCode"] = script.exitCode ? Json(*script.exitCode) : Json(nullptr);
        entry["durationMs"] = script.durationMs ? Json(*script.durationMs) : Json(nullptr);
        entry["attempts"] = script.attempts;
        entry["flaky"] = script.flaky;
        entry["quarantinedUntil"] = script.quarantinedUntil ? Json(script.quarantinedUntil->toStdString()) : Json(nullptr);
        entry["failureCause"] = script.failureCause.isEmpty() ? Json(nullptr) : Json(script.failureCause.toStdString());
        scripts.push_back(entry);
    }
    json["scripts"] = scripts;
    return QByteArray::fromStdString(json.dump());
}
