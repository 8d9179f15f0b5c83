// The history screen over 2,000 recorded runs (each folder with its run.json, console.log and
// three screenshots): from the end of the scan to the first cards painted, then a scroll from the
// top of the list to its bottom as a fast spin of the mouse wheel gives it (two notches of three
// lines, 240 pixels, a frame), with a probe timer on the window's thread recording how late each
// 5 ms tick comes.
//
//   bench_history_screen [folders=2000] [repetitions=5]
//
// Prints
//   BENCH history_screen_first_cards value=<ms after the scan> goal=150 met|missed ...
//   BENCH history_screen_scroll value=<worst lateness while scrolling in ms> goal=16 met|missed ...

#include "event_costs.h"
#include "execution_test_bed.h"
#include "measurements.h"
#include "models/run_record.h"
#include "screens/evidence_history_screen.h"
#include "services/evidence_scanner.h"
#include "services/run_records.h"
#include "ui/theme.h"
#include "widgets/evidence_folder_card.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QAbstractScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double firstCardsGoalMs = 150;
constexpr double scrollGoalMs = 16; // one frame

using Measurements::waitUntil;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Recorded runs of three scripts, one every 15 minutes, one in five failed.
void buildHistory(const QString &evidenceRoot, int folders)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const QStringList scripts{u"boletoSencillo"_s, u"boletoRedondo"_s, u"boletoMultiple"_s};
    const QDateTime start(QDate(2026, 6, 1), QTime(8, 0));
    QByteArray console;
    for (int line = 0; line < 40; ++line)
        console += "[08:00:" + QByteArray::number(line % 60).rightJustified(2, '0') + "] Paso " + QByteArray::number(line)
            + ": seleccionando asiento\n";
    for (int f = 0; f < folders; ++f) {
        const QDateTime startedAt = start.addSecs(qint64(f) * 900);
        RunRecord record;
        record.executionId = u"%1"_s.arg(f, 8, 16, QLatin1Char('0'));
        record.scriptName = scripts.at(f % scripts.size());
        record.status = f % 5 == 4 ? ExecutionStatus::failed : ExecutionStatus::completed;
        record.exitCode = f % 5 == 4 ? 1 : 0;
        record.startedAt = startedAt;
        record.endedAt = startedAt.addSecs(42);
        record.durationMs = 42000;
        record.screenshotCount = 3;
        record.appVersion = u"1.0.0"_s;
        record.branch = u"main"_s;
        record.commit = u"abc1234"_s;
        const QString folder = evidenceRoot + u'/' + record.scriptName + u'_'
            + startedAt.toString(u"yyyy-MM-dd_HH-mm-ss"_s) + u'_' + record.executionId;
        QDir().mkpath(folder);
        RunRecords::writeRecord(folder, record);
        writeFile(folder + u"/console.log"_s, console);
        for (int i = 1; i <= 3; ++i)
            writeFile(folder + u"/paso_%1.png"_s.arg(i), png);
    }
}

// Counts the paint events a widget receives.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

struct Outcome {
    double firstCardsMs = 0;
    double scrollWorstMs = 0;
    double scrollOwnWorkMs = 0;
    int cards = 0;
};

Outcome measureOnce(ExecutionTestBed &bed, int folders)
{
    auto window = std::make_unique<QWidget>();
    window->resize(1440, 900);
    auto *screen = new EvidenceHistoryScreen(bed.state(), window.get());
    screen->resize(1440, 900);

    QElapsedTimer sinceScan;
    bool scanned = false;
    QObject::connect(screen, &EvidenceHistoryScreen::scanFinished, [&] {
        if (!scanned)
            sinceScan.start();
        scanned = true;
    });
    window->show();
    if (!waitUntil([&] { return scanned; }, 120000))
        qFatal("the scan did not end");
    if (screen->evidenceFolders().size() != folders)
        qFatal("the scan found %lld folders", qlonglong(screen->evidenceFolders().size()));

    PaintWatch watch;
    EvidenceFolderCard *firstCard = nullptr;
    if (!waitUntil([&] {
            if (!firstCard && !screen->folderCards().isEmpty()) {
                firstCard = screen->folderCards().constFirst();
                firstCard->installEventFilter(&watch);
                firstCard->update();
            }
            return watch.painted;
        }, 30000))
        qFatal("no card was painted");
    Outcome outcome;
    outcome.firstCardsMs = Measurements::millisecondsOf(sinceScan);

    auto *scroll = screen->findChild<QAbstractScrollArea *>(u"historyList"_s);
    QScrollBar *bar = scroll->verticalScrollBar();
    Measurements::StallProbe probe;
    auto *app = static_cast<Measurements::TimedApplication *>(qApp);
    app->startTiming();
    probe.start();
    // Two wheel notches per frame until the bottom stays the bottom (the list may grow as rows are
    // made).
    constexpr int pixelsPerFrame = 240;
    QElapsedTimer frame;
    int lastMaximum = -1;
    while (!(bar->value() == bar->maximum() && bar->maximum() == lastMaximum)) {
        lastMaximum = bar->maximum();
        frame.start();
        bar->setValue(bar->value() + pixelsPerFrame);
        // The window draws and answers between steps, as between the wheel events of a user.
        QCoreApplication::processEvents();
        waitUntil([&] { return frame.elapsed() >= 16; }, 1000);
    }
    probe.stop();
    app->stopTiming();
    outcome.scrollWorstMs = probe.worst();
    outcome.scrollOwnWorkMs = probe.worstBusy();
    outcome.cards = int(screen->folderCards().size());
    std::printf("first cards %.1f ms after the scan; scroll: worst lateness %.1f ms (own work %.1f ms), p99 %.1f ms, "
                "%d ticks over 16 ms; %d cards\n",
                outcome.firstCardsMs, outcome.scrollWorstMs, outcome.scrollOwnWorkMs, probe.percentile(0.99),
                probe.over(scrollGoalMs), outcome.cards);
    probe.printLongestStalls(3, scrollGoalMs);
    app->printCostliest(6);
    const Measurements::StallProbe::Stall busiest = probe.busiestGap();
    app->printEventsInGap(busiest.endMs, busiest.lateMs + Measurements::StallProbe::periodMs);
    std::fflush(stdout);
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    Measurements::drawOffscreenUnlessChosen();
    Measurements::TimedApplication app(argc, argv);
    Theme::apply(app);
    const int folders = Measurements::countArgument(argc, argv, 1, 2000);
    const int repetitions = Measurements::countArgument(argc, argv, 2, 5);

    ExecutionTestBed bed;
    buildHistory(bed.workspace().layout().evidenceRootPath(), folders);

    std::vector<double> firstCards, scrollWorst, ownWork;
    for (int run = 0; run < repetitions; ++run) {
        std::printf("repetition %d: ", run + 1);
        const Outcome outcome = measureOnce(bed, folders);
        firstCards.push_back(outcome.firstCardsMs);
        scrollWorst.push_back(outcome.scrollWorstMs);
        ownWork.push_back(outcome.scrollOwnWorkMs);
    }
    const Measurements::Spread first = Measurements::spreadOf(firstCards);
    const Measurements::Spread scrolling = Measurements::spreadOf(scrollWorst);
    Measurements::printValueMs("history_screen_first_cards", first, firstCardsGoalMs, first.median <= firstCardsGoalMs);
    Measurements::printValueMs("history_screen_scroll", scrolling, scrollGoalMs, scrolling.median <= scrollGoalMs,
                               u"own_work=%1ms"_s.arg(Measurements::spreadOf(ownWork).median, 0, 'f', 1));
    return 0;
}
