// labels: gui
#include "platform/async_task.h"
#include "app_state_fixture.h"
#include "fake_explorer.h"
#include "platform/zip_reader.h"
#include "test_support.h"
#include "ui/theme.h"
#include "widgets/evidence_panel.h"
#include "widgets/image_viewer_dialog.h"
#include "ui/notifications.h"
#include "widgets/save_file_dialog.h"
#include "widgets/thumbnail_cache.h"
#include "widgets/thumbnail_tile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Creates the missing parent folders first, since a new execution has no evidence folder until a
// file is put there. QImage::save picks the format from the extension, so a.JPG really holds JPEG
// data. A failing QVERIFY here returns from this helper alone: the test is marked as failed, but
// its caller runs on.
void writeImage(const QString &path, QColor color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path));
}

// A shown panel over one fresh execution. The fixture is declared before the panel, so the panel
// is destroyed first, while the application state it was built on still exists; keep that order.
class PanelBed {
public:
    PanelBed()
    {
        executionId = *fixture.state().createNewExecution(std::nullopt, u"boletoSencillo"_s);
        evidencePath = fixture.state().getExecution(executionId)->evidencePath();
        panel = std::make_unique<EvidencePanel>(fixture.state(), executionId);
        panel->resize(720, 420);
        // isVisible() is true only when the ancestors are shown too. Without this call the checks
        // for visible buttons would fail and those for hidden ones would pass for the wrong
        // reason.
        panel->show();
    }

    // Children are found by object name. Renaming one in the panel makes findChild return null,
    // which this accessor dereferences.
    QString title() const { return panel->findChild<QLabel *>(u"evidenceTitle"_s)->text(); }
    QToolButton *button(const QString &name) const { return panel->findChild<QToolButton *>(name); }
    // Tests that index the result, such as at(2) for d.png, rely on the tiles coming back in the
    // order of the image paths.
    QList<ThumbnailTile *> tiles() const { return panel->findChildren<ThumbnailTile *>(); }
    QString notification() const { return Notifications::currentText(panel.get()); }
    // A dialog that does not exist and one that is hidden both count as not shown.
    bool progressShown() const
    {
        auto *dialog = panel->findChild<QDialog *>(u"zipProgressDialog"_s);
        return dialog && dialog->isVisible();
    }

    AppStateFixture fixture;
    QString executionId;
    QString evidencePath;
    std::unique_ptr<EvidencePanel> panel;
};

} // namespace

// The panel tests each build their own PanelBed, so executions and notifications do not carry over
// from one to the next. What happens in the background is awaited with QTRY_ macros, which keep
// the event loop running; plain QCOMPARE and QVERIFY are for what must already hold at that point.
class TestEvidencePanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the first test, so the theme is in place before a panel is
    // built.
    void initTestCase() { Theme::apply(*qApp); }

    void aNewExecutionHasNoEvidenceAndNoButtons()
    {
        PanelBed bed;
        // Creating an execution does not create its folder; opensTheFolderInTheExplorer depends on
        // that as well.
        QVERIFY(!QFileInfo::exists(bed.evidencePath));
        QCOMPARE(bed.title(), u"EVIDENCIAS (0)"_s);
        QVERIFY(bed.panel->findChild<QLabel *>(u"evidenceEmptyText"_s)->isVisible());
        QCOMPARE(bed.panel->findChild<QLabel *>(u"evidenceEmptyText"_s)->text(), u"No hay evidencias aún"_s);
        QVERIFY(!bed.button(u"downloadZipButton"_s)->isVisible());
        QVERIFY(!bed.button(u"openEvidenceFolderButton"_s)->isVisible());
    }

    // Of five files three are listed: c.txt fails by its extension and x/inner.png lies one level
    // too deep. d.png stays, although its content is not a PNG, because the listing goes by the
    // name.
    void listsImagesOnlySortedAndOpensTheViewerOnTheClickedTile()
    {
        PanelBed bed;
        writeImage(bed.evidencePath + u"/b.png"_s, Qt::blue);
        writeImage(bed.evidencePath + u"/a.JPG"_s, Qt::red);
        writeFile(bed.evidencePath + u"/c.txt"_s, "not an image");
        writeImage(bed.evidencePath + u"/x/inner.png"_s, Qt::green);
        writeFile(bed.evidencePath + u"/d.png"_s, "not really a PNG");
        // The files were written behind the state's back, with no screenshot counted, so the panel
        // has to be told to list again.
        bed.panel->refresh();

        QCOMPARE(bed.title(), u"EVIDENCIAS (3)"_s);
        QCOMPARE(TestSupport::portablePaths(bed.panel->imagePaths()),
                 TestSupport::portablePaths({bed.evidencePath + u"/a.JPG"_s, bed.evidencePath + u"/b.png"_s,
                                             bed.evidencePath + u"/d.png"_s}));
        const QList<ThumbnailTile *> tiles = bed.tiles();
        QCOMPARE(tiles.size(), 3);
        // Thumbnails are decoded after the tiles exist, so the final states have to be awaited.
        QTRY_COMPARE(tiles.at(0)->imageState(), u"ready"_s);
        QTRY_COMPARE(tiles.at(2)->imageState(), u"broken"_s);
        QVERIFY(bed.button(u"downloadZipButton"_s)->isVisible());
        QCOMPARE(bed.button(u"downloadZipButton"_s)->toolTip(), u"Descargar ZIP"_s);
        QCOMPARE(bed.button(u"openEvidenceFolderButton"_s)->toolTip(), u"Abrir carpeta"_s);

        // A broken thumbnail still opens the viewer, at the index of its tile. Two steps back then
        // lead from 2 over 1 to 0.
        QTest::mouseClick(tiles.at(2), Qt::LeftButton);
        auto *viewer = bed.panel->findChild<ImageViewerDialog *>();
        QVERIFY(viewer);
        QCOMPARE(viewer->currentIndex(), 2);
        viewer->previousImage();
        viewer->previousImage();
        QCOMPARE(viewer->currentIndex(), 0);
        viewer->close();
    }

    // The thumbnail pool has few threads: a FIFO named like an image held one for good. Paths can
    // change between the listing and the decoding, so the decoder looks again.
    void theThumbnailDecoderOpensOnlyRegularFiles()
    {
        QTemporaryDir folder;
        const QString fifo = folder.filePath(u"x.png"_s);
        MAKE_FIFO_OR_SKIP(fifo);
        // Opening a FIFO for reading blocks until a writer comes, and none does here: a decoder
        // that opened it would hang the test instead of failing it.
        QVERIFY(ThumbnailCache::decode(fifo).isNull());
        writeImage(folder.filePath(u"real.png"_s), Qt::red);
        MAKE_LINK_OR_SKIP(folder.filePath(u"real.png"_s), folder.filePath(u"link.png"_s));
        // The same picture decodes under its real name, so the null image for link.png can only
        // come from its being a link.
        QVERIFY(!ThumbnailCache::decode(folder.filePath(u"real.png"_s)).isNull());
        QVERIFY(ThumbnailCache::decode(folder.filePath(u"link.png"_s)).isNull());
    }

    void aScreenshotOfARunningScriptShowsUpWhenTheCountRises()
    {
        PanelBed bed;
        writeImage(bed.evidencePath + u"/paso1.png"_s, Qt::blue);
        // There is no refresh() here: the raised count alone must make the panel list again. The
        // image is written first because the listing sees only what is on disk by then.
        bed.fixture.state().incrementExecutionScreenshots(bed.executionId);
        QTRY_COMPARE(bed.title(), u"EVIDENCIAS (1)"_s);
        writeImage(bed.evidencePath + u"/paso2.png"_s, Qt::blue);
        bed.fixture.state().incrementExecutionScreenshots(bed.executionId);
        QTRY_COMPARE(bed.title(), u"EVIDENCIAS (2)"_s);
        // Two tiles, not three: the tile from the first listing must not stay beside the two of
        // the second.
        QCOMPARE(bed.tiles().size(), 2);
    }

    void savesTheListedImagesAsAZip()
    {
        PanelBed bed;
        writeImage(bed.evidencePath + u"/b.png"_s, Qt::blue);
        writeImage(bed.evidencePath + u"/a.JPG"_s, Qt::red);
        writeFile(bed.evidencePath + u"/c.txt"_s, "left out");
        bed.panel->refresh();
        QTemporaryDir target;
        const QString archive = target.filePath(u"boletoSencillo_%1.zip"_s.arg(bed.executionId));
        // The answer has to be set before the click that asks for the file name.
        SaveFileDialog::setNextAnswer(archive);

        QTest::mouseClick(bed.button(u"downloadZipButton"_s), Qt::LeftButton);
        // The notification marks the end of the export, so the archive and the progress dialog are
        // checked only after it.
        QTRY_COMPARE(bed.notification(), u"ZIP guardado: boletoSencillo_%1.zip"_s.arg(bed.executionId));

        const SaveFileDialog::Request asked = SaveFileDialog::lastRequest();
        QCOMPARE(asked.title, u"Guardar evidencias"_s);
        QCOMPARE(asked.proposedName, u"boletoSencillo_%1.zip"_s.arg(bed.executionId));
        QCOMPARE(asked.extension, u"zip"_s);
        QCOMPARE(ZipReader(archive).entryNames(), (QStringList{u"a.JPG"_s, u"b.png"_s}));
        QVERIFY(!bed.progressShown());

        // The action shows the saved file in the explorer.
#ifdef Q_OS_WIN
        // Windows starts its own explorer.exe, found in the system folder before PATH: no stand-in
        // can record the call. The command line is checked in tst_command_lines.
        QSKIP("the explorer is Windows' own (the system folder comes before PATH)");
#endif
        FakeExplorer explorer;
        explorer.install();
        auto *action = bed.panel->window()->findChild<QPushButton *>(u"notificationAction"_s);
        QVERIFY(action);
        QCOMPARE(action->text(), u"Abrir carpeta"_s);
        action->click();
        // The explorer gets the folder that holds the archive, not the archive itself. The whole
        // record is compared, so a second call would fail the test.
        QTRY_COMPARE(explorer.calls(), target.path() + u"\n"_s);
    }

    void cancellingTheSaveDialogWritesAndShowsNothing()
    {
        PanelBed bed;
        writeImage(bed.evidencePath + u"/a.png"_s, Qt::red);
        bed.panel->refresh();
        // An empty optional plays the part of a cancelled dialog.
        SaveFileDialog::setNextAnswer(std::nullopt);
        QTest::mouseClick(bed.button(u"downloadZipButton"_s), Qt::LeftButton);
        QCOMPARE(bed.notification(), QString());
        QVERIFY(!bed.progressShown());
    }

    void aPathThatCannotBeWrittenClosesTheProgressAndShowsTheError()
    {
        PanelBed bed;
        writeImage(bed.evidencePath + u"/a.png"_s, Qt::red);
        bed.panel->refresh();
        QTemporaryDir target;
        const QString archive = target.filePath(u"no/such/folder/e.zip"_s);
        SaveFileDialog::setNextAnswer(archive);
        QTest::mouseClick(bed.button(u"downloadZipButton"_s), Qt::LeftButton);
        QTRY_VERIFY(bed.notification().startsWith(u"Error al crear ZIP: "_s));
        QVERIFY(!bed.progressShown());
        QVERIFY(!QFileInfo::exists(archive));
        // Neither a partial file nor any of the missing parent folders may be left in the target.
        QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void opensTheFolderInTheExplorer()
    {
#ifdef Q_OS_WIN
        // Windows starts its own explorer.exe, found in the system folder before PATH: no stand-in
        // can record the call. The command line is checked in tst_command_lines.
        QSKIP("the explorer is Windows' own (the system folder comes before PATH)");
#endif
        PanelBed bed;
        FakeExplorer explorer;
        explorer.install();
        // Called directly, because the button is hidden while there is no evidence. The message is
        // compared without waiting, so it must be there as soon as start() returns.
        AsyncTask::start(bed.panel->openEvidenceFolder(), bed.panel.get());
        QCOMPARE(bed.notification(), u"La carpeta de evidencias no existe"_s);

        writeImage(bed.evidencePath + u"/a.png"_s, Qt::red);
        bed.panel->refresh();
        QTest::mouseClick(bed.button(u"openEvidenceFolderButton"_s), Qt::LeftButton);
        QTRY_COMPARE(explorer.calls(), bed.evidencePath + u"\n"_s);

        explorer.remove();
        QTest::mouseClick(bed.button(u"openEvidenceFolderButton"_s), Qt::LeftButton);
        // Only the prefix is compared, as the reason that follows it depends on the system.
        QTRY_VERIFY(bed.notification().startsWith(u"Error al abrir carpeta: "_s));
    }
};

// Creates the QApplication that the widgets and qApp in initTestCase need.
QTEST_MAIN(TestEvidencePanel)
#include "tst_evidence_panel.moc"
