// labels: gui
// Renders the main window and its dialogs the way a user sees them. With SENDALUZ_SCREENSHOT_DIR
// set, each view is saved there as a PNG to be looked at; otherwise the views are only drawn.
#include "app_state_fixture.h"
#include "execution_test_bed.h"
#include "providers/run_controller.h"
#include "screens/execution_screen.h"
#include "services/profile_service.h"
#include "widgets/profile_run_dialog.h"
#include "widgets/execution_tab_content.h"
#include "models/update_info_model.h"
#include "platform/file_io.h"
#include "screens/evidence_history_screen.h"
#include "screens/git_settings_screen.h"
#include "screens/home_screen.h"
#include "services/run_records.h"
#include "widgets/console_viewer_dialog.h"
#include "widgets/evidence_folder_card.h"
#include "test_support.h"
#include "ui/theme.h"
#include "https_test_server.h"
#include "seeded_history.h"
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
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {
// Shows the widget without waiting for an answer, so it also works for dialogs. The name comes
// without its extension. A QVERIFY that fails in here marks the test as failed but returns from
// this function alone, so the calling test goes on to its next view.
void shoot(QWidget &widget, const QString &name, QSize size)
{
    widget.resize(size);
    widget.show();
    QCoreApplication::processEvents();
    QTest::qWait(30); // lets the coalesced redraw of the last change land
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    // Empty when the variable is not set: the widget has then been drawn and checked, and nothing
    // is written.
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
    // Call this before opening the dialog, because the opening call blocks. The zero timer fires
    // once the dialog's own event loop runs, when this function has long returned. That is why the
    // name is copied, while the window is held by reference and has to outlive the dialog.
    QTimer::singleShot(0, [&window, name] {
        QDialog *dialog = TestSupport::frontDialog();
        QVERIFY(dialog);
        QCoreApplication::processEvents();
        const QString folder = qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            // A dialog is a window of its own and does not appear in the grab of the window below
            // it, so two pictures are taken.
            QImage under = window.grab().toImage();
            QImage over = dialog->grab().toImage();
            QVERIFY(under.save(QDir(folder).filePath(name + QLatin1String("-window.png"))));
            QVERIFY(over.save(QDir(folder).filePath(name + QLatin1String(".png"))));
        }
        // Ends the dialog's event loop, so that the blocked call in the test returns.
        dialog->reject();
    });
}

// Gives the data of an update without contacting a server: the address points to this machine.
// updateDownloading replaces address and size with those of its own test server. The release date
// is counted back from now, so it is two days old in every run.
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
    // Qt Test calls this once before the first test, so every view is drawn with the theme
    // applied. The theme is all that the tests share; each one builds its own window and state.
    void initTestCase() { Theme::apply(*qApp); }

    void mainWindow()
    {
        // The fixture stands before the window because locals are destroyed in reverse order: the
        // screen refers to the fixture's state and has to go first. The same order is kept in the
        // tests below.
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
        // Ask for the screen after selecting the destination: the cast gives null for a screen of
        // another type, and the check below stops the test before it is used.
        auto *git = qobject_cast<GitSettingsScreen *>(home->currentScreen());
        QVERIFY(git);
        // The screen finishes loading through the event loop, so the picture has to wait for it.
        QTRY_VERIFY(git->isLoaded());
        shoot(window, QStringLiteral("git-1440x900"), QSize(1440, 900));
        // Progress, success and error lines are mixed so that the picture shows each kind. The
        // literals are UTF-8 bytes, hence the explicit conversion.
        for (const char *line : {"Iniciando clonación del repositorio...", "🔍 Verificando Git...", "✓ Git encontrado",
                                 "❌ Error al clonar: exit code 128", "ERROR: Exception: No se pudo clonar"})
            git->addLog(QString::fromUtf8(line));
        window.resize(1024, 700);
        // The page scrolls on its own to bring the log into view.
        QScrollBar *page = git->findChild<QScrollArea *>(QStringLiteral("gitSettingsPage"))->verticalScrollBar();
        // Both conditions are needed: on a page with nothing to scroll, value and maximum are both
        // 0 and the second one alone would already hold.
        QTRY_VERIFY(page->maximum() > 0 && page->value() == page->maximum());
        shoot(window, QStringLiteral("git-log-1024x700"), QSize(1024, 700));
    }

    // The dialogs are shown and never executed, so no call blocks and no answer is needed. Where
    // size() is passed the dialog keeps the size it already has; sizeHint() asks for the size its
    // content wants.
    void dialogs()
    {
        AboutDialog about;
        shoot(about, QStringLiteral("about"), about.size());
        // The two update dialogs are given the same kind of release and differ in the mandatory
        // flag.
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
        // The response offers 64 KiB, but is cut after 32 KiB and then stalls. This holds the
        // download partway, so the dialog can be pictured with progress above zero and no result
        // yet.
        HttpsTestServer::Response stalled;
        stalled.body = QByteArray(64 * 1024, 'p');
        stalled.cutAfter = 32 * 1024;
        stalled.stallAfterCut = true;
        server.setRoute(QStringLiteral("/pkg.zip"), stalled);
        // A temporary folder takes the place of the application's own, so the update has no reason
        // to touch the folder the test runs from.
        QTemporaryDir app;
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        // The connection is HTTPS, and the server's certificate is not one the system knows, so it
        // is handed over as an additional authority.
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        // An empty function, so that a request to quit cannot end the test process.
        settings.quitApplication = [] {};
        UpdateInfo info = release(false);
        // Address and size have to fit the route set above; release() names another address and a
        // much larger size.
        info.downloadUrl = server.urlFor(QStringLiteral("/pkg.zip"));
        info.downloadSize = stalled.body.size();
        // The dialog takes over the service made with these settings. The server was declared
        // earlier, so it is still there when the dialog is destroyed.
        UpdateDialog dialog(info, nullptr, std::make_unique<UpdateService>(settings));
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        // Waits until the first bytes are counted; a picture taken right after the click could
        // still show an empty bar.
        QTRY_VERIFY(dialog.progress() > 0);
        shoot(dialog, QStringLiteral("update-downloading"), dialog.size());
        // Closes the dialog while the response is still stalled; nothing here waits for the
        // download to end.
        dialog.reject();
    }

    void confirmations()
    {
        QWidget window;
        window.resize(1024, 700);
        window.show();
        // The last question gives neither tone nor icon, so its picture shows the defaults of
        // ConfirmDialog::Texts.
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
            // The order matters: the picture is queued first, then ask() blocks until the queued
            // step rejects the dialog. The other way round, nothing would be there to close it.
            shootWhileOpen(window, name);
            ConfirmDialog::ask(&window, texts);
        }
        // Unlike in dialogs(), this one has a parent and is executed, so it is pictured over the
        // window.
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
        // The middle path names a file that is never written, so the viewer has one image it
        // cannot load between two that it can.
        ImageViewerDialog viewer({first, folder.filePath(QStringLiteral("rota.png")), first}, 1);
        shoot(viewer, QStringLiteral("image-viewer"), QSize(1024, 700));
    }

    void notificationWithIcon()
    {
        QWidget window;
        // The duration of 60000 is far longer than the short wait in shoot, so the notification is
        // still there when the picture is taken.
        Notifications::show(&window, QStringLiteral("Logs copiados al portapapeles"), Notifications::Kind::info, 60000, {},
                            QStringLiteral("check_circle"));
        shoot(window, QStringLiteral("notification-copy"), QSize(800, 200));
    }

    void healthBanners()
    {
        AppStateFixture fixture;
        // The folder exists but is empty, while the state is told that the repository is cloned.
        // This mismatch leads to the error banner awaited below.
        QDir().mkpath(fixture.workspacePath() + QLatin1String("/ScriptCompra"));
        fixture.state().setRepositoryCloned(true);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *banner = new WorkspaceHealthWidget(fixture.state(), &window);
        layout->addWidget(banner);
        // Takes up the remaining height, so the banner stays at the top.
        layout->addStretch();
        // The banner changes through the event loop. The click that expands it has to come after
        // this, when there is an error to expand.
        QTRY_COMPARE(banner->banner(), WorkspaceHealthWidget::Banner::error);
        QTest::mouseClick(banner->findChild<QWidget *>(QStringLiteral("healthStrip")), Qt::LeftButton);
        shoot(window, QStringLiteral("banner-error-expanded"), QSize(1024, 160));
    }

    // The history of recorded runs (passed, failed, cancelled and an older folder), a search over
    // their consoles, and one run's console.
    void profiles();

    void historyOfRecordedRuns()
    {
        AppStateFixture fixture;
        const QString root = fixture.workspacePath() + QLatin1String("/evidencias/");
        const QDateTime now = QDateTime::currentDateTime();
        // Writes one evidence folder of four pictures. The age in minutes sets the start time and
        // also the end of the folder name, the colours and the duration, so folders of different
        // ages can be told apart. For 12 minutes the duration is 48,000 + 12,000 = 60,000 ms.
        const auto addRun = [&](const QString &script, int minutesAgo, std::optional<ExecutionStatus> status,
                                std::optional<int> exitCode, const QByteArray &console) {
            const QDateTime started = now.addSecs(-60 * minutesAgo);
            // The name ends in the age as eight hexadecimal digits: 12 gives 0000000c and 130
            // gives 00000082.
            const QString folder = root + script.toLower() + started.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss_"))
                + QStringLiteral("%1").arg(minutesAgo, 8, 16, QLatin1Char('0'));
            QDir().mkpath(folder);
            for (int i = 0; i < 4; ++i) {
                QImage image(320, 200, QImage::Format_RGB32);
                // Hues lie 60 degrees apart within a folder. For an age of 12 they are 120, 180,
                // 240 and 300, the first being 480 modulo 360.
                image.fill(QColor::fromHsv((minutesAgo * 40 + i * 60) % 360, 120, 230));
                QVERIFY(image.save(folder + QStringLiteral("/paso_%1.png").arg(i + 1)));
            }
            // Without a status the folder stays as an older one: pictures, but no record and no
            // console.
            if (!status)
                return;
            RunRecord record;
            record.scriptName = script;
            record.status = *status;
            record.exitCode = exitCode;
            record.startedAt = started;
            record.durationMs = 48'000 + minutesAgo * 1000;
            record.branch = QStringLiteral("main");
            record.commit = QStringLiteral("4f2c9a1");
            RunRecords::writeRecord(folder, record);
            FileIo::writeAll(folder + QLatin1Char('/') + RunRecord::consoleFileName(), console);
        };
        // The reference SDZ-4821 stands in two lines of this console and in no other one; the
        // failed run has SDZ-4822. The search below can therefore find this run alone.
        addRun(QStringLiteral("boletoSencillo"), 12, ExecutionStatus::completed, 0,
               "[10:02:11] Ejecutando: Boleto Sencillo\n[10:02:52] ✓ Compra confirmada. Referencia de reserva: SDZ-4821\n"
               "[10:02:53] Referencia SDZ-4821 guardada\n");
        addRun(QStringLiteral("boletoRedondo"), 55, ExecutionStatus::failed, 1,
               "[09:20:05] Ejecutando: Boleto Redondo\n[09:20:44] ERROR: ❌ Pago rechazado (SDZ-4822)\n");
        // A cancelled run has no exit code, so the record leaves it empty rather than giving 0,
        // which would read as success.
        addRun(QStringLiteral("boletoAbierto"), 130, ExecutionStatus::cancelled, std::nullopt,
               "[08:05:00] Ejecutando: Boleto Abierto\n");
        // 60 * 24 * 3 minutes is three days ago.
        addRun(QStringLiteral("boletoSencillo"), 60 * 24 * 3, std::nullopt, std::nullopt, {});

        EvidenceHistoryScreen history(fixture.state());
        QTRY_VERIFY(!history.isLoading());
        QTRY_COMPARE(history.folderCards().size(), 4);
        shoot(history, QStringLiteral("history-runs"), QSize(1100, 720));
        QVERIFY(TestSupport::runTask(history.search(QStringLiteral("SDZ-4821"))).succeeded);
        // Two matching lines in one console still give one card, since the cards stand for
        // folders.
        QTRY_COMPARE(history.folderCards().size(), 1);
        shoot(history, QStringLiteral("history-search"), QSize(1100, 520));
        // The search has left a single card, so the first one is the run whose console was
        // searched for.
        TestSupport::runTask(history.openConsole(history.folderCards().constFirst()->folder()));
        // The viewer is found as a child of the history screen. It stays open after the call, so
        // it can be pictured and has to be closed here.
        auto *viewer = history.findChild<ConsoleViewerDialog *>();
        QVERIFY(viewer);
        shoot(*viewer, QStringLiteral("history-console"), QSize(900, 420));
        viewer->close();
    }

    void historyTrends()
    {
        AppStateFixture fixture;
        const QDateTime now = QDateTime::currentDateTime();
        SeededHistory::write(fixture.workspacePath() + QLatin1String("/evidencias"), now.date());
        // The screen gets the same moment that dated the seeded history. With the real clock, a
        // test running over midnight would move the period by a day.
        EvidenceHistoryScreen history(fixture.state(), nullptr, [now] { return now; });
        QTRY_VERIFY(!history.isLoading());
        history.showTrends(true);
        shoot(history, QStringLiteral("history-trends"), QSize(1100, 900));
        shoot(history, QStringLiteral("history-trends-small"), QSize(1024, 700));
    }
};


// Test-data profiles: the window with one tab per profile of a script (one of them run), the
// configuration dialog with its picker, the script selection with a profile, and "Ejecutar con
// perfiles" with a damaged file among the profiles.
void TestScreenshots::profiles()
{
    // Declared first so that its state and profile service outlive the window and the dialogs that
    // use them.
    ExecutionTestBed bed;
    bed.writeQuickScript(QStringLiteral("boletoSencillo"), 12);
    ProfileService &profiles = bed.state().profileService();
    ConfigModel accepted = ConfigModel::defaultConfig();
    accepted.passenger = {QStringLiteral("Ana"), QStringLiteral("López Ruiz"), QStringLiteral("ana.lopez@example.com"),
                          QStringLiteral("5511223344")};
    // Differs from the accepted profile in the card number alone; the next one keeps the card and
    // changes search and passenger.
    ConfigModel refused = accepted;
    refused.payment.cardNumber = QStringLiteral("4000000000000002");
    ConfigModel second = accepted;
    second.search = {QStringLiteral("Norte"), QStringLiteral("Oaxaca"), DateConfig{QStringLiteral("offset"), 10}, false};
    second.passenger = {QStringLiteral("Luis"), QStringLiteral("Martínez Vega"), QStringLiteral("luis.martinez@example.com"),
                        QStringLiteral("5599887766")};
    profiles.saveProfile(QStringLiteral("tarjeta-aceptada"), accepted);
    profiles.saveProfile(QStringLiteral("tarjeta-rechazada"), refused);
    profiles.saveProfile(QStringLiteral("segundo-pasajero"), second);
    // Valid JSON, but with a number where a path is expected, so it serves as the damaged profile.
    // It has to be written before listProfiles() to be part of the listing.
    FileIo::writeAll(profiles.profilesPath() + QStringLiteral("/viejo.json"), "{\"chromePath\": 1}");
    const ProfileListing listing = profiles.listProfiles();

    QStringList ids;
    // One execution per readable profile, in the order of the listing. The damaged file is not
    // among them, as the three tabs awaited below confirm. The executions exist before the window
    // is built, so the screen has to pick them up by itself.
    for (const TestProfile &profile : listing.profiles)
        ids.append(*bed.state().createNewExecution(profile.config, QStringLiteral("boletoSencillo"), profile.name));
    QMainWindow window;
    auto *home = new HomeScreen(bed.state(), &window);
    window.setCentralWidget(home);
    window.resize(1440, 900);
    window.show();
    // No destination is selected first: the cast relies on the window opening with the execution
    // screen.
    auto *screen = qobject_cast<ExecutionScreen *>(home->currentScreen());
    QVERIFY(screen);
    QTRY_COMPARE(screen->tabIds().size(), 3);
    // Position 1 relies on the listing being sorted by name, with segundo-pasajero before it and
    // tarjeta-rechazada after it.
    const QString shown = ids.at(1); // tarjeta-aceptada
    // The tab is looked up by its id instead of assuming that tabs and ids have the same order.
    screen->tabBar()->setCurrentIndex(int(screen->tabIds().indexOf(shown)));
    // The content and its selected script may arrive later than the tab change, and the next line
    // dereferences both.
    QTRY_VERIFY(screen->currentContent() && screen->currentContent()->selectedScript());
    QVERIFY(bed.state().runController().start(shown, *screen->currentContent()->selectedScript()).run);
    // The picture waits for the end of the run, so one tab shows a completed execution and the two
    // others have not been started.
    QTRY_COMPARE(bed.state().getExecution(shown)->status(), ExecutionStatus::completed);
    shoot(window, QStringLiteral("profiles-window-1440x900"), QSize(1440, 900));
    shoot(window, QStringLiteral("profiles-window-1024x700"), QSize(1024, 700));

    // The dialog gets the profile's configuration together with its name, so the values shown and
    // the profile named in the picker belong together.
    ExecutionConfigDialog config(refused, &profiles, QStringLiteral("tarjeta-rechazada"));
    shoot(config, QStringLiteral("profiles-configuration"), config.size());
    const QList<AvailableScript> scripts{{QStringLiteral("boletoAbierto"), QStringLiteral("boletoAbierto.ts"), QStringLiteral("Boleto Abierto")},
                                         {QStringLiteral("boletoSencillo"), QStringLiteral("boletoSencillo.ts"), QStringLiteral("Boleto Sencillo")}};
    // The same listing goes to both pickers, with the three readable profiles and what was noted
    // about the damaged file.
    ScriptPickerDialog picker(scripts, listing);
    picker.chooseProfile(QStringLiteral("tarjeta-aceptada"));
    shoot(picker, QStringLiteral("profiles-script-selection"), picker.sizeHint());
    ProfileRunDialog run(scripts, listing);
    run.chooseScript(QStringLiteral("boletoSencillo"));
    // Two of the three profiles are checked, so the picture shows both states side by side.
    run.checkProfile(QStringLiteral("tarjeta-aceptada"));
    run.checkProfile(QStringLiteral("tarjeta-rechazada"));
    shoot(run, QStringLiteral("profiles-run-dialog"), run.sizeHint());
}

// Widgets need a full QApplication, which this macro creates before initTestCase() applies the
// theme to it.
QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
