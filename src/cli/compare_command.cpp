/*
 * Compares two sets of results and prints what changed, as text or as JSON. `run` turns each
 * argument into a ResultSet, through `junitSet` for reports or through one shared HistorySide for
 * days and folders, and passes both to `RunComparison::compare`, so the printing does not depend
 * on where the results came from. Arguments that cannot be read raise UsageError; warnings go to
 * standard error and leave the printed result whole.
 */
#include "cli/compare_command.h"

#include "cli/cli_output.h"
#include "cli/history_command.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "platform/workspace_layout.h"
#include "services/evidence_scanner.h"
#include "services/quarantine_list.h"
#include "services/run_comparison.h"
#include "services/run_history.h"
#include "services/run_records.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

RunComparison::ResultSet junitSet(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw UsageError(u"No existe el informe JUnit: "_s + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(u"No se puede leer el informe JUnit %1: %2"_s.arg(path, file.errorString()));
    try {
        return RunComparison::fromJunit(file, path);
    } catch (const FormatError &error) {
        // Raised again as UsageError because `runCommand` gives 2 for that type and 1 for other
        // exceptions: a report that cannot be parsed is treated as a wrong argument, like a
        // missing one.
        throw UsageError(errorText(error));
    }
}

// One side that is not a report: a day of the history, or one evidence folder.
class HistorySide {
public:
    explicit HistorySide(QString applicationDir) : m_applicationDir(std::move(applicationDir)) {}

    [[nodiscard]] QCoro::Task<RunComparison::ResultSet> resolve(QString given)
    {
        // The date is tried first, so a word that parses as a day is not looked up as a folder,
        // even if a folder has that name.
        if (const std::optional<QDate> day = QuarantineList::parseDate(given)) {
            // Scanned at the first day asked for and kept, so comparing two days reads the history
            // once and both sides see the same list.
            if (!m_history)
                m_history = co_await HistoryCommand::scanHistory(m_applicationDir);
            const QList<EvidenceFolder> ofDay = RunComparison::foldersOfDay(*m_history, *day);
            // A day without runs is a warning and not an error: the comparison goes on with an
            // empty side.
            if (ofDay.isEmpty())
                CliOutput::err(u"⚠️ No hay ejecuciones registradas el "_s + given);
            co_return RunComparison::fromFolders(ofDay, given);
        }
        // A bare name means a folder of this application's history, as `report` reads it.
        QString folder = given;
        // A path that exists as given, relative to the current directory, wins over a folder of
        // the same name in the history. `filePath` returns an absolute path unchanged, so a
        // missing one fails the next check instead of being joined to the evidence root.
        if (!QFileInfo(given).isDir())
            folder = QDir(EvidenceScanner::evidenceRoot(WorkspaceLayout(m_applicationDir).workspacePath())).filePath(given);
        if (!QFileInfo(folder).isDir())
            throw UsageError(u"No es un día AAAA-MM-DD ni una carpeta de evidencias: "_s + given);
        EvidenceFolder read;
        try {
            read = EvidenceScanner::folderInfo(QFileInfo(folder).absoluteFilePath());
        } catch (const std::exception &error) {
            throw UsageError(u"No se puede leer la carpeta de evidencias %1: %2"_s.arg(given, errorText(error)));
        }
        if (!read.record())
            throw UsageError(u"La carpeta %1 no tiene registro de la ejecución (%2)"_s.arg(given, RunRecord::fileName()));
        const QList<EvidenceFolder> named = RunHistory::withFailureCauses({read}, FailureCauseRules::load(m_applicationDir).rules);
        co_return RunComparison::fromFolders(named, QFileInfo(folder).fileName());
    }

private:
    QString m_applicationDir;
    // Unset means not scanned yet, which differs from a history that was scanned and is empty.
    std::optional<QList<EvidenceFolder>> m_history;
};

QString lengthText(qint64 ms)
{
    return EvidenceScanner::formatDuration(ms);
}

void printSection(const QString &title, const QList<RunComparison::Entry> &entries, bool withCause)
{
    CliOutput::out(u"%1 (%2)"_s.arg(title).arg(entries.size()));
    for (const RunComparison::Entry &entry : entries) {
        QString line = u"   • "_s + entry.key;
        if (withCause && !entry.failureCause.isEmpty())
            line += u": "_s + entry.failureCause;
        CliOutput::out(line);
    }
}

void printText(const RunComparison::ResultSet &before, const RunComparison::ResultSet &after,
               const RunComparison::Comparison &comparison)
{
    CliOutput::out(u"Comparación: %1 → %2"_s.arg(before.label, after.label));
    printSection(u"Nuevos fallos"_s, comparison.newFailures, true);
    printSection(u"Arreglados"_s, comparison.fixed, false);
    printSection(u"Siguen fallando"_s, comparison.stillFailing, true);
    CliOutput::out(u"Cambios de duración de más del 20 % (%1)"_s.arg(comparison.durationChanges.size()));
    // A plus sign is added by hand for increases, while a negative number brings its own minus: 30
    // prints as (+30 %) and -25 as (-25 %).
    for (const RunComparison::DurationChange &change : comparison.durationChanges)
        CliOutput::out(u"   • %1: %2 → %3 (%4%5 %)"_s.arg(change.key, lengthText(change.beforeMs), lengthText(change.afterMs),
                                                          change.changePercent > 0 ? u"+"_s : QString())
                           .arg(change.changePercent));
}

Json entriesJson(const QList<RunComparison::Entry> &entries)
{
    Json list = Json::array();
    for (const RunComparison::Entry &entry : entries) {
        // A braced list whose items are all pairs starting with a string becomes a JSON object, so
        // each item here needs its key first. Empty texts are written as null, so the four keys
        // are present in every entry.
        list.push_back({{"key", entry.key.toStdString()},
                        {"failureCause", entry.failureCause.isEmpty() ? Json(nullptr) : Json(entry.failureCause.toStdString())},
                        {"before", entry.before.isEmpty() ? Json(nullptr) : Json(entry.before.toStdString())},
                        {"after", entry.after.isEmpty() ? Json(nullptr) : Json(entry.after.toStdString())}});
    }
    return list;
}

void printJson(const RunComparison::ResultSet &before, const RunComparison::ResultSet &after,
               const RunComparison::Comparison &comparison)
{
    Json json = Json::object();
    json["before"] = before.label.toStdString();
    json["after"] = after.label.toStdString();
    json["newFailures"] = entriesJson(comparison.newFailures);
    json["fixed"] = entriesJson(comparison.fixed);
    json["stillFailing"] = entriesJson(comparison.stillFailing);
    // Started as an array so that no changes print as [] and not as null.
    Json changes = Json::array();
    for (const RunComparison::DurationChange &change : comparison.durationChanges)
        changes.push_back({{"key", change.key.toStdString()}, {"beforeMs", change.beforeMs}, {"afterMs", change.afterMs},
                           {"changePercent", change.changePercent}});
    json["durationChanges"] = changes;
    CliOutput::out(QString::fromStdString(json.dump(2)));
}

} // namespace

QCoro::Task<int> CompareCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(2, 2, u"qué comparar: A y B"_s);
    const QString first = arguments.positional().at(0);
    const QString second = arguments.positional().at(1);
    RunComparison::ResultSet before;
    RunComparison::ResultSet after;
    // The flag governs both arguments, so a report cannot be compared with a day or a folder.
    if (arguments.flag(u"--junit"_s)) {
        before = junitSet(first);
        after = junitSet(second);
    } else {
        HistorySide history(applicationDir);
        before = co_await history.resolve(first);
        after = co_await history.resolve(second);
    }
    const RunComparison::Comparison comparison = RunComparison::compare(before, after);
    if (arguments.flag(u"--json"_s))
        printJson(before, after, comparison);
    else
        printText(before, after, comparison);
    // New failures alone decide the code, with or without `--json`: scripts that still fail or
    // take longer leave it at 0.
    co_return comparison.newFailures.isEmpty() ? 0 : 1;
}
