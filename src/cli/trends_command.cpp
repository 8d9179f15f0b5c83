/*
 * Scans the run history, has RunTrends summarise it for today's date and the chosen number of
 * days, and prints the result as JSON or as a tab-separated table. The day count is checked before
 * the scan, so a bad option fails without reading the history. Both printers only format the
 * computed Trends and share no state; a figure that has no value becomes null in the JSON and a
 * dash in the table.
 */
#include "cli/trends_command.h"

#include "cli/cli_output.h"
#include "cli/history_command.h"
#include "cli/usage_error.h"
#include "services/evidence_scanner.h"
#include "services/run_trends.h"

#include <nlohmann/json.hpp>

#include <QDate>

using namespace Qt::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

int daysFrom(const CliArguments &arguments)
{
    const std::optional<QString> given = arguments.value(u"--days"_s);
    if (!given)
        return 30;
    bool ok = false;
    const int days = given->toInt(&ok);
    // toInt clears ok for text such as 7d, so the message quotes the text as given rather than the
    // number. Both ends of the range, 1 and 3650, are accepted.
    if (!ok || days < 1 || days > TrendsCommand::maxDays)
        throw UsageError(u"--days debe ser un número de 1 a %1: %2"_s.arg(TrendsCommand::maxDays).arg(*given));
    return days;
}

const char *cellName(RunTrends::Cell cell)
{
    switch (cell) {
    case RunTrends::Cell::passed: return "passed";
    case RunTrends::Cell::failed: return "failed";
    case RunTrends::Cell::cancelled: return "cancelled";
    case RunTrends::Cell::flaky: return "flaky";
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so
    // compilers can warn when a new Cell is left out.
    return "failed";
}

Json optionalNumber(const std::optional<qint64> &value)
{
    // Both branches are wrapped in Json because the conditional operator needs one common type. A
    // missing value becomes null, which a reader can tell from a real 0.
    return value ? Json(*value) : Json(nullptr);
}

void printJson(const RunTrends::Trends &trends)
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    Json json = Json::object();
    json["days"] = trends.days;
    json["from"] = trends.from.toString(Qt::ISODate).toStdString();
    json["to"] = trends.to.toString(Qt::ISODate).toStdString();
    Json scripts = Json::array();
    for (const RunTrends::ScriptTrend &trend : trends.scripts) {
        Json entry = Json::object();
        entry["key"] = trend.key.toStdString();
        entry["script"] = trend.scriptName.toStdString();
        entry["profile"] = trend.profileName.isEmpty() ? Json(nullptr) : Json(trend.profileName.toStdString());
        entry["runs"] = trend.runs;
        entry["passed"] = trend.passed;
        entry["failed"] = trend.failed;
        entry["cancelled"] = trend.cancelled;
        entry["flaky"] = trend.flaky;
        entry["passRate"] = trend.passRatePercent ? Json(*trend.passRatePercent) : Json(nullptr);
        entry["medianMs"] = optionalNumber(trend.medianMs);
        entry["slowestMs"] = optionalNumber(trend.slowestMs);
        Json causes = Json::array();
        // A braced list of pairs that each start with a string becomes a JSON object, so each
        // cause is one object in the array, not a nested array; the last runs below rely on the
        // same rule.
        for (const auto &[cause, count] : trend.causes)
            causes.push_back({{"cause", cause.toStdString()}, {"count", count}});
        entry["causes"] = causes;
        Json lastRuns = Json::array();
        for (const RunTrends::StripRun &run : trend.lastRuns) {
            lastRuns.push_back({{"at", run.at.toString(Qt::ISODate).toStdString()},
                                {"outcome", cellName(run.cell)},
                                {"durationMs", optionalNumber(run.durationMs)},
                                {"failureCause", run.failureCause.isEmpty() ? Json(nullptr) : Json(run.failureCause.toStdString())},
                                {"path", run.folderPath.toStdString()}});
        }
        entry["lastRuns"] = lastRuns;
        scripts.push_back(entry);
    }
    json["scripts"] = scripts;
    Json days = Json::array();
    for (const RunTrends::DayCount &day : trends.perDay)
        days.push_back({{"day", day.day.toString(Qt::ISODate).toStdString()}, {"passed", day.passed}, {"failed", day.failed}});
    json["perDay"] = days;
    CliOutput::out(QString::fromStdString(json.dump(2)));
}

QString lengthText(const std::optional<qint64> &ms)
{
    return ms ? EvidenceScanner::formatDuration(*ms) : u"-"_s;
}

void printTable(const RunTrends::Trends &trends)
{
    CliOutput::out(u"SCRIPT\tEJECUCIONES\tCORRECTAS\tFALLIDAS\tCANCELADAS\tINESTABLES\tÉXITO\tMEDIANA\tMÁS LENTA\tCAUSAS"_s);
    for (const RunTrends::ScriptTrend &trend : trends.scripts) {
        // The fields must follow the heading's order. Names and causes are free text and pass
        // through tabField, while the numbers are joined as they are.
        CliOutput::out(QStringList{CliOutput::tabField(trend.key), QString::number(trend.runs), QString::number(trend.passed),
                                   QString::number(trend.failed), QString::number(trend.cancelled),
                                   QString::number(trend.flaky),
                                   trend.passRatePercent ? u"%1%"_s.arg(*trend.passRatePercent) : u"-"_s,
                                   lengthText(trend.medianMs), lengthText(trend.slowestMs),
                                   CliOutput::tabField(RunTrends::causesText(trend.causes))}
                           .join(u'\t'));
    }
    // Goes to standard error so that standard output holds just the heading and one line per
    // script, ready for a pipe.
    CliOutput::err(u"Periodo: %1 a %2 (%3 días)"_s.arg(trends.from.toString(Qt::ISODate), trends.to.toString(Qt::ISODate))
                       .arg(trends.days));
}

} // namespace

QCoro::Task<int> TrendsCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    const int days = daysFrom(arguments);
    const QList<EvidenceFolder> folders = co_await HistoryCommand::scanHistory(applicationDir);
    const RunTrends::Trends trends = RunTrends::compute(folders, QDate::currentDate(), days);
    if (arguments.flag(u"--json"_s))
        printJson(trends);
    else
        printTable(trends);
    co_return 0;
}
