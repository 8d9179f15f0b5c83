// labels: gui
// Renders the main window and its dialogs the way a user sees them. With SENDALUZ_SCREENSHOT_DIR
// set, each view is saved there as a PNG to be looked at; otherwise the views are only drawn.
#include "app_state_fixture.h"
#include "models/update_info_model.h"
#include "screens/home_screen.h"
#include "test_support.h"
#include "ui/theme.h"
#include "widgets/about_dialog.h"
#include "widgets/update_dialog.h"
#include "widgets/workspace_health_widget.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {
void shoot(QWidget &widget, const QString &name, QSize size)
{
    widget.resize(size);
    widget.show();
    QCoreApplication::processEvents();
    QTest::qWait(30); // lets the coalesced redraw of the last change land
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    const QString folder = qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(image.save(QDir(folder).filePath(name + QLatin1String(".png"))));
    }
}

UpdateInfo release(bool mandatory)
{
    UpdateInfo info;
    info.version = QStringLiteral("2.1.0");
    info.downloadUrl = QStringLiteral("https://127.0.0.1:9/sendaluz-bot-2.1.0.zip");
    info.changelog = QStringLiteral("• Exportación de evidencias más rápida\n• Corrección en el historial\n• Nuevo panel de Git");
    info.releaseDate = QDateTime::currentDateTimeUtc().addDays(-2);
    info.downloadSize = 48 * 1024 * 1024 + 300 * 1024;
    info.downloadDigest = QString(64, u'a');
    info.isMandatory = mandatory;
    return info;
}
} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    void mainWindow()
    {
        AppStateFixture fixture;
        TestSupport::runTask(fixture.state().initialize());
        QMainWindow window;
        window.setCentralWidget(new HomeScreen(fixture.state(), &window));
        shoot(window, QStringLiteral("main-1440x900"), QSize(1440, 900));
        shoot(window, QStringLiteral("main-1024x700"), QSize(1024, 700));
    }

    void dialogs()
    {
        AboutDialog about;
        shoot(about, QStringLiteral("about"), about.size());
        UpdateDialog normal(release(false));
        shoot(normal, QStringLiteral("update-normal"), normal.size());
        UpdateDialog mandatory(release(true));
        shoot(mandatory, QStringLiteral("update-mandatory"), mandatory.size());
    }

    void healthBanners()
    {
        AppStateFixture fixture;
        QDir().mkpath(fixture.workspacePath() + QLatin1String("/ScriptCompra"));
        fixture.state().setRepositoryCloned(true);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *banner = new WorkspaceHealthWidget(fixture.state(), &window);
        layout->addWidget(banner);
        layout->addStretch();
        QTRY_COMPARE(banner->banner(), WorkspaceHealthWidget::Banner::error);
        QTest::mouseClick(banner->findChild<QWidget *>(QStringLiteral("healthStrip")), Qt::LeftButton);
        shoot(window, QStringLiteral("banner-error-expanded"), QSize(1024, 160));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
