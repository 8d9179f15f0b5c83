/*
 * Lists the evidence folders as tab-separated rows or JSON, and removes old ones on request. run()
 * picks the form: "clean" hands over to clean(), anything else named is an error, and no action
 * means the listing. Both forms reject the options of the other and check their values before
 * scanHistory() reads the folders in the background. Results go to standard output and warnings to
 * standard error, so a pipeline reading rows or JSON does not meet the warnings.
 */
#include "cli/history_command.h"

#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/workspace_layout.h"
#include "services/evidence_scanner.h"
#include "services/run_history.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

namespace {

// Scanning and deleting both take the root from here, so they work on the same folder.
QString evidenceRootOf(const QString &applicationDir)
{
    return EvidenceScanner::evidenceRoot(WorkspaceLayout(applicationDir).workspacePath());
}

} // namespace

QCoro::Task<QList<EvidenceFolder>> HistoryCommand::scanHistory(QString applicationDir)
{
    // The caller is suspended here until the scan ends.
    RunHistory::Scan scan = co_await RunHistory::scanInBackground(evidenceRootOf(applicationDir), applicationDir);
    if (!scan.rulesWarning.isEmpty())
        CliOutput::err(scan.rulesWarning);
    // as_const keeps the loop from detaching, and so copying, the shared Qt list.
    for (const QString &skipped : std::as_const(scan.skipped))
        CliOutput::err(QStringLiteral("⚠️ Carpeta omitida: ") + skipped);
    // A member of a local is not moved by itself on return; without std::move the list would be
    // copied.
    co_return std::move(scan.folders);
}

namespace {

int daysFrom(const CliArguments &arguments)
{
    const std::optional<QString> given = arguments.value(QStringLiteral("--older-than"));
    if (!given)
        throw UsageError(QStringLiteral("Falta --older-than DÍAS"));
    bool ok = false;
    // toInt() clears ok for text that is not a whole number or does not fit an int. "7" gives 7,
    // while "abc", "1.5", "0" and "-3" all end in the UsageError below.
    const int days = given->toInt(&ok);
    if (!ok || days < 1)
        throw UsageError(QStringLiteral("--older-than debe ser un número de días, 1 o más: ") + *given);
    return days;
}

// `history clean --older-than DAYS [--yes]`: the clean-up of the history screen. Without --yes
// nothing is deleted: the folders that would go are listed, as the screen's confirmation does.
[[nodiscard]] QCoro::Task<int> clean(const CliArguments &arguments, QString applicationDir)
{
    // Options of the listing are rejected instead of ignored. Both flag() and value() are asked
    // because --sort carries a value and the other two do not.
    for (const char *option : {"--sort", "--asc", "--json"}) {
        if (arguments.flag(QLatin1String(option)) || arguments.value(QLatin1String(option)))
            throw UsageError(QStringLiteral("history clean no admite ") + QLatin1String(option));
    }
    // Read before the scan, so a wrong number costs no waiting.
    const int days = daysFrom(arguments);
    const QString root = evidenceRootOf(applicationDir);
    const QList<EvidenceFolder> folders = co_await HistoryCommand::scanHistory(applicationDir);
    // Taken once, so both selections below use the same cut-off and a folder cannot become old
    // enough between them.
    const QDateTime now = QDateTime::currentDateTime();
    // A run that is going on keeps its folder, however old its name (an old tab run again).
    QList<EvidenceFolder> notLive;
    for (const EvidenceFolder &folder : EvidenceScanner::foldersOlderThan(folders, days, now).folders) {
        // Asked with or without --yes, so the preview leaves out the same kind of folders as the
        // deletion.
        if (EvidenceScanner::isFolderOfLiveRun(root, folder.path()))
            CliOutput::err(QStringLiteral("⚠️ Se conserva la carpeta de una ejecución en curso: ") + folder.path());
        else
            notLive.append(folder);
    }
    // The second selection drops no further folder; it recounts images and bytes without the live
    // ones. With old folders of 5, 3 and 2 images and the second one live, the first pass covers
    // 10 images and this one 7.
    const EvidenceScanner::OldFolders old = EvidenceScanner::foldersOlderThan(notLive, days, now);
    if (old.folders.isEmpty()) {
        CliOutput::out(QStringLiteral("No hay evidencias anteriores a %1 días").arg(days));
        co_return 0;
    }
    const QString summary = QStringLiteral("%1 carpetas anteriores a %2 días: %3 imágenes, %4")
                                .arg(old.folders.size())
                                .arg(days)
                                .arg(old.imageCount)
                                .arg(EvidenceScanner::formatBytes(old.totalSize));
    // The preview ends here with 0, before any path is collected for deletion.
    if (!arguments.flag(QStringLiteral("--yes"))) {
        for (const EvidenceFolder &folder : old.folders)
            CliOutput::out(CliOutput::tabField(folder.path()));
        CliOutput::out(QStringLiteral("Se eliminarían ") + summary);
        CliOutput::out(QStringLiteral("Nada eliminado: repita con --yes para eliminarlas."));
        co_return 0;
    }
    QStringList paths;
    for (const EvidenceFolder &folder : old.folders)
        paths.append(folder.path());
    const int deleted = EvidenceScanner::deleteEvidenceFolders(root, paths);
    CliOutput::out(QStringLiteral("%1 carpetas eliminadas (%2 liberados)").arg(deleted).arg(EvidenceScanner::formatBytes(old.totalSize)));
    // A partial deletion fails the command: with 3 paths and 2 deleted, it reports 1 and answers
    // 1.
    if (deleted < paths.size()) {
        CliOutput::err(QStringLiteral("%1 carpetas no se pudieron eliminar").arg(paths.size() - deleted));
        co_return 1;
    }
    co_return 0;
}

// One object per folder, with the fields of the text form under stable keys: the date in ISO 8601
// (local time, as the folder names it) and the size in bytes beside its text.
void printJson(const QList<EvidenceFolder> &folders)
{
    // The ordered type keeps the keys in the order written. Starting from array() makes an empty
    // history print as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const EvidenceFolder &folder : folders) {
        // nlohmann reads this list of name and value pairs as one object.
        list.push_back({
            {"scriptName", folder.scriptName().toStdString()},
            {"date", folder.date().toString(Qt::ISODate).toStdString()},
            {"imageCount", folder.imageCount()},
            {"totalSize", folder.totalSize()},
            {"totalSizeText", EvidenceScanner::formatBytes(folder.totalSize()).toStdString()},
            {"path", folder.path().toStdString()},
        });
        // What the run recorded of itself; null for folders of older runs.
        const std::optional<RunRecord> &record = folder.record();
        // Valid only until the next push_back, which may move the array's elements.
        nlohmann::ordered_json &entry = list.back();
        // The keys below are written even without a value, so each object has the same set. Both
        // branches must give one type, hence the explicit ordered_json beside nullptr.
        entry["status"] = record ? nlohmann::ordered_json(executionStatusName(record->status).toStdString()) : nullptr;
        // A record can exist without an exit code; null keeps that apart from a real 0.
        entry["exitCode"] = record && record->exitCode ? nlohmann::ordered_json(*record->exitCode) : nullptr;
        entry["durationMs"] = record && record->durationMs ? nlohmann::ordered_json(*record->durationMs) : nullptr;
        entry["revision"] = record ? nlohmann::ordered_json(record->revisionText().toStdString()) : nullptr;
        // The test-data profile of the run; null without a record or without a profile.
        entry["profileName"] = record && !record->profileName.isEmpty()
            ? nlohmann::ordered_json(record->profileName.toStdString())
            : nullptr;
        entry["failureCause"] = record && record->failureCause ? nlohmann::ordered_json(record->failureCause->toStdString()) : nullptr;
    }
    CliOutput::out(QString::fromStdString(list.dump(2)));
}

} // namespace

QCoro::Task<int> HistoryCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 1, QString());
    if (!arguments.positional().isEmpty()) {
        if (arguments.positional().first() != QLatin1String("clean"))
            throw UsageError(QStringLiteral("Acción desconocida de history: ") + arguments.positional().first());
        // clean() checks its own options, so it must be entered before the loop below, which would
        // reject --older-than and --yes.
        co_return co_await clean(arguments, applicationDir);
    }
    for (const char *option : {"--older-than", "--yes"}) {
        if (arguments.flag(QLatin1String(option)) || arguments.value(QLatin1String(option)))
            throw UsageError(QLatin1String(option) + QStringLiteral(" solo vale con history clean"));
    }
    const QString sortBy = arguments.value(QStringLiteral("--sort")).value_or(QStringLiteral("date"));
    // Checked before the scan, so a wrong key fails at once.
    if (sortBy != QLatin1String("date") && sortBy != QLatin1String("name") && sortBy != QLatin1String("size"))
        throw UsageError(QStringLiteral("--sort admite date, name o size"));

    QList<EvidenceFolder> folders = co_await scanHistory(applicationDir);
    // Descending unless --asc is given. Sorting comes before the choice of form, so JSON and rows
    // share one order.
    EvidenceScanner::sortFolders(folders, sortBy, !arguments.flag(QStringLiteral("--asc")));
    if (arguments.flag(QStringLiteral("--json"))) {
        printJson(folders);
        co_return 0;
    }
    for (const EvidenceFolder &folder : folders) {
        // Status, exit code and profile come last, so pipelines that read the first columns keep
        // working; "-" where the folder has no record (older runs), the run has no exit code or
        // took no profile.
        const std::optional<RunRecord> &record = folder.record();
        const QString status = record ? executionStatusName(record->status) : QStringLiteral("-");
        const QString exitCode = record && record->exitCode ? QString::number(*record->exitCode) : QStringLiteral("-");
        const QString profile = record && !record->profileName.isEmpty() ? record->profileName : QStringLiteral("-");
        // Script, path and profile are free text and pass through tabField(), since a raw tab or
        // line break would shift the columns. The other fields are formatted here or come from
        // fixed names.
        CliOutput::out(CliOutput::tabField(folder.scriptName()) + u'\t'
                       + folder.date().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\t'
                       + QString::number(folder.imageCount()) + u'\t' + EvidenceScanner::formatBytes(folder.totalSize())
                       + u'\t' + CliOutput::tabField(folder.path()) + u'\t' + status + u'\t' + exitCode + u'\t'
                       + CliOutput::tabField(profile));
    }
    // An empty history prints no row and is still a success.
    co_return 0;
}
