// Scanning a history of 2,000 evidence folders with 10 screenshots each, against
// `find <evidencias> -maxdepth 2 -type f -printf '%s\n'` over the same tree, in the same run.
// Both walk the same entries and read every file's size; the scan also parses the folder names,
// keeps the image paths and sorts the folders by date as the history screen does.
#include "measurements.h"
#include "models/evidence_folder.h"
#include "services/evidence_scanner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The tree's size is also the expected result: both timers abort through qFatal unless they find
// 2000 folders or 2000 x 10 = 20000 files, so a pass that missed entries never yields a ratio.
constexpr int folderCount = 2000;
constexpr int imagesPerFolder = 10;
constexpr int repetitions = 7;
constexpr double goal = 0.8;

// Folder f is dated f x 937 seconds after the start and ends in f as eight hexadecimal digits, so
// folder 1 is boletosencillo_2024-01-01_08-15-37_00000001. The suffix alone keeps the names
// distinct.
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
    QList<EvidenceFolder> folders = EvidenceScanner::scanRoot(root).folders;
    EvidenceScanner::sortFolders(folders, QStringLiteral("date"), true);
    const double ms = timer.nsecsElapsed() / 1e6;
    // The clock has already stopped, so the check costs the scan nothing. The size is compared
    // first, which keeps constFirst() from being called on an empty list.
    if (folders.size() != folderCount || folders.constFirst().imageCount() != imagesPerFolder)
        qFatal("the scan found %lld folders", qlonglong(folders.size()));
    return ms;
}

// The clock covers starting the process and collecting its output as well as the walk itself.
double timeFind(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    // No shell is involved: find receives a backslash and an n and turns them into the line feed
    // counted below. Depth 2 reaches the images, with the root at 0 and the folders at 1.
    find.start(QStringLiteral("find"), {root, QStringLiteral("-maxdepth"), QStringLiteral("2"), QStringLiteral("-type"),
                                        QStringLiteral("f"), QStringLiteral("-printf"), QStringLiteral("%s\\n")});
    find.waitForFinished(-1);
    const QByteArray output = find.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    // A find that could not start leaves no output and ends here too.
    if (output.count('\n') != folderCount * imagesPerFolder)
        qFatal("find listed %lld files", qlonglong(output.count('\n')));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir workspace;
    const QString root = workspace.filePath(QStringLiteral("evidencias"));
    buildTree(root);
    timeScan(root); // warm the file-system caches for both
    timeFind(root);

    std::vector<double> scans, finds, ratios;
    for (int run = 0; run < repetitions; ++run) {
        scans.push_back(timeScan(root));
        finds.push_back(timeFind(root));
        // Each ratio pairs two neighbouring passes, so slow drift in the machine's load touches
        // both sides. A 12 ms scan against a 20 ms find gives 0.6, within the goal of 0.8.
        ratios.push_back(scans.back() / finds.back());
    }
    const Measurements::Spread scan = Measurements::spreadOf(scans);
    const Measurements::Spread find = Measurements::spreadOf(finds);
    std::printf("history_scan: %d folders x %d images; scan median %.1f ms (%.1f-%.1f); find median %.1f ms (%.1f-%.1f)\n",
                folderCount, imagesPerFolder, scan.median, scan.low, scan.high, find.median, find.low, find.high);
    const Measurements::Spread ratio = Measurements::spreadOf(ratios);
    // The printed goal is a separate text that must change together with the constant. A missed
    // goal leaves the exit status at 0.
    Measurements::printRatio("history_scan", ratio, "0.8", ratio.median <= goal);
    return 0;
}
