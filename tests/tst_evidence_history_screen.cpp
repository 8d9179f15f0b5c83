// labels: gui
#include "app_state_fixture.h"
#include "screens/evidence_history_screen.h"
#include "test_support.h"
#include "ui/theme.h"
#include "widgets/chip.h"
#include "ui/confirm_dialog.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/image_viewer_dialog.h"
#include "widgets/notifications.h"
#include "widgets/thumbnail_grid.h"
#include "widgets/thumbnail_tile.h"

#include <QAbstractButton>
#include <QApplication>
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

using namespace Qt::StringLiterals;
using TestSupport::writeFile;

namespace {

const QDateTime now(QDate(2024, 3, 14), QTime(10, 0));

QString folderName(const QString &script, const QDateTime &date, const QString &id = u"a1b2c3d4"_s)
{
    return script + u'_' + date.toString(u"yyyy-MM-dd_HH-mm-ss"_s) + u'_' + id;
}

class HistoryBed {
public:
    HistoryBed() : root(fixture.workspacePath() + u"/evidencias"_s) {}

    // Makes a folder with `images` small PNG files (and nothing else).
    QString addFolder(const QString &name, int images = 1, int bytesEach = 100)
    {
        const QString folder = root + u'/' + name;
        QDir().mkpath(folder);
        for (int i = 0; i < images; ++i)
            writeFile(folder + u"/captura_%1.png"_s.arg(i, 2, 10, QChar(u'0')), QByteArray(bytesEach, 'x'));
        return folder;
    }

    void addRealImages(const QString &folder, int count)
    {
        for (int i = 0; i < count; ++i) {
            QImage image(160, 100, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 36 % 360, 200, 220));
            image.save(folder + u"/shot_%1.png"_s.arg(i));
        }
    }

    EvidenceHistoryScreen &open()
    {
        screen = std::make_unique<EvidenceHistoryScreen>(fixture.state(), nullptr, [] { return now; });
        screen->resize(1024, 700);
        screen->show();
        waitForScan();
        return *screen;
    }

    void waitForScan()
    {
        QTRY_VERIFY(!screen->isLoading());
        QTRY_COMPARE(screen->folderCards().size(), screen->evidenceFolders().size());
    }

    QString chip(const QString &name) const { return screen->findChild<Chip *>(name)->text(); }
    QStringList cardTitles() const
    {
        QStringList titles;
        for (EvidenceFolderCard *card : screen->folderCards())
            titles.append(card->findChild<QLabel *>(u"folderTitle"_s)->text());
        return titles;
    }
    QString notification() const { return Notifications::currentText(screen.get()); }
    QAbstractButton *button(const QString &name) const { return screen->findChild<QAbstractButton *>(name); }

    AppStateFixture fixture;
    QString root;
    std::unique_ptr<EvidenceHistoryScreen> screen;
};

} // namespace

class TestEvidenceHistoryScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    void withoutEvidenceFolderTheHistoryIsEmptyAndQuiet()
    {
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
        bed.addFolder(folderName(u"boletosencillo"_s, now.addSecs(-25 * 3600)), 1, 2048);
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
        QCOMPARE(bed.cardTitles(), (QStringList{u"gama"_s, u"beta"_s, u"alfa"_s}));
        auto *direction = bed.button(u"sortDirectionButton"_s);
        QTest::mouseClick(direction, Qt::LeftButton);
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
        const QString nine = bed.addFolder(folderName(u"nueve"_s, now.addSecs(-60)), 0);
        bed.addRealImages(nine, 9);
        const QString seven = bed.addFolder(folderName(u"siete"_s, now.addSecs(-120)), 7);
        bed.addFolder(folderName(u"vacia"_s, now.addSecs(-180)), 0);
        EvidenceHistoryScreen &screen = bed.open();
        const QList<EvidenceFolderCard *> cards = screen.folderCards();
        QCOMPARE(bed.cardTitles(), (QStringList{u"nueve"_s, u"siete"_s, u"vacia"_s}));

        QTest::mouseClick(cards.at(2), Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(cards.at(2)->isExpanded());
        QCOMPARE(cards.at(2)->findChild<QLabel *>(u"noImagesText"_s)->text(), u"No hay imágenes en esta carpeta"_s);

        QTest::mouseClick(cards.at(1), Qt::LeftButton, {}, QPoint(200, 20));
        QList<ThumbnailTile *> tiles = cards.at(1)->thumbnailGrid()->tiles();
        QCOMPARE(tiles.size(), 7);
        QTRY_VERIFY(tiles.at(6)->isVisible());
        QCOMPARE(tiles.at(5)->y(), tiles.at(0)->y());
        QVERIFY(tiles.at(6)->y() > tiles.at(0)->y());
        QCOMPARE(tiles.at(6)->x(), tiles.at(0)->x());
        QTRY_COMPARE(tiles.at(3)->imageState(), u"broken"_s); // bytes that are no PNG

        QTest::mouseClick(cards.at(0), Qt::LeftButton, {}, QPoint(200, 20));
        tiles = cards.at(0)->thumbnailGrid()->tiles();
        QTRY_COMPARE(tiles.at(3)->imageState(), u"ready"_s);
        QTest::mouseClick(tiles.at(3), Qt::LeftButton);
        auto *viewer = screen.findChild<ImageViewerDialog *>();
        QVERIFY(viewer);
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
        const QString folder = bed.addFolder(folderName(u"boleto<i>&"_s, now.addDays(-1)), 2, 512);
        EvidenceHistoryScreen &screen = bed.open();
        auto *remove = screen.folderCards().constFirst()->findChild<QToolButton *>(u"deleteFolderButton"_s);
        QCOMPARE(remove->toolTip(), u"Eliminar"_s);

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
        QVERIFY(asked.message.contains(u"Script: <b>boleto&lt;i&gt;&amp;</b>"_s));
        QVERIFY(asked.message.contains(u"Imágenes: 2"_s));
        QVERIFY(asked.message.contains(u"Tamaño: 1.0 KB"_s));
        QVERIFY(asked.message.contains(u"Esta acción no se puede deshacer."_s));

        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(bed.notification(), u"Evidencias eliminadas correctamente"_s);
        QVERIFY(!QFileInfo::exists(folder));
        bed.waitForScan();
        QTRY_VERIFY(screen.findChild<QLabel *>(u"noEvidenceText"_s)->isVisible());
    }

    void aFolderGoneFromDiskOrOutsideTheRootIsNotDeleted()
    {
        HistoryBed bed;
        const QString folder = bed.addFolder(folderName(u"borrada"_s, now.addDays(-1)));
        EvidenceHistoryScreen &screen = bed.open();
        QDir(folder).removeRecursively();
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(screen.folderCards().constFirst()->findChild<QToolButton *>(u"deleteFolderButton"_s), Qt::LeftButton);
        QTRY_VERIFY(bed.notification().startsWith(u"Error eliminando carpeta: "_s));
        QCOMPARE(screen.folderCards().size(), 1); // no new scan

        const QString outside = bed.fixture.workspacePath() + u"/ScriptCompra"_s;
        writeFile(outside + u"/boletoSencillo.ts"_s, "keep me");
        ConfirmDialog::setNextAnswer(true);
        screen.deleteFolder(EvidenceFolder(bed.root + u"/../ScriptCompra"_s, u"x"_s, now, 0, 0, {}));
        QTRY_VERIFY(bed.notification().startsWith(u"Error eliminando carpeta: "_s));
        QVERIFY(QFileInfo::exists(outside + u"/boletoSencillo.ts"_s));
    }

    void cleansFoldersStrictlyOlderThanTheLimit()
    {
        HistoryBed bed;
        const QString atLimit = bed.addFolder(folderName(u"limite"_s, now.addDays(-5)), 1, 1024);
        const QString older = bed.addFolder(folderName(u"vieja"_s, now.addDays(-5).addSecs(-1)), 2, 1024);
        const QString recent = bed.addFolder(folderName(u"nueva"_s, now.addDays(-1)), 1, 1024);
        EvidenceHistoryScreen &screen = bed.open();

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
        QVERIFY(asked.message.contains(u"💾 Espacio: 2.0 KB"_s));
        QVERIFY(QFileInfo::exists(older));

        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(bed.button(u"cleanOlderThan5Button"_s), Qt::LeftButton);
        QTRY_COMPARE(bed.notification(), u"1 carpetas eliminadas (2.0 KB liberados)"_s);
        QVERIFY(!QFileInfo::exists(older));
        QVERIFY(QFileInfo::exists(atLimit));
        QVERIFY(QFileInfo::exists(recent));
        bed.waitForScan();
        QTRY_COMPARE(screen.evidenceFolders().size(), 2);
    }

    void cleaningDuringTheFirstScanWorksOnTheEmptyList()
    {
        HistoryBed bed;
        bed.addFolder(folderName(u"vieja"_s, now.addDays(-30)));
        // Every pool thread waits, so the scan cannot end before the click.
        QThreadPool *pool = QThreadPool::globalInstance();
        QSemaphore hold;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&hold] { hold.acquire(); });
        bed.screen = std::make_unique<EvidenceHistoryScreen>(bed.fixture.state(), nullptr, [] { return now; });
        bed.screen->show();
        QVERIFY(bed.screen->isLoading());
        QVERIFY(bed.screen->findChild<QWidget *>(u"historyProgress"_s)->isVisible());
        QTest::mouseClick(bed.button(u"cleanOlderThan5Button"_s), Qt::LeftButton);
        QCOMPARE(bed.notification(), u"No hay evidencias anteriores a 5 días"_s);
        hold.release(pool->maxThreadCount());
        bed.waitForScan();
        QCOMPARE(bed.screen->evidenceFolders().size(), 1);
    }

    void aFailedScanKeepsTheListAndSaysWhy()
    {
        HistoryBed bed;
        bed.addFolder(folderName(u"boleto"_s, now.addDays(-1)));
        EvidenceHistoryScreen &screen = bed.open();
        QVERIFY(QDir().rename(bed.root, bed.root + u".moved"_s));
        writeFile(bed.root, "a file where the folder should be");
        QSignalSpy finished(&screen, &EvidenceHistoryScreen::scanFinished);
        QTest::mouseClick(bed.button(u"refreshButton"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(bed.notification().startsWith(u"Error cargando historial: "_s));
        QVERIFY(!screen.isLoading());
        QCOMPARE(screen.evidenceFolders().size(), 1);
        QCOMPARE(screen.folderCards().size(), 1);
    }
};

QTEST_MAIN(TestEvidenceHistoryScreen)
#include "tst_evidence_history_screen.moc"
