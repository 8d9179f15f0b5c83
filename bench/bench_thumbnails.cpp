// Opening a history folder card of 60 screenshots of 1920x1080: the card expands in a window and
// every thumbnail is decoded and drawn. A 5 ms timer on the window's thread records how late each
// tick comes (the longest lateness is the longest time the window could not answer), and the time
// until every thumbnail is shown is set against decoding the same 60 files at thumbnail size one
// after another on this one thread (QImageReader with a scaled size), alternately in the same run.
//
//   bench_thumbnails [repetitions=7]
#include "measurements.h"
#include "models/evidence_folder.h"
#include "ui/theme.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/thumbnail_cache.h"
#include "widgets/thumbnail_grid.h"
#include "widgets/thumbnail_tile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int screenshotCount = 60;
constexpr double stallGoalMs = 50;
constexpr double shownGoal = 2.0;

QStringList writeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < screenshotCount; ++i) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient shade(0, 0, 1920, 1080);
        shade.setColorAt(0, QColor::fromHsv(i * 6, 160, 230));
        shade.setColorAt(1, QColor::fromHsv((i * 6 + 90) % 360, 200, 120));
        painter.fillRect(image.rect(), shade);
        // Text and lines as a web page has, so that the files are not all gradient.
        painter.setPen(Qt::black);
        for (int row = 0; row < 40; ++row)
            painter.drawText(40, 40 + row * 25, u"Boleto %1 · fila %2 · Sendaluz Bot QA captura de pantalla"_s.arg(i).arg(row));
        painter.end();
        paths.append(folder + u"/captura_%1.png"_s.arg(i, 2, 10, QLatin1Char('0')));
        if (!image.save(paths.constLast()))
            qFatal("cannot write %s", qPrintable(paths.constLast()));
    }
    return paths;
}

// A new modification time makes every thumbnail a stranger to the cache again.
void touch(const QStringList &paths, int run)
{
    const QDateTime touched = QDateTime::currentDateTime().addSecs(-3600 * (run + 1));
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(touched, QFileDevice::FileModificationTime))
            qFatal("cannot touch %s", qPrintable(path));
    }
}

// The baseline: each file decoded at the size the thumbnails use, one after another.
double decodeOneByOne(const QStringList &paths)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        QImageReader reader(path);
        reader.setScaledSize(reader.size().scaled(ThumbnailCache::decodeSize, Qt::KeepAspectRatioByExpanding));
        if (reader.read().isNull())
            qFatal("cannot decode %s", qPrintable(path));
    }
    return Measurements::millisecondsOf(timer);
}

struct CardOpening {
    double worstStallMs = 0;
    double worstOwnWorkMs = 0;
    double allShownMs = 0;
    double windowCpuMs = 0; // processor time of the window's thread while the card opened
};

CardOpening openCard(const QStringList &paths, const QString &folder)
{
    QWidget window;
    window.resize(1400, 900);
    const EvidenceFolder evidence(folder, u"boletosencillo"_s, QDateTime::currentDateTime(), int(paths.size()), 0, paths);
    auto *card = new EvidenceFolderCard(evidence, QDateTime::currentDateTime(), std::nullopt, &window);
    card->resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();

    Measurements::StallProbe probe;
    probe.start();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = Measurements::threadCpuMs();
    card->setExpanded(true);
    const QList<ThumbnailTile *> tiles = card->thumbnailGrid()->tiles();
    const auto allShown = [&tiles] {
        return std::all_of(tiles.begin(), tiles.end(), [](ThumbnailTile *tile) { return tile->imageState() == u"ready"_s; });
    };
    if (tiles.size() != paths.size() || !Measurements::waitUntil(allShown, 60000))
        qFatal("the card did not show every thumbnail");
    QCoreApplication::processEvents(); // the last tiles draw their thumbnails
    CardOpening opening;
    opening.allShownMs = Measurements::millisecondsOf(timer);
    opening.windowCpuMs = Measurements::threadCpuMs() - cpuBefore;
    probe.stop();
    opening.worstStallMs = probe.worst();
    opening.worstOwnWorkMs = probe.worstBusy();
    return opening;
}

} // namespace

int main(int argc, char **argv)
{
    Measurements::drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    Theme::apply(app);
    const int repetitions = Measurements::countArgument(argc, argv, 1, 7);
    QTemporaryDir workspace;
    const QString folder = workspace.filePath(u"boletosencillo_2024-01-01_08-00-00_0000abcd"_s);
    const QStringList screenshots = writeScreenshots(folder);

    decodeOneByOne(screenshots); // warm the file cache and the decoder for both
    std::vector<double> stalls, ratios, shown, decoded;
    for (int run = 0; run < repetitions; ++run) {
        touch(screenshots, run);
        decoded.push_back(decodeOneByOne(screenshots));
        const CardOpening opening = openCard(screenshots, folder);
        stalls.push_back(opening.worstStallMs);
        shown.push_back(opening.allShownMs);
        ratios.push_back(opening.allShownMs / decoded.back());
        std::printf("run %d: all shown in %.0f ms (window thread busy %.0f ms), decoding one by one %.0f ms (ratio %.2f); "
                    "longest stall %.1f ms (own work %.1f ms)\n",
                    run + 1, opening.allShownMs, opening.windowCpuMs, decoded.back(), ratios.back(),
                    opening.worstStallMs, opening.worstOwnWorkMs);
        std::fflush(stdout);
    }
    const Measurements::Spread stall = Measurements::spreadOf(stalls);
    const Measurements::Spread ratio = Measurements::spreadOf(ratios);
    std::printf("%d screenshots of 1920x1080: all shown median %.0f ms, decoding median %.0f ms\n", screenshotCount,
                Measurements::spreadOf(shown).median, Measurements::spreadOf(decoded).median);
    Measurements::printValueMs("thumbnails_stall", stall, stallGoalMs, stall.median <= stallGoalMs);
    Measurements::printRatio("thumbnails_shown", ratio, "2", ratio.median <= shownGoal);
    return 0;
}
