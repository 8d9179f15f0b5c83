// labels: gui
// Renders the main window and its dialogs the way a user sees them. With SENDALUZ_SCREENSHOT_DIR
// set, each view is saved there as a PNG to be looked at; otherwise the views are only drawn.
#include "app_state_fixture.h"
#include "models/update_info_model.h"
#include "screens/git_settings_screen.h"
#include "screens/home_screen.h"
#include "test_support.h"
#include "ui/theme.h"
#include "https_test_server.h"
#include "services/update_service.h"
#include "ui/confirm_dialog.h"
#include "widgets/about_dialog.h"
#include "widgets/branch_dialog.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/image_viewer_dialog.h"
#include "ui/notifications.h"
#include "widgets/script_picker_dialog.h"
#include "widgets/token_instructions_dialog.h"
#include "widgets/update_dialog.h"
#include "widgets/workspace_health_widget.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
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

// Saves what the window looks like while a dialog that waits for an answer is open over it, as
// the user sees both, then closes the dialog.
void shootWhileOpen(QWidget &window, const QString &name)
{
    QTimer::singleShot(0, [&window, name] {
        QDialog *dialog = TestSupport::frontDialog();
        QVERIFY(dialog);
        QCoreApplication::processEvents();
        const QString folder = qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            QImage under = window.grab().toImage();
            QImage over = dialog->grab().toImage();
            QVERIFY(under.save(QDir(folder).filePath(name + QLatin1String("-window.png"))));
            QVERIFY(over.save(QDir(folder).filePath(name + QLatin1String(".png"))));
        }
        dialog->reject();
    });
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

    // The history and Git screens, the Git screen with the log of an operation.
    void otherScreens()
    {
        AppStateFixture fixture;
        TestSupport::runTask(fixture.state().initialize());
        QMainWindow window;
        auto *home = new HomeScreen(fixture.state(), &window);
        window.setCentralWidget(home);
        window.resize(1440, 900);
        window.show();
        home->selectDestination(HomeScreen::history);
        shoot(window, QStringLiteral("history-1440x900"), QSize(1440, 900));
        home->selectDestination(HomeScreen::git);
        auto *git = qobject_cast<GitSettingsScreen *>(home->currentScreen());
        QVERIFY(git);
        QTRY_VERIFY(git->isLoaded());
        shoot(window, QStringLiteral("git-1440x900"), QSize(1440, 900));
        for (const char *line : {"Iniciando clonación del repositorio...", "🔍 Verificando Git...", "✓ Git encontrado",
                                 "❌ Error al clonar: exit code 128", "ERROR: Exception: No se pudo clonar"})
            git->addLog(QString::fromUtf8(line));
        window.resize(1024, 700);
        // The page scrolls on its own to bring the log into view.
        QScrollBar *page = git->findChild<QScrollArea *>(QStringLiteral("gitSettingsPage"))->verticalScrollBar();
        QTRY_VERIFY(page->maximum() > 0 && page->value() == page->maximum());
        shoot(window, QStringLiteral("git-log-1024x700"), QSize(1024, 700));
    }

    void dialogs()
    {
        AboutDialog about;
        shoot(about, QStringLiteral("about"), about.size());
        UpdateDialog normal(release(false));
        shoot(normal, QStringLiteral("update-normal"), normal.size());
        UpdateDialog mandatory(release(true));
        shoot(mandatory, QStringLiteral("update-mandatory"), mandatory.size());
        ExecutionConfigDialog config(ConfigModel::defaultConfig());
        shoot(config, QStringLiteral("configuration"), config.size());
        const QList<AvailableScript> scripts{{QStringLiteral("boletoAbierto"), QStringLiteral("boletoAbierto.ts"), QStringLiteral("Boleto Abierto")},
                                             {QStringLiteral("boletoRedondo"), QStringLiteral("boletoRedondo.ts"), QStringLiteral("Boleto Redondo")}};
        ScriptPickerDialog picker(scripts);
        shoot(picker, QStringLiteral("script-selection"), picker.sizeHint());
        TokenInstructionsDialog token(QStringLiteral("http://gitlab.example.com/java/sendaluz-qa-automatizacion.git"));
        shoot(token, QStringLiteral("token-instructions"), token.sizeHint());
        BranchDialog branch(QStringLiteral("feature/mejoras-script-compra"));
        shoot(branch, QStringLiteral("branch"), branch.sizeHint());
    }

    // The update dialog during a download: the status line, the bar and "Descargando..." with
    // its spinner.
    void updateDownloading()
    {
        HttpsTestServer server;
        HttpsTestServer::Response stalled;
        stalled.body = QByteArray(64 * 1024, 'p');
        stalled.cutAfter = 32 * 1024;
        stalled.stallAfterCut = true;
        server.setRoute(QStringLiteral("/pkg.zip"), stalled);
        QTemporaryDir app;
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        settings.quitApplication = [] {};
        UpdateInfo info = release(false);
        info.downloadUrl = server.urlFor(QStringLiteral("/pkg.zip"));
        info.downloadSize = stalled.body.size();
        UpdateDialog dialog(info, nullptr, std::make_unique<UpdateService>(settings));
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        QTRY_VERIFY(dialog.progress() > 0);
        shoot(dialog, QStringLiteral("update-downloading"), dialog.size());
        dialog.reject();
    }

    void confirmations()
    {
        QWidget window;
        window.resize(1024, 700);
        window.show();
        const QList<std::pair<QString, ConfirmDialog::Texts>> questions{
            {QStringLiteral("confirm-stop"),
             {QStringLiteral("Detener Ejecución"), QStringLiteral("¿Deseas detener esta ejecución?\n\nEl proceso terminará inmediatamente."),
              QStringLiteral("Cancelar"), QStringLiteral("Detener"), ConfirmDialog::Tone::warning, QStringLiteral("warning")}},
            {QStringLiteral("confirm-delete"),
             {QStringLiteral("Eliminar Evidencias"), QStringLiteral("¿Estás seguro de eliminar estas evidencias?"),
              QStringLiteral("Cancelar"), QStringLiteral("Eliminar"), ConfirmDialog::Tone::danger, QStringLiteral("warning")}},
            {QStringLiteral("confirm-close-tab"),
             {QStringLiteral("Cerrar Ejecución"), QStringLiteral("¿Cerrar \"boletoSencil... 14:05\"?"), QStringLiteral("Cancelar"),
              QStringLiteral("Cerrar")}},
        };
        for (const auto &[name, texts] : questions) {
            shootWhileOpen(window, name);
            ConfirmDialog::ask(&window, texts);
        }
        AboutDialog about(&window);
        shootWhileOpen(window, QStringLiteral("about-over-window"));
        about.exec();
    }

    void imageViewer()
    {
        QTemporaryDir folder;
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(Theme::colors().primaryContainer);
        const QString first = folder.filePath(QStringLiteral("captura 1.png"));
        QVERIFY(image.save(first));
        ImageViewerDialog viewer({first, folder.filePath(QStringLiteral("rota.png")), first}, 1);
        shoot(viewer, QStringLiteral("image-viewer"), QSize(1024, 700));
    }

    void notificationWithIcon()
    {
        QWidget window;
        Notifications::show(&window, QStringLiteral("Logs copiados al portapapeles"), Notifications::Kind::info, 60000, {},
                            QStringLiteral("check_circle"));
        shoot(window, QStringLiteral("notification-copy"), QSize(800, 200));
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
