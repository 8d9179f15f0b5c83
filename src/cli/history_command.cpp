#include "cli/history_command.h"

#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/workspace_layout.h"
#include "services/evidence_scanner.h"

QCoro::Task<int> HistoryCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(0, 0, QString());
    const QString sortBy = arguments.value(QStringLiteral("--sort")).value_or(QStringLiteral("date"));
    if (sortBy != QLatin1String("date") && sortBy != QLatin1String("name") && sortBy != QLatin1String("size"))
        throw UsageError(QStringLiteral("--sort admite date, name o size"));

    const QString root = EvidenceScanner::evidenceRoot(WorkspaceLayout(applicationDir).workspacePath());
    QList<EvidenceFolder> folders = co_await EvidenceScanner::loadEvidenceFolders(root);
    EvidenceScanner::sortFolders(folders, sortBy, !arguments.flag(QStringLiteral("--asc")));
    for (const EvidenceFolder &folder : folders) {
        CliOutput::out(folder.scriptName() + u'\t' + folder.date().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\t'
                       + QString::number(folder.imageCount()) + u'\t' + EvidenceScanner::formatBytes(folder.totalSize())
                       + u'\t' + folder.path());
    }
    co_return 0;
}
