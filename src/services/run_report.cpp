/*
 * Turns one run's evidence folder into a single HTML page with its styles inside; the screenshots
 * stay separate files that the page links to. writeReport() settles the target path first, because
 * contentOfFolder() needs the page's folder to make the image links relative to it. html() then
 * builds the text from that content and the palette alone, with a helper for each section, and
 * writeReport() writes it out. RunReportContent holds plain text: names, values and console lines
 * are escaped only where they enter the page.
 */
#include "services/run_report.h"

#include "platform/file_io.h"
#include "platform/workspace_entry.h"
#include "services/evidence_scanner.h"
#include "services/run_records.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The page's own look: the application's palette, Inter when the reader has it, and a
// lightbox made of :target rules alone, so the page needs no script.
constexpr const char *styleRules = R"css(
* { box-sizing: border-box; }
body { margin: 0; font-family: Inter, "Segoe UI", Roboto, Arial, sans-serif; color: var(--text); background: var(--surface); }
header { background: var(--primary); color: var(--on-primary); padding: 20px 32px; }
header h1 { margin: 0 0 4px; font-size: 22px; }
header .folder { opacity: .85; font-size: 13px; word-break: break-all; }
main { padding: 24px 32px; max-width: 1400px; }
section { background: var(--card); border: 1px solid var(--outline); border-radius: 12px; padding: 16px 20px; margin-bottom: 20px; }
h2 { font-size: 16px; margin: 0 0 12px; }
.status { display: inline-block; padding: 4px 12px; border-radius: 16px; font-weight: 600; color: var(--on-primary); }
.status.completed { background: var(--success); } .status.failed { background: var(--error); }
.status.cancelled { background: var(--warning); } .status.running { background: var(--info); }
.status.idle, .status.unknown { background: var(--grey); }
table { border-collapse: collapse; }
td, th { text-align: left; padding: 3px 16px 3px 0; vertical-align: top; font-size: 14px; }
th { color: var(--muted); font-weight: 500; }
.config td { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 13px; }
.shots { display: grid; grid-template-columns: repeat(auto-fill, minmax(220px, 1fr)); gap: 12px; }
.shots figure { margin: 0; }
.shots img { width: 100%; border: 1px solid var(--outline); border-radius: 8px; display: block; }
.shots figcaption { font-size: 12px; color: var(--muted); margin-top: 4px; word-break: break-all; }
.lightbox { display: none; position: fixed; inset: 0; background: var(--backdrop); z-index: 10;
  align-items: center; justify-content: center; }
.lightbox:target { display: flex; }
.lightbox img { max-width: 95vw; max-height: 90vh; }
.lightbox .close { position: absolute; top: 12px; right: 24px; color: var(--on-primary); font-size: 32px; text-decoration: none; }
pre.console { background: var(--console); color: var(--console-text); padding: 12px 16px; border-radius: 8px;
  font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 12px; line-height: 1.45;
  white-space: pre-wrap; word-break: break-all; max-height: 70vh; overflow: auto; margin: 0; }
pre.console .ok { color: var(--console-ok); } pre.console .err { color: var(--console-err); } pre.console .warn { color: var(--console-warn); }
.empty { color: var(--muted); font-style: italic; }
)css";

// The palette as the page's custom properties, ahead of the rules that use them.
QString styleSheet(const RunReportPalette &p)
{
    // These names must match the var() uses in styleRules; a rule whose property is missing here
    // loses its colour.
    const QList<std::pair<const char *, QString>> colours{
        {"primary", p.primary}, {"on-primary", p.onPrimary}, {"surface", p.surface}, {"card", p.card},
        {"outline", p.outline}, {"text", p.text}, {"muted", p.muted}, {"success", p.success}, {"error", p.error},
        {"warning", p.warning}, {"info", p.info}, {"grey", p.grey}, {"console", p.console},
        {"console-text", p.consoleText}, {"console-ok", p.consoleSuccess}, {"console-err", p.consoleError},
        {"console-warn", p.consoleWarning}, {"backdrop", p.backdrop}};
    QString root = QStringLiteral(":root {");
    for (const auto &[name, value] : colours)
        root += QStringLiteral(" --%1: %2;").arg(QLatin1String(name), value);
    return root + QStringLiteral(" }\n") + QString::fromUtf8(styleRules);
}

// The result also fits double-quoted attributes such as alt, since toHtmlEscaped() replaces double
// quotes along with angle brackets and ampersands.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The console's colours follow the symbols the runner and the scripts print.
QString consoleLineClass(const QString &line)
{
    // Errors are tested first, so a line with both a cross and a tick is coloured as an error. The
    // word ERROR counts only in capitals.
    if (line.contains(u"❌") || line.contains(QLatin1String("ERROR")))
        return QStringLiteral("err");
    if (line.contains(u"⚠️") || line.contains(u"⏱️"))
        return QStringLiteral("warn");
    if (line.contains(u"✓") || line.contains(u"✅"))
        return QStringLiteral("ok");
    return {};
}

// Callers pass plain text; text escaped beforehand would show its entities to the reader. Both
// cells go in through one arg() call, which does not look for place markers inside them, so a
// value such as "50%2" comes out as written.
QString row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(escaped(label), escaped(value));
}

QString dateTimeText(const QDateTime &at)
{
    return at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("—");
}

QString summarySection(const RunReportContent &content)
{
    QString rows;
    rows += row(QStringLiteral("Script"), content.scriptName);
    if (!content.record) {
        rows += row(QStringLiteral("Fecha"), dateTimeText(content.date));
        return QStringLiteral("<section><h2>Resumen</h2><p class=\"empty\">Esta carpeta no tiene registro de la "
                              "ejecución (ejecución anterior a los registros).</p><table>%1</table></section>\n")
            .arg(rows);
    }
    const RunRecord &record = *content.record;
    rows += row(QStringLiteral("Ejecución"), record.executionId);
    if (!record.profileName.isEmpty())
        rows += row(QStringLiteral("Perfil"), record.profileName);
    rows += row(QStringLiteral("Inicio"), dateTimeText(record.startedAt));
    // A run without an end keeps this row, with a dash, while the optional values below drop their
    // row instead. Those are tested for presence and not for value, so an exit code of 0 is still
    // shown.
    rows += row(QStringLiteral("Fin"), record.endedAt ? dateTimeText(*record.endedAt) : QStringLiteral("—"));
    if (record.durationMs)
        rows += row(QStringLiteral("Duración"), EvidenceScanner::formatDuration(*record.durationMs));
    if (record.exitCode)
        rows += row(QStringLiteral("Código de salida"), QString::number(*record.exitCode));
    if (record.errorText)
        rows += row(QStringLiteral("Error"), *record.errorText);
    if (record.failureCause)
        rows += row(QStringLiteral("Causa del fallo"), *record.failureCause);
    if (!record.revisionText().isEmpty())
        rows += row(QStringLiteral("Rama@commit"), record.revisionText());
    rows += row(QStringLiteral("Capturas"), QString::number(record.screenshotCount));
    if (!record.appVersion.isEmpty())
        rows += row(QStringLiteral("Versión de la aplicación"), record.appVersion);
    return QStringLiteral("<section><h2>Resumen</h2><table>%1</table></section>\n").arg(rows);
}

// Flattens the configuration's JSON into "section.key" rows.
void configRows(const OrderedJson &json, const QString &prefix, QString &rows)
{
    // Nested objects append to the same `rows`, so the table follows the order of the JSON. An
    // object "a" holding "b": true gives the row "a.b" with "true"; an empty nested object gives
    // no row.
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = prefix.isEmpty() ? QString::fromStdString(it.key())
                                             : prefix + u'.' + QString::fromStdString(it.key());
        // Strings are shown without their JSON quotes. Numbers, booleans, nulls and arrays appear
        // as JSON text, so a whole array takes one row.
        if (it->is_object())
            configRows(*it, key, rows);
        else
            rows += row(key, it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString::fromStdString(it->dump()));
    }
}

QString configurationSection(const RunReportContent &content)
{
    // With no record the section is left out altogether, unlike screenshots and console, which say
    // that they are empty.
    if (!content.record)
        return {};
    QString rows;
    configRows(content.record->configuration.toJson(), QString(), rows);
    return QStringLiteral("<section><h2>Configuración</h2><table class=\"config\">%1</table></section>\n").arg(rows);
}

QString screenshotsSection(const RunReportContent &content)
{
    QString figures;
    QString boxes;
    for (qsizetype i = 0; i < content.imageLinks.size(); ++i) {
        const QString &link = content.imageLinks.at(i);
        // Slashes are kept so that the path still works, and other reserved characters are
        // encoded: "../caso 1/a#2.png" becomes "../caso%201/a%232.png". Left as it is, the # would
        // start a fragment and cut the path short.
        const QString href = QString::fromUtf8(QUrl::toPercentEncoding(link, "/"));
        const QString name = escaped(QFileInfo(link).fileName());
        // The thumbnail links to this id and the lightbox carries it, so following the link makes
        // the lightbox the :target that the style rules show. Its closing link points to the
        // section's id instead, which hides it again.
        const QString id = QStringLiteral("captura-%1").arg(i + 1);
        // All three values must go in through one arg() call: href can hold sequences such as %20,
        // which a further chained arg() would take for a place marker and replace.
        figures += QStringLiteral("<figure><a href=\"#%1\"><img src=\"%2\" alt=\"%3\"></a>"
                                  "<figcaption>%3</figcaption></figure>\n")
                       .arg(id, href, name);
        boxes += QStringLiteral("<div class=\"lightbox\" id=\"%1\"><a class=\"close\" href=\"#capturas\" "
                                "aria-label=\"Cerrar\">×</a><img src=\"%2\" alt=\"%3\"></div>\n")
                     .arg(id, href, name);
    }
    if (figures.isEmpty())
        figures = QStringLiteral("<p class=\"empty\">Sin capturas.</p>");
    // The count goes in first, and figures and boxes follow together in the last call, so the
    // percent sequences in their links are not scanned again.
    return QStringLiteral("<section id=\"capturas\"><h2>Capturas (%1)</h2><div class=\"shots\">%2</div></section>\n%3")
        .arg(content.imageLinks.size())
        .arg(figures, boxes);
}

QString consoleSection(const RunReportContent &content)
{
    if (content.consoleLines.isEmpty())
        return QStringLiteral("<section><h2>Consola</h2><p class=\"empty\">Sin consola guardada.</p></section>\n");
    QString lines;
    // Each line ends in a plain newline, which is enough inside the pre element to keep the
    // console's line breaks.
    for (const QString &line : content.consoleLines) {
        const QString cls = consoleLineClass(line);
        if (cls.isEmpty())
            lines += escaped(line) + u'\n';
        else
            lines += QStringLiteral("<span class=\"%1\">%2</span>\n").arg(cls, escaped(line));
    }
    // The console text goes in last. Were it put in before the count, a "%1" printed by a script
    // would be replaced by the number of lines.
    return QStringLiteral("<section><h2>Consola (%1 líneas)</h2><pre class=\"console\">%2</pre></section>\n")
        .arg(content.consoleLines.size())
        .arg(lines);
}

} // namespace

QString RunReport::defaultFileName()
{
    return QStringLiteral("informe.html");
}

QByteArray RunReport::html(const RunReportContent &content, const RunReportPalette &palette)
{
    // The status name doubles as a CSS class in the header, so a status needs a matching .status
    // rule in styleRules to get its colour; "unknown" has one for pages without a record.
    const QString statusName = content.record ? executionStatusName(content.record->status) : QStringLiteral("unknown");
    const QString statusLabel = content.record
        ? executionStatusSymbol(content.record->status) + u' ' + statusName.toUpper()
        : QStringLiteral("SIN REGISTRO");
    QString page;
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    page += QStringLiteral("<title>Informe · %1 · %2</title>\n").arg(escaped(content.scriptName), escaped(content.folderName));
    page += QStringLiteral("<style>%1</style>\n</head>\n<body>\n").arg(styleSheet(palette));
    page += QStringLiteral("<header><h1>%1 <span class=\"status %2\">%3</span></h1><div class=\"folder\">%4</div></header>\n")
                .arg(escaped(content.scriptName), statusName, escaped(statusLabel), escaped(content.folderName));
    page += QStringLiteral("<main>\n");
    // Finished sections are appended and not passed through arg(), so percent signs in links and
    // console text survive.
    page += summarySection(content);
    page += screenshotsSection(content);
    page += configurationSection(content);
    page += consoleSection(content);
    page += QStringLiteral("</main>\n</body>\n</html>\n");
    return page.toUtf8();
}

RunReportContent RunReport::contentOfFolder(const QString &folderPath, const QString &reportFolder)
{
    const EvidenceFolder folder = EvidenceScanner::folderInfo(folderPath);
    RunReportContent content;
    content.folderName = QFileInfo(folderPath).fileName();
    // A damaged record counts as a missing one here, so it does not stop the report from being
    // written.
    content.record = RunRecords::readRecordIfValid(folderPath);
    // The record is preferred value by value: an empty script name or an invalid start falls back
    // to what folderInfo() found.
    content.scriptName = content.record && !content.record->scriptName.isEmpty() ? content.record->scriptName
                                                                                 : folder.scriptName();
    content.date = content.record && content.record->startedAt.isValid() ? content.record->startedAt : folder.date();
    content.consoleLines = RunRecords::readConsole(folderPath);
    // Links are relative to the page's folder: for a page in "e/informes", the image
    // "e/run1/a.png" becomes "../run1/a.png". They hold while page and images keep their places
    // relative to each other, and break when the page is moved alone.
    const QDir base(reportFolder);
    for (const QString &image : EvidenceScanner::sortedImagePaths(folderPath))
        content.imageLinks << base.relativeFilePath(image);
    return content;
}

QString RunReport::writeReport(const QString &folderPath, const QString &outputFile, const RunReportPalette &palette,
                               const QString &workspace)
{
    const QString target = outputFile.isEmpty() ? QDir(folderPath).filePath(defaultFileName())
                                                 : QFileInfo(outputFile).absoluteFilePath();
    // The target's folder is passed as an absolute path, since the image links are worked out from
    // it.
    const RunReportContent content = contentOfFolder(folderPath, QFileInfo(target).absolutePath());
    const bool belowWorkspace = !workspace.isEmpty() && !WorkspaceEntry::inspect(workspace, target).outside;
    // The root is the workspace when the target lies inside it, otherwise the evidence folder when
    // the report has its default place. A named output file outside the workspace, or with no
    // workspace given, has no root and is written by plain writeAll().
    const QString root = belowWorkspace ? workspace : outputFile.isEmpty() ? folderPath : QString();
    if (root.isEmpty())
        FileIo::writeAll(target, html(content, palette));
    else
        FileIo::writeAllBelow(root, target, html(content, palette));
    return target;
}
