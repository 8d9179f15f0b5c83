// Scanning a history of 2,000 evidence folders with 10 screenshots each, against
// `find <evidencias> -maxdepth 2 -type f -printf '%s\n'` over the same tree, in the same run.
// Both walk the same entries and read every file's size; the scan also parses the folder names,
// keeps the image paths and sorts the folders by date as the history screen does.
//
// Then a folder card with 60 screenshots of 1920x1080 is expanded, and the longest time the
// window's event loop goes without turning is measured until every thumbnail is shown.
#include "models/evidence_folder.h"
#include "services/evidence_scanner.h"
#include "ui/theme.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/thumbnail_grid.h"
#include "widgets/thumbnail_tile.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int folderCount = 2000;
constexpr int imagesPerFolder = 10;
constexpr int repetitions = 7;
constexpr double goal = 2.0;

void buildTree(const QString &root)
{
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    const QByteArray bytes(2048, 'x');
    for (int f = 0; f < folderCount; ++f) {
        const QString name = QStringLiteral("boletosencillo_%1_%2")
                                 .arg(start.addSecs(qint64(f) * 937).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")))
                                 .arg(f, 8, 16, QLatin1Char('0'));
        const QString folder = root + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        for (int i = 0; i < imagesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("/paso_%1.png").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write the benchmark tree");
        }
    }
}

double timeScan(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    QList<EvidenceFolder> folders = EvidenceScanner::scanRoot(root);
    EvidenceScanner::sortFolders(folders, QStringLiteral("date"), true);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (folders.size() != folderCount || folders.constFirst().imageCount() != imagesPerFolder)
        qFatal("the scan found %lld folders", qlonglong(folders.size()));
    return ms;
}

double timeFind(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-maxdepth"), QStringLiteral("2"), QStringLiteral("-type"),
                                        QStringLiteral("f"), QStringLiteral("-printf"), QStringLiteral("%s\\n")});
    find.waitForFinished(-1);
    const QByteArray output = find.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (output.count('\n') != folderCount * imagesPerFolder)
        qFatal("find listed %lld files", qlonglong(output.count('\n')));
    return ms;
}

constexpr int cardImages = 60;
constexpr double stallGoalMs = 50;

QStringList writeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < cardImages; ++i) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient shade(0, 0, 1920, 1080);
        shade.setColorAt(0, QColor::fromHsv(i * 6, 160, 230));
        shade.setColorAt(1, QColor::fromHsv((i * 6 + 90) % 360, 200, 120));
        painter.fillRect(image.rect(), shade);
        painter.end();
        paths.append(folder + QStringLiteral("/captura_%1.png").arg(i, 2, 10, QLatin1Char('0')));
        image.save(paths.constLast());
    }
    return paths;
}

// The longest gap between two turns of the event loop while the card opens and fills in.
double longestStallMs(const QStringList &images, const QString &folder)
{
    EvidenceFolder evidence(folder, QStringLiteral("boletosencillo"), QDateTime::currentDateTime(), int(images.size()), 0, images);
    EvidenceFolderCard card(evidence, QDateTime::currentDateTime());
    card.resize(1400, 200);
    card.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 at = clock.nsecsElapsed();
        longest = std::max(longest, (at - last) / 1e6);
        last = at;
    });
    clock.start();
    ticker.start();
    card.setExpanded(true);
    const QList<ThumbnailTile *> tiles = card.thumbnailGrid()->tiles();
    auto allShown = [&tiles] {
        return std::all_of(tiles.begin(), tiles.end(), [](ThumbnailTile *tile) { return tile->imageState() != QStringLiteral("loading"); });
    };
    // The window draws as the application does: each tile asks for a redraw when its thumbnail
    // arrives, and the event loop paints what changed.
    while (!allShown())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QApplication::processEvents();
    ticker.stop();
    return longest;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(app);
    QTemporaryDir workspace;
    const QString root = workspace.filePath(QStringLiteral("evidencias"));
    buildTree(root);
    timeScan(root); // warm the file-system caches for both
    timeFind(root);

    QList<double> scans;
    QList<double> finds;
    QList<double> ratios;
    for (int run = 0; run < repetitions; ++run) {
        const double scan = timeScan(root);
        const double find = timeFind(root);
        scans.append(scan);
        finds.append(find);
        ratios.append(scan / find);
    }
    const double ratio = median(ratios);
    std::printf("history_scan: %d folders x %d images; scan median %.1f ms (min %.1f, max %.1f); "
                "find median %.1f ms (min %.1f, max %.1f); ratio min %.2f max %.2f\n",
                folderCount, imagesPerFolder, median(scans), *std::min_element(scans.begin(), scans.end()),
                *std::max_element(scans.begin(), scans.end()), median(finds),
                *std::min_element(finds.begin(), finds.end()), *std::max_element(finds.begin(), finds.end()),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("BENCH history_scan ratio=%.2f goal=%.0f %s\n", ratio, goal, ratio <= goal ? "met" : "missed");

    const QString cardFolder = workspace.filePath(QStringLiteral("card"));
    const QStringList screenshots = writeScreenshots(cardFolder);
    QList<double> stalls;
    for (int run = 0; run < repetitions; ++run) {
        // A new modification time makes every thumbnail a stranger to the cache again.
        const QDateTime touched = QDateTime::currentDateTime().addSecs(-3600 * (run + 1));
        for (const QString &path : screenshots) {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(touched, QFileDevice::FileModificationTime))
                qFatal("cannot touch %s", qPrintable(path));
        }
        stalls.append(longestStallMs(screenshots, cardFolder));
    }
    const double stall = median(stalls);
    std::printf("history_card_open: %d screenshots of 1920x1080; longest stall per run: median %.1f ms (min %.1f, max %.1f)\n",
                cardImages, stall, *std::min_element(stalls.begin(), stalls.end()), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("BENCH history_card_open value=%.1fms goal=%.0fms %s\n", stall, stallGoalMs, stall <= stallGoalMs ? "met" : "missed");
    return 0;
}
