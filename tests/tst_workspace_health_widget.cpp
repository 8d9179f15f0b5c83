// labels: gui
#include "app_state_fixture.h"
#include "test_support.h"
#include "widgets/workspace_health_widget.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using Banner = WorkspaceHealthWidget::Banner;

namespace {
// A workspace with what `present` names: "node", "scripts" (the folder), "sencillo", "redondo",
// "abierto", "package", "config".
void buildWorkspace(const QString &workspace, const QStringList &present)
{
    QDir().mkpath(workspace);
    const auto put = [&](const char *key, const QString &relative) {
        if (present.contains(QLatin1String(key)))
            TestSupport::writeFile(workspace + u'/' + relative, "x");
    };
    put("node", QStringLiteral("Node/node"));
    if (present.contains(QLatin1String("scripts")))
        QDir().mkpath(workspace + QLatin1String("/ScriptCompra"));
    put("sencillo", QStringLiteral("ScriptCompra/boletoSencillo.ts"));
    put("redondo", QStringLiteral("ScriptCompra/boletoRedondo.ts"));
    put("abierto", QStringLiteral("ScriptCompra/boletoAbierto.ts"));
    put("package", QStringLiteral("ScriptCompra/package.json"));
    put("config", QStringLiteral("config.json"));
}

const QStringList complete{"node", "scripts", "sencillo", "redondo", "abierto", "package", "config"};
} // namespace

class TestWorkspaceHealthWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bannerFollowsTheValidation_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<int>("banner");
        QTest::addColumn<QString>("title");
        QTest::newRow("ready") << complete << int(Banner::none) << QString();
        QStringList oneWarning = complete;
        oneWarning.removeAll(QStringLiteral("config"));
        QTest::newRow("one warning") << oneWarning << int(Banner::warning) << "1 advertencia";
        QStringList twoWarnings = oneWarning;
        twoWarnings.removeAll(QStringLiteral("package"));
        QTest::newRow("two warnings") << twoWarnings << int(Banner::warning) << "2 advertencias";
        QStringList oneError = complete;
        oneError.removeAll(QStringLiteral("node"));
        QTest::newRow("one error") << oneError << int(Banner::error) << "1 error detectado";
        QTest::newRow("two errors") << QStringList{"config"} << int(Banner::error) << "2 errores detectados";
    }

    void bannerFollowsTheValidation()
    {
        QFETCH(QStringList, present);
        QFETCH(int, banner);
        QFETCH(QString, title);
        AppStateFixture fixture;
        buildWorkspace(fixture.workspacePath(), present);
        fixture.state().setRepositoryCloned(true);
        QWidget window; // the banner is a strip inside the main window, never a window itself
        auto &widget = *new WorkspaceHealthWidget(fixture.state(), &window);
        window.show();
        QTRY_VERIFY(widget.isSettled() && widget.banner() != Banner::loading);
        QCOMPARE(widget.title(), title);
        QCOMPARE(int(widget.banner()), banner);
        QCOMPARE(widget.isVisible(), banner != int(Banner::none));
    }

    void notClonedShowsTheHintWithoutValidating()
    {
        AppStateFixture fixture;
        buildWorkspace(fixture.workspacePath(), {});
        WorkspaceHealthWidget widget(fixture.state());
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
        QVERIFY(!widget.findChild<QWidget *>(QStringLiteral("healthList"))->isVisible());
        QTest::mouseClick(widget.findChild<QWidget *>(QStringLiteral("healthStrip")), Qt::LeftButton);
        QVERIFY(widget.isExpanded());
        QVERIFY(widget.findChild<QLabel *>(QStringLiteral("healthEntries"))->text().contains(
            QStringLiteral("config.json no encontrado (se creará automáticamente)")));

        QFile::remove(fixture.workspacePath() + QLatin1String("/Node/node"));
        fixture.state().setRepositoryCloned(true); // any change of the state validates again
        QTRY_COMPARE(widget.banner(), Banner::error);
        QVERIFY(widget.isExpanded());
        QVERIFY(widget.findChild<QWidget *>(QStringLiteral("healthList"))->isVisible());
    }
};

QTEST_MAIN(TestWorkspaceHealthWidget)
#include "tst_workspace_health_widget.moc"
