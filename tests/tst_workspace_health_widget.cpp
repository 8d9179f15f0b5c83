// labels: gui
#include "app_state_fixture.h"
#include "test_support.h"
#include "workspace_fixture.h"
#include "ui/theme.h"
#include "widgets/workspace_health_widget.h"

#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>

using Banner = WorkspaceHealthWidget::Banner;

namespace {
// A workspace with what `present` names: "node", "scripts" (the folder), "sencillo", "redondo",
// "abierto", "package", "config".
void buildWorkspace(const QString &workspace, const QStringList &present)
{
    // Made even when nothing is listed, so an empty list gives an existing but empty workspace.
    QDir().mkpath(workspace);
    // Writes a one-byte file if its key is listed. The content does not matter to these tests: the
    // "ready" row expects no banner with a node runtime that holds just "x".
    const auto put = [&](const char *key, const QString &relative) {
        if (present.contains(QLatin1String(key)))
            TestSupport::writeFile(workspace + u'/' + relative, "x");
    };
    put("node", WorkspaceFixture::nodeRuntime());
    if (present.contains(QLatin1String("scripts")))
        QDir().mkpath(workspace + QLatin1String("/ScriptCompra"));
    put("sencillo", QStringLiteral("ScriptCompra/boletoSencillo.ts"));
    put("redondo", QStringLiteral("ScriptCompra/boletoRedondo.ts"));
    put("abierto", QStringLiteral("ScriptCompra/boletoAbierto.ts"));
    put("package", QStringLiteral("ScriptCompra/package.json"));
    put("config", QStringLiteral("config.json"));
}

// The starting point for the cases, which copy it and remove names, so that each one differs from
// a valid workspace only by what it takes away.
const QStringList complete{"node", "scripts", "sencillo", "redondo", "abierto", "package", "config"};
} // namespace

class TestWorkspaceHealthWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bannerFollowsTheValidation_data()
    {
        QTest::addColumn<QStringList>("present");
        // The enum travels as an int, which Qt's data tables accept without a meta-type
        // declaration; both sides are cast for the comparison.
        QTest::addColumn<int>("banner");
        QTest::addColumn<QString>("title");
        QTest::newRow("ready") << complete << int(Banner::none) << QString();
        QStringList oneWarning = complete;
        oneWarning.removeAll(QStringLiteral("config"));
        QTest::newRow("one warning") << oneWarning << int(Banner::warning) << "1 advertencia";
        // Builds on the previous list, so both "config" and "package" are absent. The pair of rows
        // also covers the singular and plural titles.
        QStringList twoWarnings = oneWarning;
        twoWarnings.removeAll(QStringLiteral("package"));
        QTest::newRow("two warnings") << twoWarnings << int(Banner::warning) << "2 advertencias";
        QStringList oneError = complete;
        oneError.removeAll(QStringLiteral("node"));
        QTest::newRow("one error") << oneError << int(Banner::error) << "1 error detectado";
        // Six of the seven names are absent, yet the title counts two errors: the number shown is
        // not the number of missing entries.
        QTest::newRow("two errors") << QStringList{"config"} << int(Banner::error) << "2 errores detectados";
    }

    void bannerFollowsTheValidation()
    {
        QFETCH(QStringList, present);
        QFETCH(int, banner);
        QFETCH(QString, title);
        // Declared before the window, and so destroyed after it: the widget, a child of the
        // window, never outlives the state it refers to.
        AppStateFixture fixture;
        buildWorkspace(fixture.workspacePath(), present);
        // Set after the workspace is built and before the widget exists, so that the first
        // validation already sees the finished tree.
        fixture.state().setRepositoryCloned(true);
        QWidget window; // the banner is a strip inside the main window, never a window itself
        auto &widget = *new WorkspaceHealthWidget(fixture.state(), &window);
        window.show();
        // The validation result arrives through the event loop, so the test polls until the widget
        // has settled and has left the passing loading banner.
        QTRY_VERIFY(widget.isSettled() && widget.banner() != Banner::loading);
        QCOMPARE(widget.title(), title);
        QCOMPARE(int(widget.banner()), banner);
        // isVisible() is also false while the parent is hidden, so this check depends on the
        // window.show() above.
        QCOMPARE(widget.isVisible(), banner != int(Banner::none));
    }

    void notClonedShowsTheHintWithoutValidating()
    {
        AppStateFixture fixture;
        // The folder exists but is empty, which would give the error banner if it were validated;
        // the hint shows that the clone state is looked at first.
        buildWorkspace(fixture.workspacePath(), {});
        WorkspaceHealthWidget widget(fixture.state());
        // Compared at once, without waiting: the hint has to be there as soon as the constructor
        // returns.
        QCOMPARE(widget.banner(), Banner::notCloned);
        QCOMPARE(widget.title(), QStringLiteral("Repositorio no clonado. Ve a la pestaña Git para comenzar."));
    }

    void expansionIsSharedBetweenWarningAndError()
    {
        AppStateFixture fixture;
        QStringList warningOnly = complete;
        warningOnly.removeAll(QStringLiteral("config"));
        buildWorkspace(fixture.workspacePath(), warningOnly);
        fixture.state().setRepositoryCloned(true);
        QWidget window;
        auto &widget = *new WorkspaceHealthWidget(fixture.state(), &window);
        window.resize(800, 200);
        window.show();
        QTRY_COMPARE(widget.banner(), Banner::warning);
        // The list starts collapsed. The parts are found by object name, so renaming one in the
        // widget makes findChild() return null here.
        QVERIFY(!widget.findChild<QWidget *>(QStringLiteral("healthList"))->isVisible());
        QTest::mouseClick(widget.findChild<QWidget *>(QStringLiteral("healthStrip")), Qt::LeftButton);
        QVERIFY(widget.isExpanded());
        QVERIFY(widget.findChild<QLabel *>(QStringLiteral("healthEntries"))->text().contains(
            QStringLiteral("config.json no encontrado (se creará automáticamente)")));

        // Losing the runtime turns the warning into an error while the list is open, which is the
        // change of banner this test is about.
        QFile::remove(fixture.workspacePath() + u'/' + WorkspaceFixture::nodeRuntime());
        fixture.state().setRepositoryCloned(true); // any change of the state validates again
        QTRY_COMPARE(widget.banner(), Banner::error);
        // No second click was made: the expanded state has to survive the change from one banner
        // to the other.
        QVERIFY(widget.isExpanded());
        QVERIFY(widget.findChild<QWidget *>(QStringLiteral("healthList"))->isVisible());
    }

    // Each banner draws its colour as a 4-pixel border on the left and at 10 % over the window,
    // and its expanded list at 5 %, all from the theme (last: it sets the application's theme).
    void bannersTakeTheirColoursFromTheTheme()
    {
        // Applied before the window is built, so that its palette and the expected colours come
        // from the same theme.
        Theme::apply(*qApp);
        const Theme::Colors &c = Theme::colors();
        AppStateFixture fixture;
        buildWorkspace(fixture.workspacePath(), {});
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto &widget = *new WorkspaceHealthWidget(fixture.state(), &window);
        layout->addWidget(&widget);
        // Takes up the spare height, so the widget is not stretched to fill the window.
        layout->addStretch();
        window.resize(800, 300);
        window.show();
        // Waits for the window to be on screen, so that the layout has placed the parts before
        // their positions are mapped and sampled.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *strip = widget.findChild<QWidget *>(QStringLiteral("healthStrip"));
        auto *list = widget.findChild<QWidget *>(QStringLiteral("healthList"));
        // Read from the window, where the translucent strip lies over the window's background.
        const auto sample = [&window](QWidget *part, int x) {
            return window.grab().toImage().pixelColor(part->mapTo(&window, QPoint(x, part->height() - 2)));
        };
        // Allows a difference of 2 per channel, since blending and converting to 8 bits can round
        // differently from the calculation in over().
        const auto near = [](const QColor &seen, const QColor &expected) {
            return qAbs(seen.red() - expected.red()) <= 2 && qAbs(seen.green() - expected.green()) <= 2
                   && qAbs(seen.blue() - expected.blue()) <= 2;
        };
        // Computes the opaque colour that a translucent one gives over the window's background. A
        // channel of 200 over 100 at 10 % becomes 200 * 0.1 + 100 * 0.9 = 110.
        const auto over = [&](const QColor &color, double alpha) {
            const QColor below = window.palette().color(QPalette::Window);
            return QColor::fromRgbF(float(color.redF() * alpha + below.redF() * (1 - alpha)),
                                    float(color.greenF() * alpha + below.greenF() * (1 - alpha)),
                                    float(color.blueF() * alpha + below.blueF() * (1 - alpha)));
        };
        QCOMPARE(widget.banner(), Banner::notCloned);
        // x = 1 falls inside the 4-pixel border, where the colour is undiluted; the middle of the
        // strip, sampled next, shows the tint.
        QVERIFY(near(sample(strip, 1), c.info));
        QVERIFY2(near(sample(strip, strip->width() / 2), over(c.info, 0.10)),
                 qPrintable(sample(strip, strip->width() / 2).name()));

        fixture.state().setRepositoryCloned(true); // an empty workspace: the error banner
        // The same strip is sampled again after this, so waiting for the new banner keeps the old
        // colours from being read.
        QTRY_COMPARE(widget.banner(), Banner::error);
        QVERIFY(near(sample(strip, 1), c.error));
        QVERIFY(near(sample(strip, strip->width() / 2), over(c.error, 0.10)));
        QTest::mouseClick(strip, Qt::LeftButton);
        QTRY_VERIFY(list->isVisible());
        // x = 2 would fall within a border as wide as the strip's, but the plain 5 % tint is
        // expected, so the list has no border there.
        QVERIFY2(near(sample(list, 2), over(c.error, 0.05)), qPrintable(sample(list, 2).name()));
    }
};

// Creates a QApplication, which widgets and the qApp passed to Theme::apply() need.
QTEST_MAIN(TestWorkspaceHealthWidget)
#include "tst_workspace_health_widget.moc"
