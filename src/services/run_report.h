#pragma once

#include "models/run_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The page's colours as style sheets write them (#rrggbb or rgba(…)). They come from the
// application's theme, which holds every colour of the program.
struct RunReportPalette {
    QString primary, onPrimary, surface, card, outline, text, muted;
    QString success, error, warning, info, grey;
    QString console, consoleText, consoleSuccess, consoleError, consoleWarning;
    QString backdrop; // behind an enlarged screenshot
};

// What the report of one evidence folder shows.
struct RunReportContent {
    QString folderName;
    QString scriptName;
    QDateTime date;                  // the run's date as the history gives it
    std::optional<RunRecord> record; // absent for folders of older runs
    QStringList consoleLines;        // stamped, as console.log holds them
    QStringList imageLinks;          // each screenshot relative to the report's own folder
};

// A self-contained HTML page with a run's outcome, times, revision, masked configuration, console
// and screenshots: plain HTML and CSS, no scripts and nothing from the network, so it opens
// offline in any browser and can be sent on with its folder.
namespace RunReport {
QString defaultFileName(); // "informe.html"
QByteArray html(const RunReportContent &content, const RunReportPalette &palette);
// Gathers a folder's record, console and screenshots; image links are made relative to the
// folder that the report goes into. Raises PlatformError when the folder cannot be read.
RunReportContent contentOfFolder(const QString &folderPath, const QString &reportFolder);
// Writes the report (atomically) and returns its path; `outputFile` empty: informe.html in the
// evidence folder. A report that lies below `workspace` (the program's own folder, when known) or
// goes into the evidence folder is never written through a link: a script may have put one in
// its place. A file that the user names elsewhere is written where the user means.
QString writeReport(const QString &folderPath, const QString &outputFile, const RunReportPalette &palette,
                    const QString &workspace = {});
} // namespace RunReport
