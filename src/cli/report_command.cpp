/*
 * Finds one evidence folder, has RunReport write its HTML report and prints the path of the file.
 * Wrong arguments raise UsageError, while a missing folder or a failed write is told through
 * CliOutput::err with exit code 1. The path is printed only once the report is written.
 */
#include "cli/report_command.h"

#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "platform/workspace_layout.h"
#include "services/evidence_scanner.h"
#include "services/run_report.h"
#include "ui/palette.h"

#include <QDir>
#include <QFileInfo>

QCoro::Task<int> ReportCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(1, 1, QStringLiteral("la carpeta de evidencias"));
    const QString given = arguments.positional().first();
    const std::optional<QString> output = arguments.value(QStringLiteral("--output"));
    if (output && output->isEmpty())
        throw UsageError(QStringLiteral("--output necesita un archivo"));

    // A bare name means a folder of this application's history.
    QString folder = given;
    // An existing path wins over a history folder of the same name. filePath returns an absolute
    // path unchanged, so a missing one still fails the next test.
    if (!QFileInfo(given).isDir()) {
        const QString root = EvidenceScanner::evidenceRoot(WorkspaceLayout(applicationDir).workspacePath());
        folder = QDir(root).filePath(given);
    }
    if (!QFileInfo(folder).isDir()) {
        CliOutput::err(QStringLiteral("❌ No existe la carpeta de evidencias: ") + given);
        co_return 1;
    }
    QString written;
    try {
        // Without --output an empty string is passed, which leaves the choice of the file to
        // writeReport.
        written = RunReport::writeReport(QFileInfo(folder).absoluteFilePath(), output.value_or(QString()),
                                         Theme::reportPalette(), WorkspaceLayout(applicationDir).workspacePath());
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("❌ No se pudo escribir el informe: ") + errorText(error));
        co_return 1;
    }
    CliOutput::out(written);
    co_return 0;
}
