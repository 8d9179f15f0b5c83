// labels: gui
#include "test_support.h"
#include "widgets/image_viewer_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// Real image files: solid colours, so a pixel tells which image the view shows.
class ImageFolder {
public:
    // Saves a one-colour PNG and returns its full path. The default 400x300 has the same 4:3 shape
    // as the 800x600 view, so once fitted it reaches the centre pixel that the tests read. The
    // path is good only while this folder object lives.
    QString addImage(const QString &name, QColor color, QSize size = QSize(400, 300))
    {
        // No alpha channel, and PNG keeps colours exactly, so a grabbed pixel can be compared with
        // == to the fill colour.
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_dir.filePath(name);
        // QVERIFY cannot be used here: on failure it returns without a value, and this method
        // returns a QString.
        if (!image.save(path))
            qFatal("cannot write test image %s", qPrintable(path));
        return path;
    }

    // Writes the bytes as given, whatever the name says, so a file called .png can hold plain
    // text.
    QString addFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too, since write() returns the number of bytes taken,
        // or -1.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write test file %s", qPrintable(path));
        return path;
    }

    // A path inside the folder that is never written: no test passes this name to addImage or
    // addFile.
    QString missing() const { return m_dir.filePath(u"borrada.png"_s); }

private:
    // Deletes the folder and its files when destroyed. The tests declare the ImageFolder before
    // the ViewerDriver, so the files outlive the dialog that reads them.
    QTemporaryDir m_dir;
};

// Shows a real dialog and works it as a user would, finding its children by object name. The names
// are part of the contract: label() and click() use what findChild returns without a null check,
// so renaming a child in the dialog means changing the tests as well.
class ViewerDriver {
public:
    ViewerDriver(const QStringList &paths, int initialIndex)
        : dialog(paths, initialIndex)
    {
        // The coordinates in the tests, such as the (400, 300) focus and the band at y 200 to 400,
        // are worked out for this size.
        dialog.resize(800, 600);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestSupport::eventTimeoutMs));
    }

    QToolButton *button(const QString &name) { return dialog.findChild<QToolButton *>(name); }
    QString label(const QString &name) { return dialog.findChild<QLabel *>(name)->text(); }
    QWidget *view() { return dialog.findChild<QWidget *>(u"imageView"_s); }
    // Read from a property of the view. Tests wait for it with QTRY_COMPARE, because the image
    // need not be ready as soon as the page changes.
    QString imageState() { return view()->property("imageState").toString(); }
    void click(const QString &name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Renders the view off screen and reads its middle. The widget coordinates serve as image
    // coordinates, which holds at a device pixel ratio of 1.
    QColor centrePixel() { return view()->grab().toImage().pixelColor(view()->rect().center()); }

    // One flag for each dot, in child order; on the second of three pages the result is {false,
    // true, false}.
    QList<bool> dots()
    {
        QList<bool> current;
        const auto frames = dialog.findChildren<QFrame *>(u"pageDot"_s);
        for (const QFrame *dot : frames)
            current.append(dot->property("current").toBool());
        return current;
    }

    // Turns the wheel at a point of the view; 120 is one notch away from the user and -120 one
    // notch back. sendEvent delivers at once, so the new transform can be checked on return.
    void wheel(QPointF at, int angle)
    {
        QWheelEvent event(at, view()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view(), &event);
    }

    ImageViewerDialog dialog;
};

} // namespace

// Covers the viewer's file names, zoom, panning, paging and broken images. Except for displayName,
// each test makes its own folder and dialog, so no zoom or page carries over from one test to
// another.
class TestImageViewerDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The flavor travels as an int and displayName() casts it back, so both path styles are
    // checked on whichever platform runs the test.
    void displayName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("flavor");
        QTest::addColumn<QString>("name");
        const int windows = int(PlatformFlavor::windows);
        const int unix = int(PlatformFlavor::unix);
        QTest::newRow("windows path") << "C:\\evid\\run\\shot 1.png" << windows << "shot 1.png";
        // With the Windows flavor only the backslash separates folders, so a path written with
        // forward slashes comes back whole.
        QTest::newRow("forward slashes on windows") << "C:/evid/run/shot.png" << windows << "C:/evid/run/shot.png";
        QTest::newRow("bare name") << "shot.png" << windows << "shot.png";
        QTest::newRow("unix path") << "/srv/evidencias/run/shot 1.png" << unix << "shot 1.png";
    }

    void displayName()
    {
        QFETCH(QString, path);
        QFETCH(int, flavor);
        QFETCH(QString, name);
        QCOMPARE(ImageViewerDialog::imageDisplayName(path, PlatformFlavor(flavor)), name);
    }

    // Each click multiplies or divides the scale by 1.2, and the label drops the fraction instead
    // of rounding: 1.2 cubed is 1.728, shown as 172%. The last two entries are equal because a
    // click at the limit changes nothing.
    void zoomSteps_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("percents");
        QTest::newRow("in from 100%") << "zoomInButton"
                                      << QStringList{"120%", "144%", "172%", "207%", "248%", "298%", "358%", "429%", "500%", "500%"};
        // 500 / 1.2 is 416.67, shown as 416%. The ninth click would give 96.9% and is held at
        // 100%.
        QTest::newRow("out from 500%") << "zoomOutButton"
                                       << QStringList{"416%", "347%", "289%", "241%", "200%", "167%", "139%", "116%", "100%", "100%"};
    }

    void zoomSteps()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, percents);
        ImageFolder folder;
        ViewerDriver driver({folder.addImage(u"a.png"_s, Qt::red)}, 0);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"100%"_s);
        // Starting at the upper limit through setViewTransform also shows that the buttons go on
        // from a scale they did not set themselves.
        if (button == u"zoomOutButton")
            driver.dialog.setViewTransform(QTransform::fromScale(5, 5));
        for (const QString &expected : std::as_const(percents)) {
            driver.click(button);
            QCOMPARE(driver.label(u"zoomPercent"_s), expected);
            // Anchored at the top-left corner.
            QCOMPARE(driver.dialog.viewTransform().dx(), 0.0);
            QCOMPARE(driver.dialog.viewTransform().dy(), 0.0);
        }
        driver.click(u"resetZoomButton"_s);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"100%"_s);
        QVERIFY(driver.dialog.viewTransform().isIdentity());
    }

    // A button zoom keeps the scale reached by a gesture but not its offset: 2.5 * 1.2 gives 3.0,
    // placed at the top-left corner again.
    void buttonZoomDropsPanFromGesture()
    {
        ImageFolder folder;
        ViewerDriver driver({folder.addImage(u"a.png"_s, Qt::red)}, 0);
        driver.dialog.setViewTransform(QTransform(2.5, 0, 0, 2.5, -100, -50));
        QCOMPARE(driver.label(u"zoomPercent"_s), u"250%"_s);
        QCOMPARE(driver.dialog.viewTransform().dx(), -100.0);
        driver.click(u"zoomInButton"_s);
        QCOMPARE(driver.dialog.viewTransform(), QTransform::fromScale(3.0, 3.0));
        QCOMPARE(driver.label(u"zoomPercent"_s), u"300%"_s);
    }

    void wheelZoomAndDragPan()
    {
        ImageFolder folder;
        ViewerDriver driver({folder.addImage(u"a.png"_s, Qt::red)}, 0);
        const QPointF focus(400, 300);
        // Scaling by 1.2 about (400, 300) gives the offsets 400 - 480 = -80 and 300 - 360 = -60,
        // from which the drag below starts.
        driver.wheel(focus, 120);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"120%"_s);
        // The point under the pointer stays where it was.
        QCOMPARE(driver.dialog.viewTransform().map(focus), focus);

        QTest::mousePress(driver.view(), Qt::LeftButton, {}, QPoint(400, 300));
        QTest::mouseMove(driver.view(), QPoint(430, 320));
        QTest::mouseRelease(driver.view(), Qt::LeftButton, {}, QPoint(430, 320));
        // The drag moves by (30, 20), so the offset becomes (-50, -40).
        QCOMPARE(driver.dialog.viewTransform().dx(), -80.0 + 30.0);
        QCOMPARE(driver.dialog.viewTransform().dy(), -60.0 + 20.0);

        // Panning never uncovers the view: the image edge stops at the view edge.
        QTest::mousePress(driver.view(), Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(driver.view(), QPoint(700, 500));
        QTest::mouseRelease(driver.view(), Qt::LeftButton, {}, QPoint(700, 500));
        // Unlimited, this drag of (600, 400) would end at (550, 360) and leave a gap at the left
        // and top; both offsets stop at 0.
        QCOMPARE(driver.dialog.viewTransform().dx(), 0.0);
        QCOMPARE(driver.dialog.viewTransform().dy(), 0.0);

        // The wheel stays within 100% and 500%.
        for (int step = 0; step < 20; ++step)
            driver.wheel(focus, 120);
        // From 120%, eight notches are enough to reach the limit, so the remaining ones press
        // against it.
        QCOMPARE(driver.label(u"zoomPercent"_s), u"500%"_s);
        for (int step = 0; step < 20; ++step)
            driver.wheel(focus, -120);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"100%"_s);
        QVERIFY(driver.dialog.viewTransform().isIdentity());
    }

    void pagingResetsZoomAndStopsAtEnds()
    {
        ImageFolder folder;
        const QStringList paths{folder.addImage(u"uno.png"_s, Qt::red), folder.addImage(u"dos.png"_s, Qt::green),
                                folder.addImage(u"tres.png"_s, Qt::blue)};
        // Starts on the middle image, the only one of the three with both arrows showing.
        ViewerDriver driver(paths, 1);
        QCOMPARE(driver.label(u"imageName"_s), u"dos.png"_s);
        QCOMPARE(driver.label(u"imagePosition"_s), u"2 de 3"_s);
        QCOMPARE(driver.dots(), (QList<bool>{false, true, false}));
        QVERIFY(driver.button(u"previousButton"_s)->isVisible());
        QVERIFY(driver.button(u"nextButton"_s)->isVisible());
        QTRY_COMPARE(driver.imageState(), u"loaded"_s);
        QCOMPARE(driver.centrePixel(), QColor(Qt::green));

        // Two steps bring the zoom to 144%, so the return to 100% after paging is a real change.
        driver.click(u"zoomInButton"_s);
        driver.click(u"zoomInButton"_s);
        driver.click(u"nextButton"_s);
        QCOMPARE(driver.dialog.currentIndex(), 2);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"100%"_s);
        QVERIFY(driver.dialog.viewTransform().isIdentity());
        QCOMPARE(driver.label(u"imagePosition"_s), u"3 de 3"_s);
        QCOMPARE(driver.dots(), (QList<bool>{false, false, true}));
        QVERIFY(!driver.button(u"nextButton"_s)->isVisible());
        QTRY_COMPARE(driver.imageState(), u"loaded"_s);
        QCOMPARE(driver.centrePixel(), QColor(Qt::blue));

        // The next arrow is hidden on the last page, so the method is called directly to check
        // that the index itself does not run past the end or wrap round.
        driver.dialog.nextImage();
        QCOMPARE(driver.dialog.currentIndex(), 2);

        driver.click(u"previousButton"_s);
        driver.click(u"previousButton"_s);
        QCOMPARE(driver.dialog.currentIndex(), 0);
        QCOMPARE(driver.label(u"imageName"_s), u"uno.png"_s);
        QVERIFY(!driver.button(u"previousButton"_s)->isVisible());
        QVERIFY(driver.button(u"nextButton"_s)->isVisible());
        driver.dialog.previousImage();
        QCOMPARE(driver.dialog.currentIndex(), 0);
        QTRY_COMPARE(driver.imageState(), u"loaded"_s);
        QCOMPARE(driver.centrePixel(), QColor(Qt::red));
    }

    void oneImageHasNoArrowsNorDots()
    {
        ImageFolder folder;
        ViewerDriver driver({folder.addImage(u"solo.png"_s, Qt::red)}, 0);
        QCOMPARE(driver.label(u"imagePosition"_s), u"1 de 1"_s);
        QVERIFY(!driver.button(u"previousButton"_s)->isVisible());
        QVERIFY(!driver.button(u"nextButton"_s)->isVisible());
        // The container of the dots must exist even for one image; it is only hidden.
        QVERIFY(!driver.dialog.findChild<QWidget *>(u"pageDots"_s)->isVisible());
    }

    void imageIsFittedAndCentred()
    {
        ImageFolder folder;
        // Four times as wide as high: a band across the middle of the 800x600 view.
        ViewerDriver driver({folder.addImage(u"ancha.png"_s, Qt::red, QSize(800, 200))}, 0);
        QTRY_COMPARE(driver.imageState(), u"loaded"_s);
        const QImage shown = driver.view()->grab().toImage();
        // Fitted at its own size, the band covers y 200 to 400, as (600 - 200) / 2 = 200. The
        // points at 210, 190 and 410 lie ten pixels to either side of its edges.
        QCOMPARE(shown.pixelColor(400, 300), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(2, 210), QColor(Qt::red));
        QVERIFY(shown.pixelColor(400, 190) != QColor(Qt::red));
        QVERIFY(shown.pixelColor(400, 410) != QColor(Qt::red));

        // At 120% from the top-left corner the band runs from y 240 to 480.
        driver.click(u"zoomInButton"_s);
        const QImage zoomed = driver.view()->grab().toImage();
        QCOMPARE(zoomed.pixelColor(400, 245), QColor(Qt::red));
        QVERIFY(zoomed.pixelColor(400, 235) != QColor(Qt::red));
    }

    void unreadableFileShowsBrokenIcon()
    {
        ImageFolder folder;
        // The second file exists but does not decode and the third does not exist; both must end
        // in the same broken state, between two good images.
        const QStringList paths{folder.addImage(u"bien.png"_s, Qt::green), folder.addFile(u"texto.png"_s, "no es una imagen"),
                                folder.missing(), folder.addImage(u"final.png"_s, Qt::blue)};
        ViewerDriver driver(paths, 1);
        QTRY_COMPARE(driver.imageState(), u"broken"_s);
        QCOMPARE(driver.label(u"imageName"_s), u"texto.png"_s);
        QCOMPARE(driver.label(u"imagePosition"_s), u"2 de 4"_s);
        // The icon: light pixels on the dark backdrop at the centre of the view.
        const QImage shown = driver.view()->grab().toImage();
        int light = 0;
        // Scans 96 pixels centred on x 400, on a row 38 above the middle, and asks for more than
        // 40 light ones. A change to the icon's size or place can break this.
        for (int x = 352; x < 448; ++x)
            light += shown.pixelColor(x, 262).lightness() > 100 ? 1 : 0;
        QVERIFY(light > 40);

        driver.click(u"zoomInButton"_s);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"120%"_s);
        driver.click(u"nextButton"_s);
        QTRY_COMPARE(driver.imageState(), u"broken"_s);
        // The state was already "broken" on the page before, so the position and the dots are what
        // prove that the page moved.
        QCOMPARE(driver.label(u"imagePosition"_s), u"3 de 4"_s);
        QCOMPARE(driver.dots(), (QList<bool>{false, false, true, false}));
        driver.click(u"nextButton"_s);
        QTRY_COMPARE(driver.imageState(), u"loaded"_s);
        QCOMPARE(driver.centrePixel(), QColor(Qt::blue));
    }

    void closeButtonCloses()
    {
        ImageFolder folder;
        ViewerDriver driver({folder.addImage(u"a.png"_s, Qt::red)}, 0);
        driver.click(u"closeButton"_s);
        QVERIFY(!driver.dialog.isVisible());
    }

    void everyButtonHasKeyboardAndName()
    {
        ImageFolder folder;
        // The second image gives the Right key below a page it could go to, so an unchanged index
        // means something.
        ViewerDriver driver({folder.addImage(u"a.png"_s, Qt::red), folder.addImage(u"b.png"_s, Qt::red)}, 0);
        const QStringList expected{"Cerrar", "Acercar", "Alejar", "Restablecer zoom", "Imagen anterior", "Imagen siguiente"};
        QStringList names;
        // findChildren returns hidden buttons too, so the previous arrow is checked although the
        // first page hides it.
        const auto buttons = driver.dialog.findChildren<QToolButton *>();
        for (const QToolButton *button : buttons) {
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
            QCOMPARE(button->accessibleName(), button->toolTip());
            names.append(button->accessibleName());
        }
        // Only presence is required: the order is free and further buttons may exist, as long as
        // they pass the checks above.
        for (const QString &name : expected)
            QVERIFY2(names.contains(name), qPrintable(name));
        // Keys neither page nor zoom.
        driver.view()->setFocus();
        QTest::keyClick(driver.view(), Qt::Key_Right);
        QTest::keyClick(driver.view(), Qt::Key_Plus);
        QCOMPARE(driver.dialog.currentIndex(), 0);
        QCOMPARE(driver.label(u"zoomPercent"_s), u"100%"_s);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestImageViewerDialog)
#include "tst_image_viewer_dialog.moc"
