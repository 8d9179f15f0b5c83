// Searching the consoles of a history of 2,000 runs with 1 MB of console.log each for one booking
// reference, against `grep -rl <word>` over the same tree, in the same run, alternately. The
// application's search is the history screen's: the folders the scan found are handed to the
// search off the window's thread. Both run with the files in the page cache (one warm-up run
// each); the reference is in one run folder in fifty, near the end of its console, so that both
// read every file to its end.
//
//   bench_history_search [folders=2000] [repetitions=7]
//
// Prints
//   BENCH history_search ratio=<search / grep> goal=1.5 met|missed ...
#include "measurements.h"
#include "models/run_record.h"
#include "platform/async_task.h"
#include "services/run_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype consoleBytes = qsizetype(1) << 20;
constexpr int runsWithTheWord = 50; // one folder in this many holds the word
constexpr double goal = 1.5;
const QByteArray word = "SDZ-4821";

// A console of about 1 MB as a purchase script prints it: stamped steps, prices and booking
// references that look like the one looked for but are not it.
QByteArray consoleText()
{
    QByteArray text;
    text.reserve(consoleBytes + 256);
    for (int line = 0; text.size() < consoleBytes; ++line) {
        const int second = line % 3600;
        text += QByteArray("[08:%1:%2] ")
                    .replace("%1", QByteArray::number(second / 60).rightJustified(2, '0'))
                    .replace("%2", QByteArray::number(second % 60).rightJustified(2, '0'));
        switch (line % 4) {
        case 0:
            text += "Paso " + QByteArray::number(line % 17) + ": seleccionando asiento " + QByteArray::number(line % 43)
                + " en el autobus de las " + QByteArray::number(6 + line % 15) + ":30 hacia Sevilla\n";
            break;
        case 1:
            text += "Precio total: " + QByteArray::number(12 + line % 80) + ",50 EUR (tarifa general, sin descuento)\n";
            break;
        case 2:
            text += "Reserva SDZ-" + QByteArray::number(1000 + (line * 7) % 3800) + " confirmada para el pasajero "
                + QByteArray::number(line % 4) + "\n";
            break;
        default:
            text += "Esperando la respuesta de la pasarela de pago (intento " + QByteArray::number(line % 3 + 1) + ")\n";
            break;
        }
    }
    return text;
}

// 2,000 run folders, each with its console; every `runsWithTheWord`-th holds the word near its end.
QStringList buildHistory(const QString &root, int folderCount, QStringList &foldersWithWord)
{
    const QByteArray base = consoleText();
    // The same length as the word, so the files keep their size.
    const QByteArray stranger = "SDZ-0000";
    const qsizetype nearTheEnd = base.size() - 300;
    QStringList folders;
    for (int f = 0; f < folderCount; ++f) {
        const QString folder = root + u"/boletosencillo_2026-12-%1_08-00-00_%2"_s.arg(1 + f % 28, 2, 10, QLatin1Char('0'))
                                          .arg(f, 8, 16, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            qFatal("cannot make the benchmark tree");
        QByteArray console = base;
        const bool holdsWord = f % runsWithTheWord == runsWithTheWord - 1;
        console.replace(nearTheEnd, word.size(), holdsWord ? word : stranger);
        QFile file(QDir(folder).filePath(RunRecord::consoleFileName()));
        if (!file.open(QIODevice::WriteOnly) || file.write(console) != console.size())
            qFatal("cannot write the benchmark tree");
        folders.append(folder);
        if (holdsWord)
            foldersWithWord.append(folder);
    }
    if (base.contains(word))
        qFatal("the base console holds the word");
    return folders;
}

double timeSearch(const QStringList &folders, const QStringList &expected)
{
    QObject context;
    std::optional<QHash<QString, int>> counts;
    QElapsedTimer timer;
    timer.start();
    AsyncTask::start(RunSearch::countConsoleMatchesInBackground(folders, QString::fromUtf8(word)), &context,
                     [&counts](QHash<QString, int> found) { counts = std::move(found); });
    if (!Measurements::waitUntil([&] { return counts.has_value(); }, 600000))
        qFatal("the search did not end");
    const double ms = timer.nsecsElapsed() / 1e6;
    QStringList found = counts->keys();
    found.sort();
    if (found != expected)
        qFatal("the search found %lld folders instead of %lld", qlonglong(found.size()), qlonglong(expected.size()));
    return ms;
}

double timeGrep(const QString &root, const QStringList &expected)
{
    QElapsedTimer timer;
    timer.start();
    QProcess grep;
    grep.start(u"grep"_s, {u"-rl"_s, QString::fromUtf8(word), root});
    grep.waitForFinished(-1);
    const QByteArray output = grep.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (output.count('\n') != expected.size())
        qFatal("grep listed %lld files instead of %lld", qlonglong(output.count('\n')), qlonglong(expected.size()));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int folderCount = Measurements::countArgument(argc, argv, 1, 2000);
    const int repetitions = Measurements::countArgument(argc, argv, 2, 7);
    QTemporaryDir workspace; // removed with everything in it at the end
    const QString root = workspace.filePath(u"evidencias"_s);
    QStringList expected;
    const QStringList folders = buildHistory(root, folderCount, expected);
    expected.sort();
    timeSearch(folders, expected); // both run with the files in the page cache
    timeGrep(root, expected);

    std::vector<double> searches, greps, ratios;
    for (int run = 0; run < repetitions; ++run) {
        searches.push_back(timeSearch(folders, expected));
        greps.push_back(timeGrep(root, expected));
        ratios.push_back(searches.back() / greps.back());
        std::printf("run %d: application %.0f ms, grep -rl %.0f ms, ratio %.2f\n", run + 1, searches.back(),
                    greps.back(), ratios.back());
    }
    const Measurements::Spread search = Measurements::spreadOf(searches);
    const Measurements::Spread grep = Measurements::spreadOf(greps);
    std::printf("history_search: %d consoles of %lld KB, word in %lld; search median %.0f ms (%.0f-%.0f), "
                "grep -rl median %.0f ms (%.0f-%.0f)\n",
                folderCount, qlonglong(consoleBytes / 1024), qlonglong(expected.size()), search.median, search.low,
                search.high, grep.median, grep.low, grep.high);
    const Measurements::Spread ratio = Measurements::spreadOf(ratios);
    Measurements::printRatio("history_search", ratio, "1.5", ratio.median <= goal);
    return 0;
}
