// labels: gui
#include "app_state_fixture.h"
#include "execution_test_bed.h"
#include "platform/async_task.h"
#include "fake_explorer.h"
#include "seeded_history.h"
#include "widgets/duration_sparkline.h"
#include "widgets/run_strip.h"
#include "widgets/runs_per_day_chart.h"
#include "widgets/script_trend_card.h"
#include "widgets/quarantine_dialog.h"
#include "widgets/trends_view.h"
#include "services/git_service.h"
#include "services/quarantine_list.h"
#include "models/secret_masking.h"
#include "platform/file_io.h"
#include "providers/run_controller.h"
#include "screens/evidence_history_screen.h"
#include "screens/home_screen.h"
#include "services/profile_service.h"
#include "services/run_records.h"
#include "test_support.h"
#include "ui/theme.h"
#include "widgets/chip.h"
#include "ui/confirm_dialog.h"
#include "widgets/console_viewer_dialog.h"
#include "widgets/save_file_dialog.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/image_viewer_dialog.h"
#include "ui/notifications.h"
#include "widgets/thumbnail_grid.h"
#include "widgets/thumbnail_tile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <QToolButton>
#include <QScrollBar>

using namespace Qt::StringLiterals;
using TestSupport::writeFile;

namespace {

// Uses the evidence history screen as a person would, with folders on disk, clicks and a clock
// fixed at this moment, and reads the results back from labels, chips, notifications and files.
// HistoryBed is the common ground: a test fills its evidence root, then open() builds the screen
// and waits for the first scan; folders added later appear after the refresh button. Scans,
// searches and deletions end asynchronously, so the tests wait with QTRY macros or signal spies.
// Dialogs get their answer beforehand through setNextAnswer. The tests that repeat a run use
// ExecutionTestBed and HomeScreen, because a new execution has to appear there.
const QDateTime now(QDate(2024, 3, 14), QTime(10, 0));

// Builds the name a run's folder has: folderName("beta", now.addDays(-1)) gives
// beta_2024-03-13_10-00-00_a1b2c3d4. The id is the same by default, so two folders of one script
// and second need different ids.
QString folderName(const QString &script, const QDateTime &date, const QString &id = u"a1b2c3d4"_s)
{
    return script + u'_' + date.toString(u"yyyy-MM-dd_HH-mm-ss"_s) + u'_' + id;
}

// An application state, an evidence root and the screen over them. Fill the root first and call
// open() afterwards; the helpers that use screen need it to exist.
class HistoryBed {
public:
    // Only works out the path. The constructor makes no evidence folder itself, which lets a test
    // open the screen on a history that has none.
    HistoryBed() : root(fixture.workspacePath() + u"/evidencias"_s) {}

    // Makes a folder with `images` small PNG files (and nothing else).
    QString addFolder(const QString &name, int images = 1, int bytesEach = 100)
    {
        const QString folder = root + u'/' + name;
        // Makes the evidence root as well when this is the first folder.
        QDir().mkpath(folder);
        // The content is a run of the letter x: good for counts and sizes (2 files of 512 bytes
        // show as 1.0 KB), but no image can be decoded from it, so thumbnails of these files end
        // up "broken".
        for (int i = 0; i < images; ++i)
            writeFile(folder + u"/captura_%1.png"_s.arg(i, 2, 10, QChar(u'0')), QByteArray(bytesEach, 'x'));
        return folder;
    }

    // A folder whose run recorded its end and its console.
    QString addRun(const QString &name, ExecutionStatus status, const QString &script, const QByteArray &console,
                   std::optional<int> exitCode = std::nullopt)
    {
        // The folder has to exist before the record and the console are written into it. Its one
        // image keeps the image counts easy to foresee.
        const QString folder = addFolder(name, 1);
        RunRecord record;
        record.scriptName = script;
        record.status = status;
        record.exitCode = exitCode;
        // 65 seconds, which the card shows as "1 min 5 s"; branch and commit follow it as
        // "main@1a2b3c4".
        record.durationMs = 65'000;
        record.branch = u"main"_s;
        record.commit = u"1a2b3c4"_s;
        RunRecords::writeRecord(folder, record);
        // The bytes are written as given, so a console with characters beyond ASCII has to be
        // passed as UTF-8.
        FileIo::writeAll(folder + u'/' + RunRecord::consoleFileName(), console);
        return folder;
    }

    // Types the text into the search field and waits for the search to end.
    void searchFor(const QString &text)
    {
        // The spy has to exist before the key press, or a search that ends quickly would go
        // unnoticed and the wait would run out.
        QSignalSpy finished(screen.get(), &EvidenceHistoryScreen::searchFinished);
        auto *field = screen->findChild<QLineEdit *>(u"historySearchField"_s);
        field->setFocus();
        field->selectAll();
        field->insert(text); // as typed or pasted; keyClicks takes Latin-1 only
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!finished.isEmpty());
        // The end of the search does not yet mean that the cards are there. Waiting for one card
        // per shown folder suits short results only, since a long history makes cards as they are
        // scrolled to.
        QTRY_COMPARE(screen->folderCards().size(), screen->shownFolders().size());
    }

    // Picks the first entry that contains the text, regardless of case, and waits for the filtered
    // cards. A text that no entry contains fails the test.
    void choose(const QString &comboName, const QString &text)
    {
        auto *combo = screen->findChild<QComboBox *>(comboName);
        const int index = combo->findText(text, Qt::MatchContains);
        QVERIFY2(index >= 0, qPrintable(text));
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand for a screen that listens to it.
        Q_EMIT combo->activated(index);
        QTRY_COMPARE(screen->folderCards().size(), screen->shownFolders().size());
    }

    // Gives an empty string when the card has no such label. Comparing with QString() therefore
    // checks that the card does not show that detail.
    QString cardText(EvidenceFolderCard *card, const QString &label) const
    {
        auto *found = card->findChild<QLabel *>(label);
        return found ? found->text() : QString();
    }

    // Writes images that can really be decoded, unlike those of addFolder. The folder must already
    // exist, because saving does not make it.
    void addRealImages(const QString &folder, int count)
    {
        for (int i = 0; i < count; ++i) {
            QImage image(160, 100, QImage::Format_RGB32);
            // The hue moves on by 36 degrees per image, so up to ten images have different
            // colours; the eleventh would be red again like the first.
            image.fill(QColor::fromHsv(i * 36 % 360, 200, 220));
            image.save(folder + u"/shot_%1.png"_s.arg(i));
        }
    }

    // Makes the screen after the folders are in place. The reference is valid until the bed goes
    // or open() is called again, since both destroy the screen.
    EvidenceHistoryScreen &open()
    {
        // The screen gets its clock from outside. With the real time, texts such as "Ayer 09:00"
        // and the age limits of the cleaning would change from day to day.
        screen = std::make_unique<EvidenceHistoryScreen>(fixture.state(), nullptr, [] { return now; });
        screen->resize(1024, 700);
        screen->show();
        waitForScan();
        return *screen;
    }

    // Until the scan has ended and the cards in view are made (a long history makes the others as
    // they are scrolled to: showCard).
    void waitForScan()
    {
        QTRY_VERIFY(!screen->isLoading());
        // Loading can be over before the first card is made, hence the second wait; an empty
        // history passes it at once.
        QTRY_VERIFY(screen->shownFolders().isEmpty() || !screen->folderCards().isEmpty());
    }

    QString chip(const QString &name) const { return screen->findChild<Chip *>(name)->text(); }
    // Titles in the order in which the screen holds its cards, which is how the tests see sorting
    // and filtering.
    QStringList cardTitles() const
    {
        QStringList titles;
        for (EvidenceFolderCard *card : screen->folderCards())
            titles.append(card->findChild<QLabel *>(u"folderTitle"_s)->text());
        return titles;
    }
    QString notification() const { return Notifications::currentText(screen.get()); }
    QAbstractButton *button(const QString &name) const { return screen->findChild<QAbstractButton *>(name); }

    // The order of these members matters: root is computed from fixture, and screen comes last so
    // that it is destroyed first, while the state it was built on still exists.
    AppStateFixture fixture;
    QString root;
    std::unique_ptr<EvidenceHistoryScreen> screen;
};

} // namespace

class TestEvidenceHistoryScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the widgets of all tests are made under
    // the application's theme.
    void initTestCase() { Theme::apply(*qApp); }

    // Failed runs show their cause, and the history filters by it; runs recorded without a cause
    // get theirs from their console.
    void failureCausesShowAndFilter()
    {
        HistoryBed bed;
        // The seeded runs are laid out relative to the given date. The counts, causes and dates
        // expected by the tests that use this history depend on it being now.date().
        SeededHistory::write(bed.root, now.date());
        EvidenceHistoryScreen &screen = bed.open();
        auto *causes = screen.findChild<QComboBox *>(u"causeFilter"_s);
        QCOMPARE(causes->itemText(0), u"Todas las causas"_s);
        // findData gives -1 for a missing entry, and index 0 is "Todas las causas", so a cause
        // that can be chosen has an index above 0.
        for (const QString &cause : {u"Tiempo de espera agotado"_s, u"Elemento no encontrado"_s, u"Pago rechazado"_s,
                                     u"Sitio no disponible"_s, u"Error del script"_s})
            QVERIFY2(causes->findData(cause) > 0, qPrintable(cause));
        bed.choose(u"causeFilter"_s, u"Pago rechazado"_s);
        // Three failures in the period and the first attempt of the run that passed when run again.
        QCOMPARE(screen.shownFolders().size(), 4);
        for (EvidenceFolderCard *card : screen.folderCards()) {
            QCOMPARE(bed.cardText(card, u"folderTitle"_s), u"boletoSencillo"_s);
            QCOMPARE(bed.cardText(card, u"runCause"_s), u"Causa: Pago rechazado"_s);
            QVERIFY(card->accessibleDescription().contains(u"Causa: Pago rechazado"_s));
        }
        bed.choose(u"causeFilter"_s, u"Sitio no disponible"_s);
        QCOMPARE(screen.shownFolders().size(), 1);
        QCOMPARE(screen.filter().failureCause, u"Sitio no disponible"_s);
    }

    // "Comparar con la anterior" on a run's card: the run against the previous run of its script.
    void compareWithThePreviousRun_data()
    {
        // The rows cover the possible answers: newly failing, mended, unchanged, and no earlier
        // run. A row names its card by the start of the folder name because the test does not know
        // the id at the end.
        QTest::addColumn<QString>("folderStart"); // the card's folder name, up to its id
        QTest::addColumn<QString>("told");
        QTest::newRow("a new failure") << u"boletoSencillo_2024-03-14_10-00-00"_s
                                       << u"Nuevo fallo respecto a la anterior (13/03/2024 10:00): Pago rechazado"_s;
        // Both runs are from 5 March, at 09:00 and 15:00, so the previous run has to be found by
        // time and not by day alone.
        QTest::newRow("mended the same day") << u"boletoRedondo_2024-03-05_15-00-00"_s
                                             << u"Arreglado: la anterior (05/03/2024 09:00) había fallado: Tiempo de espera agotado"_s;
        QTest::newRow("as before") << u"boletoSencillo_2024-03-13_10-00-00"_s << u"Mismo resultado que la anterior (12/03/2024 10:00)"_s;
        QTest::newRow("the first run") << u"boletoAbierto_2024-01-20_08-00-00"_s << u"No hay una ejecución anterior de boletoAbierto"_s;
    }

    void compareWithThePreviousRun()
    {
        QFETCH(QString, folderStart);
        QFETCH(QString, told);
        HistoryBed bed;
        SeededHistory::write(bed.root, now.date());
        EvidenceHistoryScreen &screen = bed.open();
        EvidenceFolderCard *card = nullptr;
        // Goes through the folders and not the cards: in a long history the wanted card may not
        // exist yet, and showCard makes it.
        for (const EvidenceFolder &folder : screen.shownFolders()) {
            if (QFileInfo(folder.path()).fileName().startsWith(folderStart))
                card = screen.showCard(folder.path());
        }
        QVERIFY(card);
        auto *compare = card->findChild<QAbstractButton *>(u"compareButton"_s);
        QVERIFY(compare);
        QCOMPARE(compare->accessibleName(), u"Comparar con la anterior"_s);
        QTest::mouseClick(compare, Qt::LeftButton);
        QCOMPARE(bed.notification(), told);
    }

    // A run's card puts its script into quarantine and takes it out; Tendencias shows it.
    void quarantineFromARunsCard()
    {
        HistoryBed bed;
        SeededHistory::write(bed.root, now.date());
        EvidenceHistoryScreen &screen = bed.open();
        const QString applicationDir = bed.fixture.state().gitService().applicationDir();
        EvidenceFolderCard *card = nullptr;
        for (const EvidenceFolder &folder : screen.shownFolders()) {
            // Stops at the first shown folder of the script; without the check on card each later
            // run would replace it.
            if (!card && folder.scriptName() == u"boletoRedondo")
                card = screen.showCard(folder.path());
        }
        QVERIFY(card);
        QCOMPARE(bed.cardText(card, u"folderTitle"_s), u"boletoRedondo"_s);
        auto *quarantine = card->findChild<QAbstractButton *>(u"quarantineButton"_s);
        QCOMPARE(quarantine->accessibleName(), u"Cuarentena"_s);

        // An empty answer stands for a cancelled dialog. The file must not exist afterwards, not
        // even with an empty list.
        QuarantineDialog::setNextAnswer(std::nullopt); // cancelled: nothing written
        QTest::mouseClick(quarantine, Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(applicationDir + u"/cuarentena.json"_s));

        QuarantineDialog::setNextAnswer(QuarantineDialog::Answer{QDate(2024, 3, 20), u"el sitio de pruebas cae de noche"_s});
        QTest::mouseClick(quarantine, Qt::LeftButton);
        QCOMPARE(bed.notification(), u"boletoRedondo en cuarentena hasta 2024-03-20: el sitio de pruebas cae de noche"_s);
        // Loaded again from the application folder, so the check covers what was written to disk
        // and not only the notification.
        const QuarantineList::Loaded loaded = QuarantineList::load(applicationDir);
        QCOMPARE(loaded.list.entries().size(), 1);
        QCOMPARE(loaded.list.entries().at(0).until, QDate(2024, 3, 20));
        // The trend cards are ordered by script name: boletoAbierto, boletoRedondo,
        // boletoSencillo. Index 1 is checked in the next line before its chip is looked for.
        ScriptTrendCard *trend = screen.trendsView()->scriptCards().at(1);
        QCOMPARE(trend->trend().key, u"boletoRedondo"_s);
        QVERIFY(trend->findChild<QWidget *>(u"trendQuarantineChip"_s));

        // The same button now lifts the quarantine, and asks for confirmation instead of a date
        // and reason. The test keeps using the button it found earlier, so the change of state
        // must not replace the card.
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(quarantine, Qt::LeftButton);
        QVERIFY(ConfirmDialog::lastQuestion().message.contains(u"en cuarentena hasta 2024-03-20"_s));
        QCOMPARE(bed.notification(), u"boletoRedondo ya no está en cuarentena"_s);
        QVERIFY(QuarantineList::load(applicationDir).list.entries().isEmpty());
        // The card is taken from the view again, so this reads the trends as they stand after the
        // quarantine was lifted.
        QVERIFY(!screen.trendsView()->scriptCards().at(1)->findChild<QWidget *>(u"trendQuarantineChip"_s));
    }

    // Tendencias on the seeded history: the numbers read back from the widgets, the period's
    // chart, a cell that opens its run, and a name for everything a screen reader meets.
    void trendsOfTheSeededHistory()
    {
        HistoryBed bed;
        SeededHistory::write(bed.root, now.date());
        EvidenceHistoryScreen &screen = bed.open();
        QVERIFY(!screen.isShowingTrends());
        QTest::mouseClick(bed.button(u"historyTrendsButton"_s), Qt::LeftButton);
        QVERIFY(screen.isShowingTrends());
        TrendsView *view = screen.trendsView();
        QVERIFY(view->isVisible());
        // The parts add up from the cards below: 10 + 18 + 20 cells are the 48 runs, and 1 + 2 + 1
        // are the 4 unstable ones.
        QCOMPARE(view->findChild<QLabel *>(u"trendsSummary"_s)->text(),
                 u"48 ejecuciones en 30 días: 85 % correctas, 4 inestables, 3 scripts"_s);

        const QList<ScriptTrendCard *> cards = view->scriptCards();
        QCOMPARE(cards.size(), 3);
        // What one card must show. The entries are matched to the cards by position, so they
        // follow the order of the script names.
        struct Expected {
            QString key, passRate, flaky, median, slowest, causes;
            int cells;
        };
        // A run that passed when run again counts as a success: boletoSencillo has 16 passed and 1
        // unstable of 20, which is 85 %. The 82 % of boletoRedondo is 14 of 17 although its strip
        // has 18 cells; 15 of 18 would give 83 %.
        const QList<Expected> expected{
            {u"boletoAbierto"_s, u"90 %"_s, u"1"_s, u"32 s"_s, u"34 s"_s, u"Causas de fallo: Error del script ×1"_s, 10},
            {u"boletoRedondo"_s, u"82 %"_s, u"2"_s, u"1 min 15 s"_s, u"1 min 26 s"_s,
             u"Causas de fallo: Tiempo de espera agotado ×2, Sitio no disponible ×1"_s, 18},
            {u"boletoSencillo"_s, u"85 %"_s, u"1"_s, u"48 s"_s, u"58 s"_s, u"Causas de fallo: Pago rechazado ×3"_s, 20},
        };
        for (int i = 0; i < cards.size(); ++i) {
            ScriptTrendCard *card = cards.at(i);
            const Expected &want = expected.at(i);
            QCOMPARE(card->findChild<QLabel *>(u"trendTitle"_s)->text(), want.key);
            QCOMPARE(card->findChild<QLabel *>(u"trendPassRate"_s)->text(), want.passRate);
            QCOMPARE(card->findChild<QLabel *>(u"trendPassRate"_s)->accessibleName(), u"Éxito "_s + want.passRate);
            QCOMPARE(card->findChild<QLabel *>(u"trendFlaky"_s)->text(), want.flaky);
            QCOMPARE(card->findChild<QLabel *>(u"trendMedian"_s)->text(), want.median);
            QCOMPARE(card->findChild<QLabel *>(u"trendSlowest"_s)->text(), want.slowest);
            QCOMPARE(card->findChild<QLabel *>(u"trendCauses"_s)->text(), want.causes);
            QCOMPARE(card->strip()->cells().size(), want.cells);
            QVERIFY(card->accessibleDescription().contains(u"éxito "_s + want.passRate));
        }
        // The strip's cells say what each run was; the sparkline holds the passing runs' lengths.
        RunStrip *strip = cards.at(2)->strip();
        QCOMPARE(RunStrip::countsText(strip->runs()), u"20 ejecuciones: 16 correctas, 1 inestables, 3 fallidas, 0 canceladas"_s);
        // Index 9 is the tenth run. The position of the unstable run comes from the seeded
        // history, so a change there moves it.
        QVERIFY2(strip->cells().at(9)->accessibleName().contains(u"inestable"_s), qPrintable(strip->cells().at(9)->accessibleName()));
        QVERIFY2(strip->cells().last()->accessibleName().contains(u"fallida, Pago rechazado"_s),
                 qPrintable(strip->cells().last()->accessibleName()));
        // 17 lengths are the 16 passed runs and the unstable one; the 3 failures are left out.
        QCOMPARE(cards.at(2)->sparkline()->durations().size(), 17);

        // Runs per day over the period, read back from the chart.
        RunsPerDayChart *chart = view->dayChart();
        // The period counts both ends: 14 February to 14 March 2024 is 16 days of February, a leap
        // year, and 14 of March, which makes 30.
        QCOMPARE(chart->days().size(), 30);
        QCOMPARE(chart->days().last(), (RunTrends::DayCount{now.date(), 0, 1}));
        // Index 28 is yesterday, since today has index 29. The two numbers are passed and failed
        // runs, in that order.
        QCOMPARE(chart->days().at(28), (RunTrends::DayCount{now.date().addDays(-1), 3, 0}));
        // 40 passed and 7 failed make 47 of the 48 runs, so one run counts as neither; 40 of 47 is
        // also the 85 % of the summary.
        QVERIFY2(chart->accessibleDescription().startsWith(u"Del 14/02/2024 al 14/03/2024: 40 correctas y 7 fallidas."_s),
                 qPrintable(chart->accessibleDescription()));

        // Everything a screen reader meets has a name: the numbers, the buttons, the charts.
        for (QWidget *widget : view->findChildren<QWidget *>()) {
            // Asks about visibility relative to the view, which leaves out what the view itself
            // hides at the moment.
            if (!widget->isVisibleTo(view))
                continue;
            const bool named = !widget->accessibleName().isEmpty();
            // A label may do without an accessible name when it has text, but a label with neither
            // text nor a picture has nothing to tell. Other widgets need a name once they can take
            // the focus; scroll bars are exempt.
            if (auto *label = qobject_cast<QLabel *>(widget))
                QVERIFY2(named || !label->text().isEmpty() || !label->pixmap().isNull(), qPrintable(label->objectName()));
            else if (widget->focusPolicy() != Qt::NoFocus && !qobject_cast<QScrollBar *>(widget))
                QVERIFY2(named, qPrintable(widget->objectName() + u' ' + QString::fromLatin1(widget->metaObject()->className())));
        }
        // These widgets draw their data, so a name alone would not give the numbers: they need a
        // description as well.
        for (QWidget *drawn : std::initializer_list<QWidget *>{chart, cards.at(0)->sparkline(), cards.at(0)->strip()})
            QVERIFY2(!drawn->accessibleName().isEmpty() && !drawn->accessibleDescription().isEmpty(), qPrintable(drawn->objectName()));

        // A week: the chart and the cards follow the period.
        QTest::mouseClick(view->findChild<QAbstractButton *>(u"trendPeriod7"_s), Qt::LeftButton);
        QCOMPARE(view->dayChart()->days().size(), 7);
        // A script without runs in the period gets no card, so the positions shift. The cards list
        // from the 30-day view must not be used after this click; the last card is now at index 1,
        // not 2.
        QCOMPARE(view->scriptCards().size(), 2);
        QCOMPARE(view->scriptCards().at(1)->findChild<QLabel *>(u"trendPassRate"_s)->text(), u"71 %"_s);

        // A cell opens its run's console.
        QAbstractButton *lastCell = view->scriptCards().at(1)->strip()->cells().last();
        QTest::mouseClick(lastCell, Qt::LeftButton);
        ConsoleViewerDialog *viewer = nullptr;
        // The console opens some time after the click, so the lookup is repeated until the dialog
        // exists. The second pair of parentheses marks the assignment inside the condition as
        // intended.
        QTRY_VERIFY((viewer = screen.findChild<ConsoleViewerDialog *>()));
        QVERIFY(viewer->findChild<QPlainTextEdit *>()->toPlainText().contains(u"La tarjeta fue declinada"_s));
        viewer->close();

        QTest::mouseClick(bed.button(u"historyRunsButton"_s), Qt::LeftButton);
        QVERIFY(!screen.isShowingTrends());
    }

    void withoutEvidenceFolderTheHistoryIsEmptyAndQuiet()
    {
        // Nothing is added before opening: a missing evidence folder has to count as an empty
        // history, without an error message.
        HistoryBed bed;
        EvidenceHistoryScreen &screen = bed.open();
        QVERIFY(!screen.isLoading());
        QVERIFY(screen.evidenceFolders().isEmpty());
        QVERIFY(screen.findChild<QLabel *>(u"noEvidenceText"_s)->isVisible());
        QCOMPARE(bed.chip(u"folderCountChip"_s), u"0 carpetas"_s);
        QCOMPARE(bed.chip(u"totalSizeChip"_s), u"0 B"_s);
        QCOMPARE(bed.notification(), QString());
        QCOMPARE(screen.sortBy(), u"date"_s);
        QVERIFY(screen.sortDescending());
    }

    void totalsAndCardTextsOfOneFolder()
    {
        HistoryBed bed;
        // 25 hours before 14 March 10:00 is 13 March 09:00, hence "Ayer 09:00"; 2048 bytes are
        // shown as 2.0 KB.
        bed.addFolder(folderName(u"boletosencillo"_s, now.addSecs(-25 * 3600)), 1, 2048);
        // A plain file in the root must change neither the folder count nor the total size.
        writeFile(bed.root + u"/stray.txt"_s, "a file beside the folders");
        EvidenceHistoryScreen &screen = bed.open();
        QCOMPARE(bed.chip(u"folderCountChip"_s), u"1 carpetas"_s);
        QCOMPARE(bed.chip(u"imageCountChip"_s), u"1 imágenes"_s);
        QCOMPARE(bed.chip(u"totalSizeChip"_s), u"2.0 KB"_s);
        EvidenceFolderCard *card = screen.folderCards().constFirst();
        QCOMPARE(card->findChild<QLabel *>(u"folderTitle"_s)->text(), u"boletosencillo"_s);
        QCOMPARE(card->findChild<QLabel *>(u"folderDate"_s)->text(), u"Ayer 09:00"_s);
        QCOMPARE(card->findChild<QLabel *>(u"folderSummary"_s)->text(), u"1 imágenes • 2.0 KB"_s);
        QVERIFY(!card->isExpanded());
    }

    void sortsBySegmentAndDirection()
    {
        HistoryBed bed;
        // With 100 bytes per image the folders hold 300, 100 and 200 bytes. Newest first and
        // largest first thus give the same order, beta, gama, alfa, so the sort by size is told
        // apart through sortBy() and the checked buttons.
        bed.addFolder(folderName(u"beta"_s, now.addDays(-1)), 3);
        bed.addFolder(folderName(u"alfa"_s, now.addDays(-3)), 1);
        bed.addFolder(folderName(u"gama"_s, now.addDays(-2)), 2);
        EvidenceHistoryScreen &screen = bed.open();
        QCOMPARE(bed.cardTitles(), (QStringList{u"beta"_s, u"gama"_s, u"alfa"_s}));

        QTest::mouseClick(bed.button(u"sortSegment_size"_s), Qt::LeftButton);
        QCOMPARE(screen.sortBy(), u"size"_s);
        QVERIFY(bed.button(u"sortSegment_size"_s)->isChecked());
        QVERIFY(!bed.button(u"sortSegment_date"_s)->isChecked());
        QCOMPARE(bed.cardTitles(), (QStringList{u"beta"_s, u"gama"_s, u"alfa"_s}));

        QTest::mouseClick(bed.button(u"sortSegment_name"_s), Qt::LeftButton);
        // A new sort key keeps the direction: still descending, so the names run from gama to
        // alfa.
        QCOMPARE(bed.cardTitles(), (QStringList{u"gama"_s, u"beta"_s, u"alfa"_s}));
        auto *direction = bed.button(u"sortDirectionButton"_s);
        QTest::mouseClick(direction, Qt::LeftButton);
        // The tooltip names the direction in force now, not the one that a click would bring.
        QCOMPARE(direction->toolTip(), u"Ascendente"_s);
        QCOMPARE(bed.cardTitles(), (QStringList{u"alfa"_s, u"beta"_s, u"gama"_s}));
        QTest::mouseClick(direction, Qt::LeftButton);
        QVERIFY(screen.sortDescending());
        QCOMPARE(direction->toolTip(), u"Descendente"_s);
        QCOMPARE(bed.cardTitles(), (QStringList{u"gama"_s, u"beta"_s, u"alfa"_s}));
    }

    void expandedCardsShowThumbnailsThatOpenTheViewer()
    {
        HistoryBed bed;
        // Made without placeholder files, so that the nine decodable images are all it holds and
        // the viewer can say "4 de 9". The folders are a minute apart, which fixes the order of
        // their cards.
        const QString nine = bed.addFolder(folderName(u"nueve"_s, now.addSecs(-60)), 0);
        bed.addRealImages(nine, 9);
        const QString seven = bed.addFolder(folderName(u"siete"_s, now.addSecs(-120)), 7);
        bed.addFolder(folderName(u"vacia"_s, now.addSecs(-180)), 0);
        EvidenceHistoryScreen &screen = bed.open();
        const QList<EvidenceFolderCard *> cards = screen.folderCards();
        QCOMPARE(bed.cardTitles(), (QStringList{u"nueve"_s, u"siete"_s, u"vacia"_s}));

        // A point near the top of the card. By default mouseClick hits the centre, which in an
        // expanded card may belong to a thumbnail.
        QTest::mouseClick(cards.at(2), Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(cards.at(2)->isExpanded());
        QCOMPARE(cards.at(2)->findChild<QLabel *>(u"noImagesText"_s)->text(), u"No hay imágenes en esta carpeta"_s);

        QTest::mouseClick(cards.at(1), Qt::LeftButton, {}, QPoint(200, 20));
        QList<ThumbnailTile *> tiles = cards.at(1)->thumbnailGrid()->tiles();
        QCOMPARE(tiles.size(), 7);
        // The tiles get their places when the layout has run, so the test waits before it compares
        // positions.
        QTRY_VERIFY(tiles.at(6)->isVisible());
        // Six tiles fit in a row at the width set in open(): the sixth is level with the first,
        // and the seventh starts the next row below it. Another window width may change that.
        QCOMPARE(tiles.at(5)->y(), tiles.at(0)->y());
        QVERIFY(tiles.at(6)->y() > tiles.at(0)->y());
        QCOMPARE(tiles.at(6)->x(), tiles.at(0)->x());
        QTRY_COMPARE(tiles.at(3)->imageState(), u"broken"_s); // bytes that are no PNG

        QTest::mouseClick(cards.at(0), Qt::LeftButton, {}, QPoint(200, 20));
        tiles = cards.at(0)->thumbnailGrid()->tiles();
        // Images load in the background, so the test waits until this one is ready before it
        // clicks it.
        QTRY_COMPARE(tiles.at(3)->imageState(), u"ready"_s);
        QTest::mouseClick(tiles.at(3), Qt::LeftButton);
        auto *viewer = screen.findChild<ImageViewerDialog *>();
        QVERIFY(viewer);
        // The index counts from 0, the text beside it from 1.
        QCOMPARE(viewer->currentIndex(), 3);
        QCOMPARE(viewer->findChild<QLabel *>(u"imagePosition"_s)->text(), u"4 de 9"_s);
        viewer->close();

        // Clicking the card again folds it.
        QTest::mouseClick(cards.at(0), Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(!cards.at(0)->isExpanded());
    }

    void deletesOneFolderAfterConfirmation()
    {
        HistoryBed bed;
#ifdef Q_OS_WIN
        // "<" and ">" cannot be part of a Windows file name; "&" still has to be escaped.
        const QString script = u"boleto&"_s, scriptAsShown = u"boleto&amp;"_s;
#else
        // The question is shown as rich text, with the script name in bold. A name with markup
        // characters has to be escaped, or part of it would be taken for formatting and vanish
        // from the question.
        const QString script = u"boleto<i>&"_s, scriptAsShown = u"boleto&lt;i&gt;&amp;"_s;
#endif
        const QString folder = bed.addFolder(folderName(script, now.addDays(-1)), 2, 512);
        EvidenceHistoryScreen &screen = bed.open();
        auto *remove = screen.folderCards().constFirst()->findChild<QToolButton *>(u"deleteFolderButton"_s);
        QCOMPARE(remove->toolTip(), u"Eliminar"_s);

        // First the refusal: folder and notifications stay as they were, and the question that was
        // asked can still be read afterwards.
        ConfirmDialog::setNextAnswer(false);
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(QFileInfo::exists(folder));
        QCOMPARE(bed.notification(), QString());
        const ConfirmDialog::Texts asked = ConfirmDialog::lastQuestion();
        QCOMPARE(asked.title, u"Eliminar Evidencias"_s);
        QCOMPARE(asked.confirmText, u"Eliminar"_s);
        QCOMPARE(asked.tone, ConfirmDialog::Tone::danger); // filled red, under the orange warning icon
        QCOMPARE(asked.icon, u"warning"_s);
        QVERIFY(asked.message.contains(u"¿Estás seguro de eliminar estas evidencias?"_s));
        QVERIFY(asked.message.contains(u"Script: <b>"_s + scriptAsShown + u"</b>"_s));
        QVERIFY(asked.message.contains(u"Imágenes: 2"_s));
        QVERIFY(asked.message.contains(u"Tamaño: 1.0 KB"_s));
        QVERIFY(asked.message.contains(u"Esta acción no se puede deshacer."_s));

        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(bed.notification(), u"Evidencias eliminadas correctamente"_s);
        QVERIFY(!QFileInfo::exists(folder));
        bed.waitForScan();
        // The deletion leads to a new scan, which finds no folder left and brings back the text
        // for an empty history.
        QTRY_VERIFY(screen.findChild<QLabel *>(u"noEvidenceText"_s)->isVisible());
    }

    void aFolderGoneFromDiskOrOutsideTheRootIsNotDeleted()
    {
        HistoryBed bed;
        const QString folder = bed.addFolder(folderName(u"borrada"_s, now.addDays(-1)));
        EvidenceHistoryScreen &screen = bed.open();
        // Removed behind the screen's back, so its card still stands for a folder that no longer
        // exists.
        QDir(folder).removeRecursively();
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(screen.folderCards().constFirst()->findChild<QToolButton *>(u"deleteFolderButton"_s), Qt::LeftButton);
        QTRY_VERIFY(bed.notification().startsWith(u"Error eliminando carpeta: "_s));
        QCOMPARE(screen.folderCards().size(), 1); // no new scan

        const QString outside = bed.fixture.workspacePath() + u"/ScriptCompra"_s;
        writeFile(outside + u"/boletoSencillo.ts"_s, "keep me");
        ConfirmDialog::setNextAnswer(true);
        // Started directly, because no card stands for such a folder. The path begins with the
        // evidence root but its ".." leads to the scripts beside it, so comparing the beginning of
        // the raw text would not be enough to refuse it.
        AsyncTask::start(screen.deleteFolder(EvidenceFolder(bed.root + u"/../ScriptCompra"_s, u"x"_s, now, 0, 0, {})), &screen);
        QTRY_VERIFY(bed.notification().startsWith(u"Error eliminando carpeta: "_s));
        QVERIFY(QFileInfo::exists(outside + u"/boletoSencillo.ts"_s));
    }

    void cleansFoldersStrictlyOlderThanTheLimit()
    {
        HistoryBed bed;
        // Exactly five days old, 9 March 10:00:00, and kept; the folder below is one second older,
        // 09:59:59, and goes. The limit itself does not count as older.
        const QString atLimit = bed.addFolder(folderName(u"limite"_s, now.addDays(-5)), 1, 1024);
        const QString older = bed.addFolder(folderName(u"vieja"_s, now.addDays(-5).addSecs(-1)), 2, 1024);
        const QString recent = bed.addFolder(folderName(u"nueva"_s, now.addDays(-1)), 1, 1024);
        EvidenceHistoryScreen &screen = bed.open();

        // The oldest folder is five days and one second old, so the seven-day button finds nothing
        // and says so without asking.
        QTest::mouseClick(bed.button(u"cleanOlderThan7Button"_s), Qt::LeftButton);
        QCOMPARE(bed.notification(), u"No hay evidencias anteriores a 7 días"_s);

        ConfirmDialog::setNextAnswer(false);
        QTest::mouseClick(bed.button(u"cleanOlderThan5Button"_s), Qt::LeftButton);
        const ConfirmDialog::Texts asked = ConfirmDialog::lastQuestion();
        QCOMPARE(asked.title, u"Limpieza Automática"_s);
        QCOMPARE(asked.confirmText, u"Eliminar Todo"_s);
        QCOMPARE(asked.tone, ConfirmDialog::Tone::warning); // filled orange, under the orange sweep icon
        QCOMPARE(asked.icon, u"cleaning_services"_s);
        QVERIFY(asked.message.contains(u"Se eliminarán 1 carpetas anteriores a 5 días:"_s));
        QVERIFY(asked.message.contains(u"📁 Carpetas: <b>1</b>"_s));
        QVERIFY(asked.message.contains(u"🖼️ Imágenes: 2"_s));
        // Two images of 1024 bytes from the one folder that goes; the two folders that stay are
        // not counted.
        QVERIFY(asked.message.contains(u"💾 Espacio: 2.0 KB"_s));
        QVERIFY(QFileInfo::exists(older));

        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(bed.button(u"cleanOlderThan5Button"_s), Qt::LeftButton);
        QTRY_COMPARE(bed.notification(), u"1 carpetas eliminadas (2.0 KB liberados)"_s);
        QVERIFY(!QFileInfo::exists(older));
        QVERIFY(QFileInfo::exists(atLimit));
        QVERIFY(QFileInfo::exists(recent));
        bed.waitForScan();
        // The list is corrected by a new scan after the cleaning, hence the wait for two folders.
        QTRY_COMPARE(screen.evidenceFolders().size(), 2);
    }

    void cleaningDuringTheFirstScanWorksOnTheEmptyList()
    {
        HistoryBed bed;
        bed.addFolder(folderName(u"vieja"_s, now.addDays(-30)));
        // Every pool thread waits, so the scan cannot end before the click.
        QThreadPool *pool = QThreadPool::globalInstance();
        QSemaphore hold;
        // One blocking task per pool thread: the semaphore starts empty, so each waits in
        // acquire() and the scan stays in the queue.
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&hold] { hold.acquire(); });
        // Built by hand because open() waits for the end of the scan, which cannot come while the
        // pool is blocked.
        bed.screen = std::make_unique<EvidenceHistoryScreen>(bed.fixture.state(), nullptr, [] { return now; });
        bed.screen->show();
        QVERIFY(bed.screen->isLoading());
        QVERIFY(bed.screen->findChild<QWidget *>(u"historyProgress"_s)->isVisible());
        QTest::mouseClick(bed.button(u"cleanOlderThan5Button"_s), Qt::LeftButton);
        // The old folder is on disk but not yet in the list, and the cleaning goes by the list: it
        // reports nothing to delete and leaves the folder alone.
        QCOMPARE(bed.notification(), u"No hay evidencias anteriores a 5 días"_s);
        // One release per blocked task. It has to come before the wait for the scan, which needs a
        // free thread.
        hold.release(pool->maxThreadCount());
        bed.waitForScan();
        QCOMPARE(bed.screen->evidenceFolders().size(), 1);
    }

    void recordedRunsShowTheirOutcomeAndFilterByStatusAndScript()
    {
        HistoryBed bed;
        // The title comes from the folder name, here in lower case, while the record holds the
        // script as boletoSencillo. The tests below therefore expect "boletosencillo" on the card.
        bed.addRun(folderName(u"boletosencillo"_s, now.addSecs(-3600)), ExecutionStatus::completed, u"boletoSencillo"_s,
                   "[09:00:01] ok\n", 0);
        bed.addRun(folderName(u"boletoredondo"_s, now.addSecs(-7200)), ExecutionStatus::failed, u"boletoRedondo"_s,
                   "[08:00:01] ERROR: sin asientos\n", 3);
        bed.addFolder(folderName(u"boletoabierto"_s, now.addDays(-2))); // an older run: no record
        EvidenceHistoryScreen &screen = bed.open();
        QCOMPARE(bed.chip(u"passedCountChip"_s), u"1 correctas"_s);
        QCOMPARE(bed.chip(u"failedCountChip"_s), u"1 fallidas"_s);

        const QList<EvidenceFolderCard *> cards = screen.folderCards();
        QCOMPARE(bed.cardText(cards.at(0), u"runStatus"_s), u"✅ COMPLETED"_s);
        QCOMPARE(bed.cardText(cards.at(0), u"runDetails"_s), u"Código 0 • 1 min 5 s • main@1a2b3c4"_s);
        QCOMPARE(bed.cardText(cards.at(1), u"runStatus"_s), u"❌ FAILED"_s);
        QVERIFY(bed.cardText(cards.at(1), u"runDetails"_s).startsWith(u"Código 3 • "_s));
        // The older folder keeps its old card: no outcome, no console, nothing to repeat.
        QCOMPARE(bed.cardText(cards.at(2), u"runStatus"_s), QString());
        QVERIFY(!cards.at(2)->findChild<QToolButton *>(u"consoleButton"_s));
        QVERIFY(!cards.at(2)->findChild<QToolButton *>(u"repeatButton"_s));
        QVERIFY(cards.at(2)->findChild<QToolButton *>(u"reportButton"_s));

        bed.choose(u"statusFilter"_s, u"Fallidas"_s);
        QCOMPARE(bed.cardTitles(), QStringList{u"boletoredondo"_s});
        bed.choose(u"scriptFilter"_s, u"boletoSencillo"_s);
        // The filters apply together. The only failed run is of boletoRedondo, so adding
        // boletoSencillo leaves nothing, and the text speaks of the filter and not of an empty
        // history.
        QVERIFY(screen.findChild<QLabel *>(u"noEvidenceText"_s)->isVisible());
        QCOMPARE(screen.findChild<QLabel *>(u"noEvidenceText"_s)->text(), u"Ninguna ejecución coincide con el filtro"_s);
        bed.choose(u"statusFilter"_s, u"Todos los estados"_s);
        QCOMPARE(bed.cardTitles(), QStringList{u"boletosencillo"_s});
        // The totals stay those of every folder; the filter survives a new scan and a new sort.
        QCOMPARE(bed.chip(u"folderCountChip"_s), u"3 carpetas"_s);
        QTest::mouseClick(bed.button(u"sortSegment_name"_s), Qt::LeftButton);
        QTest::mouseClick(bed.button(u"refreshButton"_s), Qt::LeftButton);
        // The scan builds the cards anew; the wait below makes sure that the script filter has
        // been applied to them again.
        bed.waitForScan();
        QTRY_COMPARE(bed.cardTitles(), QStringList{u"boletosencillo"_s});
        bed.choose(u"scriptFilter"_s, u"Todos los scripts"_s);
        QCOMPARE(screen.folderCards().size(), 3);
    }

    // Runs that took a test-data profile name it on their card and can be filtered by it; the
    // profile filter is there once such a run is.
    void runsWithAProfileShowItAndFilterByIt()
    {
        HistoryBed bed;
        // addRun sets no profile, so the record is written here. It has no duration or branch
        // either, which is why the card's details are just "Perfil Visa • Código 0".
        const auto addProfileRun = [&bed](const QString &name, const QString &script, const QString &profile) {
            const QString folder = bed.addFolder(name, 1);
            RunRecord record;
            record.scriptName = script;
            record.profileName = profile;
            record.status = ExecutionStatus::completed;
            record.exitCode = 0;
            RunRecords::writeRecord(folder, record);
        };
        bed.addRun(folderName(u"boletoabierto"_s, now.addSecs(-600)), ExecutionStatus::completed, u"boletoAbierto"_s, "ok\n", 0);
        EvidenceHistoryScreen &screen = bed.open();
        // The only run so far took no profile, so there is nothing to choose from and the filter
        // stays hidden.
        QVERIFY(!screen.findChild<QComboBox *>(u"profileFilter"_s)->isVisibleTo(&screen));

        addProfileRun(folderName(u"boletosencillo"_s, now.addSecs(-60)), u"boletoSencillo"_s, u"Visa"_s);
        addProfileRun(folderName(u"boletoredondo"_s, now.addSecs(-120)), u"boletoRedondo"_s, u"rechazada"_s);
        addProfileRun(folderName(u"boletosencillo"_s, now.addSecs(-180), u"a1b2c3d5"_s), u"boletoSencillo"_s, u"rechazada"_s);
        QTest::mouseClick(bed.button(u"refreshButton"_s), Qt::LeftButton);
        bed.waitForScan();
        QTRY_COMPARE(screen.folderCards().size(), 4);
        auto *filter = screen.findChild<QComboBox *>(u"profileFilter"_s);
        QVERIFY(filter->isVisibleTo(&screen));
        QStringList choices;
        for (int i = 0; i < filter->count(); ++i)
            choices.append(filter->itemText(i));
        // Sorted without regard to case: by character code the capital V of Visa would come before
        // rechazada. A profile used by two runs is listed once.
        QCOMPARE(choices, (QStringList{u"Todos los perfiles"_s, u"rechazada"_s, u"Visa"_s}));
        QCOMPARE(bed.cardText(screen.folderCards().at(0), u"runDetails"_s), u"Perfil Visa • Código 0"_s);

        bed.choose(u"profileFilter"_s, u"rechazada"_s);
        QCOMPARE(bed.cardTitles(), (QStringList{u"boletoredondo"_s, u"boletosencillo"_s}));
        QCOMPARE(screen.filter().profileName, u"rechazada"_s);
        bed.choose(u"scriptFilter"_s, u"boletoSencillo"_s);
        QCOMPARE(bed.cardTitles(), QStringList{u"boletosencillo"_s});
        bed.choose(u"profileFilter"_s, u"Todos los perfiles"_s);
        // Only the profile filter is lifted. The script filter still holds, which leaves the two
        // runs of boletoSencillo out of four.
        QCOMPARE(screen.folderCards().size(), 2);
    }

    // Repeating a run that took a profile takes the hidden values from that profile, not from the
    // current configuration, and the new execution belongs to the profile again.
    void repeatingARunOfAProfileTakesItsSecretsFromTheProfile()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s);
        ConfigModel visa = ConfigModel::defaultConfig();
        // Payment data given to the profile alone and not to the current configuration, so the
        // last comparison shows from which of the two the repeated run took it.
        visa.payment = {u"4111111111111111"_s, u"ANA"_s, u"01/2031"_s, u"321"_s};
        const TestProfile profile = bed.state().profileService().saveProfile(u"visa"_s, visa);
        const std::optional<QString> first = bed.state().createNewExecution(profile.config, u"boletoSencillo"_s, profile.name);
        QVERIFY(first);
        const AvailableScript script{u"boletoSencillo"_s, u"boletoSencillo.ts"_s, u"Boleto Sencillo"_s};
        // waitFor keeps the event loop going until the run has ended. The run has to leave its
        // record before the history is opened, because the history reads it from disk.
        QCOMPARE(QCoro::waitFor(bed.state().runController().run(*first, script)).kind, RunOutcome::Kind::succeeded);

        HomeScreen home(bed.state());
        home.resize(1024, 760);
        home.show();
        home.selectDestination(HomeScreen::history);
        auto *history = qobject_cast<EvidenceHistoryScreen *>(home.currentScreen());
        QVERIFY(history);
        QTRY_COMPARE(history->folderCards().size(), 1);
        QCOMPARE(history->folderCards().constFirst()->folder().record()->profileName, u"visa"_s);
        QTest::mouseClick(history->folderCards().constFirst()->findChild<QToolButton *>(u"repeatButton"_s), Qt::LeftButton);
        QTRY_COMPARE(bed.state().executionCount(), 2);
        const ExecutionInstance *repeated = bed.state().getExecution(*bed.state().activeExecutionId());
        QVERIFY(repeated && repeated->executionId() != *first);
        QCOMPARE(repeated->profileName(), u"visa"_s);
        // Compares the whole configuration. The card number and security code have to be the
        // profile's real ones, not the masked values of the record.
        QCOMPARE(repeated->config(), profile.config);
    }

    void searchFindsRunsByWhatTheirConsolePrinted()
    {
        HistoryBed bed;
        // Two lines with the same reservation number give one card with two matches: the search
        // lists runs and counts the places within each.
        bed.addRun(folderName(u"boletosencillo"_s, now.addSecs(-3600)), ExecutionStatus::completed, u"boletoSencillo"_s,
                   "[09:00:40] Reserva SDZ-4821 confirmada\n[09:00:41] Boleto SDZ-4821 enviado\n", 0);
        bed.addRun(folderName(u"boletoredondo"_s, now.addSecs(-7200)), ExecutionStatus::failed, u"boletoRedondo"_s,
                   "[08:00:30] ERROR: ❌ Pago rechazado\n", 1);
        // A folder without a console. It can match no search but has to come back once the search
        // is cleared.
        bed.addFolder(folderName(u"boletoabierto"_s, now.addDays(-2)));
        EvidenceHistoryScreen &screen = bed.open();

        bed.searchFor(u"SDZ-4821"_s);
        QCOMPARE(bed.cardTitles(), QStringList{u"boletosencillo"_s});
        QCOMPARE(bed.cardText(screen.folderCards().constFirst(), u"matchCount"_s), u"2 coincidencias"_s);
        QCOMPARE(screen.findChild<QLabel *>(u"searchSummary"_s)->text(), u"«SDZ-4821» en 1 ejecuciones"_s);

        bed.searchFor(u"❌ Pago"_s); // text beyond ASCII, as the console holds it
        QCOMPARE(bed.cardTitles(), QStringList{u"boletoredondo"_s});
        QCOMPARE(bed.cardText(screen.folderCards().constFirst(), u"matchCount"_s), u"1 coincidencia"_s);

        bed.searchFor(u"SDZ-9999"_s);
        QVERIFY(screen.folderCards().isEmpty());
        QCOMPARE(screen.findChild<QLabel *>(u"searchSummary"_s)->text(), u"Ninguna ejecución contiene «SDZ-9999»"_s);
        QVERIFY(screen.findChild<QLabel *>(u"noEvidenceText"_s)->isVisible());

        // Clearing the field shows every run again, without counts.
        QSignalSpy finished(&screen, &EvidenceHistoryScreen::searchFinished);
        // Emptying the field is enough, without the Return key that searchFor presses, and it ends
        // with searchFinished as well.
        screen.findChild<QLineEdit *>(u"historySearchField"_s)->clear();
        QTRY_VERIFY(!finished.isEmpty());
        QTRY_COMPARE(screen.folderCards().size(), 3);
        QCOMPARE(bed.cardText(screen.folderCards().constFirst(), u"matchCount"_s), QString());
        QVERIFY(!screen.findChild<QLabel *>(u"searchSummary"_s)->isVisible());
    }

    void cardOpensTheConsoleAndWritesTheReport()
    {
        HistoryBed bed;
        const QString folder = bed.addRun(folderName(u"boletoredondo"_s, now.addSecs(-60)), ExecutionStatus::failed,
                                          u"boletoRedondo"_s, "[08:00:01] Inicio\n[08:00:30] ERROR: Pago rechazado\n", 1);
        EvidenceHistoryScreen &screen = bed.open();
        // The search comes before the console is opened because the viewer takes over its text:
        // the field is filled in and the match counted without typing again.
        bed.searchFor(u"rechazado"_s);
        EvidenceFolderCard *card = screen.folderCards().constFirst();

        // The console opens on the first match of the search that found the run.
        QTest::mouseClick(card->findChild<QToolButton *>(u"consoleButton"_s), Qt::LeftButton);
        ConsoleViewerDialog *viewer = nullptr;
        QTRY_VERIFY((viewer = screen.findChild<ConsoleViewerDialog *>()));
        // The file ends with a line break, but the viewer shows no empty last line for it.
        QCOMPARE(viewer->console()->toPlainText(), u"[08:00:01] Inicio\n[08:00:30] ERROR: Pago rechazado"_s);
        QCOMPARE(viewer->matchCount(), 1);
        QCOMPARE(viewer->findChild<QLineEdit *>(u"consoleSearchField"_s)->text(), u"rechazado"_s);
        QCOMPARE(viewer->findChild<QLabel *>(u"consoleMatchCount"_s)->text(), u"1 coincidencia"_s);
        QVERIFY(viewer->console()->isReadOnly());
        viewer->close();

        // "Abrir informe": informe.html in the folder, opened with the desktop's opener.
        FakeExplorer explorer;
        explorer.install();
        card->findChild<QAction *>(u"openReportAction"_s)->trigger();
#ifdef Q_OS_WIN // Windows opens it with its own program, found before PATH: no stand-in records it
        QTRY_VERIFY(QFileInfo::exists(folder + u"/informe.html"_s));
#else
        QTRY_COMPARE(explorer.calls(), folder + u"/informe.html\n"_s);
#endif
        QVERIFY(TestSupport::readFile(folder + u"/informe.html"_s).contains("Pago rechazado"));

        // "Guardar informe como…": where the user chooses; cancelling writes nothing.
        const QTemporaryDir elsewhere;
        SaveFileDialog::setNextAnswer(std::nullopt);
        card->findChild<QAction *>(u"saveReportAction"_s)->trigger();
        // The request is recorded although the dialog was cancelled, so the suggested extension
        // can be checked here.
        QCOMPARE(SaveFileDialog::lastRequest().extension, u"html"_s);
        SaveFileDialog::setNextAnswer(elsewhere.filePath(u"fallo.html"_s));
        card->findChild<QAction *>(u"saveReportAction"_s)->trigger();
        QTRY_COMPARE(bed.notification(), u"Informe guardado: fallo.html"_s);
        QVERIFY(TestSupport::readFile(elsewhere.filePath(u"fallo.html"_s)).contains("Pago rechazado"));
        // The chosen file is the only one in the folder: the cancelled attempt left nothing, and
        // neither did the writing itself.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{u"fallo.html"_s});

        // A report that cannot be written says why.
        SaveFileDialog::setNextAnswer(elsewhere.filePath(u"no/existe/informe.html"_s));
        card->findChild<QAction *>(u"saveReportAction"_s)->trigger();
        QTRY_VERIFY(bed.notification().startsWith(u"Error escribiendo el informe: "_s));
    }

    // A real run recorded by the program, opened again from the history: a new tab of the same
    // script with the recorded configuration and the current secrets, shown at once.
    void repeatOpensANewExecutionOfTheRecordedRun()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s);
        ConfigModel recorded = ConfigModel::defaultConfig();
        // An address unlike the default, so that the repeated run shows that its configuration
        // came from the record and not from the current settings.
        recorded.url = u"https://grabada.example/"_s;
        const std::optional<QString> first = bed.state().createNewExecution(recorded, u"boletoSencillo"_s);
        QVERIFY(first);
        const AvailableScript script{u"boletoSencillo"_s, u"boletoSencillo.ts"_s, u"Boleto Sencillo"_s};
        // Runs the script to its end, so that the history finds a recorded run on disk.
        const RunOutcome outcome = QCoro::waitFor(bed.state().runController().run(*first, script));
        Q_UNUSED(outcome);

        HomeScreen home(bed.state());
        home.resize(1024, 760);
        home.show();
        home.selectDestination(HomeScreen::history);
        auto *history = qobject_cast<EvidenceHistoryScreen *>(home.currentScreen());
        QVERIFY(history);
        QTRY_VERIFY(!history->isLoading());
        QTRY_COMPARE(history->folderCards().size(), 1);
        EvidenceFolderCard *card = history->folderCards().constFirst();
        QCOMPARE(card->findChild<QLabel *>(u"runStatus"_s)->text(), u"✅ COMPLETED"_s);
        // The record on disk must not hold the real code. Repeating the run therefore cannot rely
        // on the record alone and fills in the secrets from elsewhere.
        QVERIFY(card->folder().record()->configuration.payment.cvv != recorded.payment.cvv); // masked on disk

        QTest::mouseClick(card->findChild<QToolButton *>(u"repeatButton"_s), Qt::LeftButton);
        // Repeating also switches to the execution screen, and the new execution becomes the
        // active one, which is how it is found below.
        QTRY_COMPARE(home.selectedDestination(), int(HomeScreen::execution));
        QCOMPARE(bed.state().executionCount(), 2);
        const ExecutionInstance *repeated = bed.state().getExecution(*bed.state().activeExecutionId());
        QVERIFY(repeated && repeated->executionId() != *first);
        QCOMPARE(repeated->scriptName(), u"boletoSencillo"_s);
        QCOMPARE(repeated->config().url, u"https://grabada.example/"_s);
        const ConfigModel current = ConfigModel::defaultConfig(); // this state loaded no config.json
        QCOMPARE(repeated->config().payment.cardNumber, current.payment.cardNumber);
        QCOMPARE(repeated->config().payment.cvv, current.payment.cvv);

        // A script that is gone from the workspace cannot be repeated: the history says so.
        home.selectDestination(HomeScreen::history);
        history = qobject_cast<EvidenceHistoryScreen *>(home.currentScreen());
        // Still one card although there are two executions: the repeated one was created but has
        // not run, so it has no evidence folder.
        QTRY_COMPARE(history->folderCards().size(), 1);
        // Removed after the history was shown, so the repeat button is still there and the check
        // has to happen at the click.
        bed.workspace().removeFile(u"ScriptCompra/boletoSencillo.ts"_s);
        QTest::mouseClick(history->folderCards().constFirst()->findChild<QToolButton *>(u"repeatButton"_s), Qt::LeftButton);
        QTRY_COMPARE(Notifications::currentText(history), u"El script boletoSencillo ya no está en el workspace"_s);
        QCOMPARE(home.selectedDestination(), int(HomeScreen::history));
        // The refused repeat must not leave a third execution behind.
        QCOMPARE(bed.state().executionCount(), 2);
    }

    void aFailedScanKeepsTheListAndSaysWhy()
    {
        HistoryBed bed;
        bed.addFolder(folderName(u"boleto"_s, now.addDays(-1)));
        EvidenceHistoryScreen &screen = bed.open();
        QVERIFY(QDir().rename(bed.root, bed.root + u".moved"_s));
        // A file in the folder's place makes the scan fail. Just moving the folder away would not
        // do, since a missing folder counts as an empty history.
        writeFile(bed.root, "a file where the folder should be");
        QSignalSpy finished(&screen, &EvidenceHistoryScreen::scanFinished);
        QTest::mouseClick(bed.button(u"refreshButton"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(bed.notification().startsWith(u"Error cargando historial: "_s));
        QVERIFY(!screen.isLoading());
        // The earlier result stays in the list and on the cards, so a failed refresh does not look
        // like a history without runs.
        QCOMPARE(screen.evidenceFolders().size(), 1);
        QCOMPARE(screen.folderCards().size(), 1);
    }

    // The screen goes while its scan of the evidence folders runs: when the scan's answer comes,
    // nothing of the screen is touched.
    void screenDestroyedDuringItsScanIsLeftAlone()
    {
        ExecutionTestBed bed;
        // Enough folders that the scan is still running when the screen goes.
        const QString root = bed.workspace().layout().evidenceRootPath();
        // The number is padded to eight digits to serve as the id, which makes 500 different names
        // with the same date.
        for (int i = 0; i < 500; ++i)
            QVERIFY(QDir().mkpath(root + QStringLiteral("/boleto_2025-01-01_00-00-00_%1").arg(i, 8, 10, QLatin1Char('0'))));
        // The counter belongs to the whole program and other tests may have raised it, so only the
        // difference counts.
        const int droppedBefore = AsyncTask::Guard::droppedResumptions();
        auto screen = std::make_unique<EvidenceHistoryScreen>(bed.state());
        QVERIFY(screen->isLoading());
        screen.reset();
        // Exactly one more: the scan's continuation came back after the screen was gone and was
        // dropped instead of being resumed on a destroyed object.
        QTRY_COMPARE(AsyncTask::Guard::droppedResumptions(), droppedBefore + 1);
    }
};

// Makes the QApplication that these widget tests need and runs the slots in it.
QTEST_MAIN(TestEvidenceHistoryScreen)
#include "tst_evidence_history_screen.moc"
