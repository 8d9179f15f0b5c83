#include "cli/history_command.h"

#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/workspace_layout.h"
#include "services/evidence_scanner.h"

#include <nlohmann/json.hpp>

namespace {

// One object per folder, with the fields of the text form under stable keys: the date in ISO 8601
// (local time, as the folder names it) and the size in bytes beside its text.
void printJson(const QList<EvidenceFolder> &folders)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const EvidenceFolder &folder : folders) {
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
        nlohmann::ordered_json &entry = list.back();
        entry["status"] = record ? nlohmann::ordered_json(executionStatusName(record->status).toStdString()) : nullptr;
        entry["exitCode"] = record && record->exitCode ? nlohmann::ordered_json(*record->exitCode) : nullptr;
        entry["durationMs"] = record && record->durationMs ? nlohmann::ordered_json(*record->durationMs) : nullptr;
        entry["revision"] = record ? nlohmann::ordered_json(record->revisionText().toStdString()) : nullptr;
    }
    CliOutput::out(QString::fromStdString(list.dump(2)));
}

} // namespace

QCoro::Task<int> HistoryCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    const QString sortBy = arguments.value(QStringLiteral("--sort")).value_or(QStringLiteral("date"));
    if (sortBy != QLatin1String("date") && sortBy != QLatin1String("name") && sortBy != QLatin1String("size"))
        throw UsageError(QStringLiteral("--sort admite date, name o size"));

    const QString root = EvidenceScanner::evidenceRoot(WorkspaceLayout(applicationDir).workspacePath());
    EvidenceScanner::EvidenceScan scan = co_await EvidenceScanner::loadEvidenceFolders(root);
    for (const QString &skipped : std::as_const(scan.skipped))
        CliOutput::err(QStringLiteral("⚠️ Carpeta omitida: ") + skipped);
    QList<EvidenceFolder> &folders = scan.folders;
    EvidenceScanner::sortFolders(folders, sortBy, !arguments.flag(QStringLiteral("--asc")));
    if (arguments.flag(QStringLiteral("--json"))) {
        printJson(folders);
        co_return 0;
    }
    for (const EvidenceFolder &folder : folders) {
        // Status and exit code come last, so pipelines that read the first five columns keep working;
        // "-" where the folder has no record (older runs) or the run has no exit code.
        const std::optional<RunRecord> &record = folder.record();
        const QString status = record ? executionStatusName(record->status) : QStringLiteral("-");
        const QString exitCode = record && record->exitCode ? QString::number(*record->exitCode) : QStringLiteral("-");
        CliOutput::out(folder.scriptName() + u'\t' + folder.date().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\t'
                       + QString::number(folder.imageCount()) + u'\t' + EvidenceScanner::formatBytes(folder.totalSize())
                       + u'\t' + folder.path() + u'\t' + status + u'\t' + exitCode);
    }
    co_return 0;
}
