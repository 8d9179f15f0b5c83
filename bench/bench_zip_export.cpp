// Saving an execution's evidence as one ZIP archive: 200 screenshots of 500 KB each, from the
// click on the evidence panel's "Descargar ZIP" button to the "ZIP guardado" notification,
// against `zip -0 -j` of the same files started as a process, alternately in the same run.
// The files hold random bytes, as compressed screenshots do, so neither side can shrink them.
//
//   bench_zip_export [repetitions=7]
#include "app_state_fixture.h"
#include "measurements.h"
#include "platform/zip_reader.h"
#include "ui/theme.h"
#include "widgets/evidence_panel.h"
#include "ui/notifications.h"
#include "widgets/save_file_dialog.h"
#include "widgets/thumbnail_tile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int screenshotCount = 200;
// 500 * 1024 is 512,000 bytes, which has to stay a multiple of 4: the buffer is filled as 128,000
// 32-bit words, and a remainder would keep uninitialised bytes.
constexpr qsizetype screenshotBytes = 500 * 1024;
// Highest median ratio that still counts as met: 600 ms against 500 ms gives 1.2 and passes. The
// text "1.2" handed to printRatio in main has to change with it.
constexpr double goal = 1.2;

void writeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    QByteArray bytes(screenshotBytes, Qt::Uninitialized);
    for (int i = 0; i < screenshotCount; ++i) {
        // Refilled for each file, so no two screenshots share their content.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile file(folder + u"/captura_%1.png"_s.arg(i, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the screenshots");
    }
}

// Holds one execution and its evidence panel for the whole run. Both timed methods take the same
// files, the panel's imagePaths(), so the two sides archive identical input.
class ExportBench {
public:
    ExportBench()
    {
        m_executionId = *m_fixture.state().createNewExecution(std::nullopt, u"boletoSencillo"_s);
        // The files have to be on disk before the panel's refresh, since the count check below
        // compares what it lists with screenshotCount.
        writeScreenshots(m_fixture.state().getExecution(m_executionId)->evidencePath());
        m_panel = std::make_unique<EvidencePanel>(m_fixture.state(), m_executionId);
        m_panel->resize(1200, 700);
        m_panel->show();
        m_panel->refresh();
        if (m_panel->imagePaths().size() != screenshotCount)
            qFatal("the panel lists %lld screenshots", qlonglong(m_panel->imagePaths().size()));
        // The tiles try their (undecodable) thumbnails first; the export is timed on its own.
        const QList<ThumbnailTile *> tiles = m_panel->findChildren<ThumbnailTile *>();
        Measurements::waitUntil([&tiles] { return std::none_of(tiles.begin(), tiles.end(), [](ThumbnailTile *tile) {
                                        return tile->imageState() == u"loading"_s;
                                    }); },
                         60000);
    }

    QString archivePath(const QString &name) const { return m_output.filePath(name); }

    double timeApplication(const QString &archive)
    {
        QFile::remove(archive);
        // Set before the click, so that the save dialog has its answer ready and no user is
        // needed.
        SaveFileDialog::setNextAnswer(archive);
        // The awaited text carries the archive's file name. Callers pass a new name for each run,
        // because with a repeated one a notification left from the previous export could end the
        // wait at once.
        const QString done = u"ZIP guardado: "_s + QFileInfo(archive).fileName();
        auto *button = m_panel->findChild<QToolButton *>(u"downloadZipButton"_s);
        QElapsedTimer timer;
        timer.start();
        button->click();
        // The condition is looked at whenever the event loop wakes, at the latest about every 5
        // ms, so the measured time can exceed the real one by roughly that much.
        if (!Measurements::waitUntil([&] { return Notifications::currentText(m_panel.get()) == done; }, 120000))
            qFatal("the export did not end: %s", qPrintable(Notifications::currentText(m_panel.get())));
        return Measurements::millisecondsOf(timer);
    }

    double timeZipTool(const QString &archive) const
    {
        // zip adds to an archive that already exists; removing it makes each run write a whole new
        // one.
        QFile::remove(archive);
        // -0 stores without compressing, -j drops the folder names and -q silences the listing.
        QStringList arguments{u"-0"_s, u"-j"_s, u"-q"_s, archive};
        arguments += m_panel->imagePaths();
        QElapsedTimer timer;
        // Started before the process is, so launching zip counts towards its time.
        timer.start();
        QProcess zip;
        zip.start(u"zip"_s, arguments);
        if (!zip.waitForFinished(120000) || zip.exitCode() != 0)
            qFatal("zip failed: %s", zip.readAllStandardError().constData());
        return Measurements::millisecondsOf(timer);
    }

    void checkArchive(const QString &archive) const
    {
        // Compares the number of entries only, not their bytes.
        if (ZipReader(archive).entryNames().size() != screenshotCount)
            qFatal("the archive does not hold every screenshot");
    }

private:
    AppStateFixture m_fixture;
    QString m_executionId;
    QTemporaryDir m_output;
    // Declared last and so destroyed first, while the fixture's state it was built on still
    // exists.
    std::unique_ptr<EvidencePanel> m_panel;
};

} // namespace

int main(int argc, char **argv)
{
    Measurements::drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    Theme::apply(app);
    if (QStandardPaths::findExecutable(u"zip"_s).isEmpty()) {
        // A missing tool ends with exit code 0, so it reads as a skip and not as a failure.
        std::printf("BENCH zip_export skipped: zip is not installed\n");
        return 0;
    }
    const int repetitions = Measurements::countArgument(argc, argv, 1, 7);
    ExportBench bench;

    // One warm-up of each, then alternating pairs so that load changes hit both sides.
    bench.timeApplication(bench.archivePath(u"calentamiento.zip"_s));
    bench.checkArchive(bench.archivePath(u"calentamiento.zip"_s));
    bench.timeZipTool(bench.archivePath(u"zip.zip"_s));
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < repetitions; ++run) {
        ours.push_back(bench.timeApplication(bench.archivePath(u"evidencias_%1.zip"_s.arg(run))));
        theirs.push_back(bench.timeZipTool(bench.archivePath(u"zip.zip"_s)));
        // Divided pair by pair, so the verdict uses the median of ratios, not the ratio of
        // medians: 600/500, 900/1000 and 700/500 give 1.2, 0.9 and 1.4, median 1.2, whereas the
        // medians 700 and 500 would give 1.4.
        ratios.push_back(ours.back() / theirs.back());
        std::printf("run %d: application %.0f ms, zip -0 -j %.0f ms, ratio %.2f\n", run + 1, ours.back(),
                    theirs.back(), ratios.back());
        std::fflush(stdout);
        // Each archive holds about 100 MB, so they would pile up in the temporary folder over the
        // runs; zip.zip is replaced by the next timeZipTool call instead.
        QFile::remove(bench.archivePath(u"evidencias_%1.zip"_s.arg(run)));
    }
    const Measurements::Spread ratio = Measurements::spreadOf(ratios);
    const Measurements::Spread appMs = Measurements::spreadOf(ours);
    const Measurements::Spread zipMs = Measurements::spreadOf(theirs);
    std::printf("%d screenshots of %lld KB: application median %.0f ms (%.0f-%.0f), zip median %.0f ms (%.0f-%.0f)\n",
                screenshotCount, qlonglong(screenshotBytes / 1024), appMs.median, appMs.low, appMs.high,
                zipMs.median, zipMs.low, zipMs.high);
    Measurements::printRatio("zip_export", ratio, "1.2", ratio.median <= goal);
    return 0;
}
