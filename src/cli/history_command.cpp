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
        CliOutput::out(folder.scriptName() + u'\t' + folder.date().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\t'
                       + QString::number(folder.imageCount()) + u'\t' + EvidenceScanner::formatBytes(folder.totalSize())
                       + u'\t' + folder.path());
    }
    co_return 0;
}
