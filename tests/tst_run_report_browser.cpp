// labels: integration
#include "models/run_record.h"
#include "models/secret_masking.h"
#include "platform/file_io.h"
#include "services/run_records.h"
#include "services/run_report.h"
#include "ui/theme.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The report as a reader sees it: Debian's Chromium opens the written file, without network, and
// says what text it shows, which images loaded and whether it asked for anything beyond the files.
class TestRunReportBrowser : public QObject {
    Q_OBJECT

private:
    // Both paths come in through environment variables, so spaces and accents in them need no
    // quoting in the script. The request listener is attached before goto, because requests made
    // during loading would otherwise be missed. One JSON object goes to stdout; an error goes to
    // stderr with exit code 1, which openInChromium turns into an empty result.
    static constexpr auto browserProbe = R"js(
const { chromium } = require(process.env.PLAYWRIGHT_CORE);
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    const outside = [];
    page.on('request', (request) => { if (!request.url().startsWith('file:')) outside.push(request.url()); });
    await page.goto('file://' + process.env.REPORT_FILE, { waitUntil: 'load' });
    const result = await page.evaluate(() => ({
      text: document.body.innerText,
      loaded: [...new Set([...document.images].filter((i) => i.complete && i.naturalWidth > 0).map((i) => i.src))].length,
      broken: [...document.images].filter((i) => !(i.complete && i.naturalWidth > 0)).length,
    }));
    result.outside = outside;
    console.log(JSON.stringify(result));
  } finally {
    await browser.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
)js";

    // Returns an empty object for every failure: node did not start, ran too long, ended with an
    // error or printed something that is not JSON. A successful probe prints four keys, so an
    // empty object cannot be mistaken for an empty report.
    static QJsonObject openInChromium(const QString &reportFile, QTemporaryDir &scratch)
    {
        const QString probe = scratch.filePath(u"probe.js"_s);
        FileIo::writeAll(probe, browserProbe);
        QProcess node;
        // setProcessEnvironment replaces the inherited environment as a whole, so the two
        // variables are added to a copy of the current one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PLAYWRIGHT_CORE"_s,
                           QStringLiteral(SENDALUZ_SOURCE_DIR) + u"/demo/repository/ScriptCompra/node_modules/playwright-core"_s);
        environment.insert(u"REPORT_FILE"_s, reportFile);
        node.setProcessEnvironment(environment);
        node.start(u"node"_s, {probe});
        // A bound that only fails a hung browser; the page loads in about a second.
        const bool ended = node.waitForFinished(180000);
        if (!ended)
            node.kill();
        // After a kill this wait collects the ended process; after a normal end it returns at once
        // and its result does not matter.
        node.waitForFinished();
        if (!ended || node.exitCode() != 0) {
            qWarning().noquote() << node.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    }

private Q_SLOTS:
    void chromiumShowsTheReportOffline()
    {
#ifdef Q_OS_WIN
        QSKIP("Chromium for Windows is not available here");
#endif
        QTemporaryDir root;
        const QString folder = root.filePath(u"boletoredondo_2026-12-14_10-05-09_a1b2c3d4"_s);
        QVERIFY(QDir().mkpath(folder));
        // A space, an accent and a second image format: the report's links have to survive all
        // three. The number of names here is the count of loaded images expected below.
        for (const QString &name : {u"01_inicio.png"_s, u"02 búsqueda.png"_s, u"06_pago_rechazado.jpg"_s}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(QDir(folder).filePath(name)));
        }
        // Kept beyond the record because its unmasked card number is what the page must not show.
        ConfigModel config = ConfigModel::defaultConfig();
        RunRecord record;
        record.executionId = u"a1b2c3d4"_s;
        record.scriptName = u"boletoRedondo"_s;
        record.status = ExecutionStatus::failed;
        record.exitCode = 1;
        record.errorText = u"Ejecución terminó con errores (código: 1)"_s;
        record.startedAt = QDateTime(QDate(2026, 12, 14), QTime(10, 5, 9));
        record.branch = u"main"_s;
        record.commit = u"0a1b2c3"_s;
        record.configuration = SecretMasking::maskedConfig(config);
        RunRecords::writeRecord(folder, record);
        FileIo::writeAll(QDir(folder).filePath(RunRecord::consoleFileName()),
                         "[10:05:10] 🚀 Iniciando\n[10:05:40] ERROR: ❌ Pago rechazado\n");

        QTemporaryDir scratch;
        // Once in the folder, once elsewhere: the links must find the screenshots from both.
        for (const QString &output : {QString(), scratch.filePath(u"compartido/informe de fallo.html"_s)}) {
            if (!output.isEmpty())
                QVERIFY(QDir().mkpath(QFileInfo(output).absolutePath()));
            // The returned path is opened rather than output, which is empty in the first pass.
            const QString written = RunReport::writeReport(folder, output, Theme::reportPalette());
            const QJsonObject shown = openInChromium(written, scratch);
            // Must come before the other checks: on an empty object the missing "broken" and
            // "outside" keys read as 0 and would pass.
            QVERIFY2(!shown.isEmpty(), "Chromium did not open the report");
            const QString text = shown[u"text"_s].toString();
            QVERIFY2(text.contains(u"boletoRedondo"_s), qPrintable(text));
            QVERIFY(text.contains(u"FAILED"_s));
            QVERIFY(text.contains(u"main@0a1b2c3"_s));
            QVERIFY(text.contains(u"ERROR: ❌ Pago rechazado"_s));
            QVERIFY(text.contains(u"************4072"_s));
            // The text is the page's innerText, so this covers what is rendered and not the markup
            // behind it.
            QVERIFY(!text.contains(config.payment.cardNumber));
            // Loaded images are counted by distinct address, so a screenshot shown twice still
            // counts once, while broken ones are counted per image element.
            QCOMPARE(shown[u"loaded"_s].toInt(), 3);
            QCOMPARE(shown[u"broken"_s].toInt(), 0);
            QCOMPARE(shown[u"outside"_s].toArray().size(), 0);
        }
    }
};

// QImage needs no GUI application to paint and save files, and the browser runs headless in its
// own process, so a core application is enough.
QTEST_GUILESS_MAIN(TestRunReportBrowser)
#include "tst_run_report_browser.moc"
