// labels: gui
#include "build_settings.h"
#include "https_test_server.h"
#include "models/update_info_model.h"
#include "platform/release_signature.h"
#include "platform/release_signing_key.h"
#include "platform/updater_script.h"
#include "services/update_service.h"
#include "test_support.h"
#include "widgets/about_dialog.h"
#include "widgets/update_dialog.h"
#include "zip_fixture.h"

#include "ui/notifications.h"
#include "ui/theme.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Drives the update dialog from outside: the tests build release data by hand, press buttons found
// by object name, then read the visible widgets, the error text and the files in a temporary
// application folder. Downloads come from a local HTTPS server whose certificate is added to the
// service settings, and a replaced quit callback keeps the test process alive and can record a
// call. A click only starts the work, so later states are awaited with the QTRY macros, which run
// the event loop. Routes, size, digest and signature address are filled in before the dialog is
// built from them.
UpdateInfo release(bool mandatory, const QString &changelog, const QString &url = QStringLiteral("https://127.0.0.1:9/x.zip"))
{
    UpdateInfo info;
    info.version = QStringLiteral("2.1.0");
    info.downloadUrl = url;
    info.changelog = changelog;
    info.releaseDate = QDateTime(QDate(2026, 11, 30), QTime(10, 0), QTimeZone::utc());
    // 5 * 1024 * 1024 is 5242880 bytes. Tests whose server sends a package body overwrite this
    // with the length of that body.
    info.downloadSize = 5 * 1024 * 1024;
    // 64 characters is the length of a SHA-256 digest in hex, so the value has the right form but
    // fits no served package. Tests that take a package through the digest check set the real one.
    info.downloadDigest = QString(64, u'a');
    info.isMandatory = mandatory;
    return info;
}

// Tells whether a widget would be on screen once the dialog is, so it also works on a dialog that
// was never shown. A name that matches no widget gives false as well: a negated check accepts a
// widget that is hidden and one that was never created.
bool shown(const UpdateDialog &dialog, const char *name)
{
    auto *widget = dialog.findChild<QWidget *>(QLatin1String(name));
    return widget && widget->isVisibleTo(const_cast<UpdateDialog *>(&dialog));
}
} // namespace

// The tests share only the application-wide theme. Servers, folders, settings and dialogs are
// local to each test, so one test's leftovers cannot reach another.
class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); } // as the application looks, for the screenshots

    // Compares the two kinds of release on otherwise equal data: the optional one offers the
    // button to put it off and no mandatory label, the mandatory one the reverse. The update and
    // release page buttons must be there in both.
    void mandatoryAndOptionalReleases()
    {
        UpdateDialog optional(release(false, QStringLiteral("Uno\nDos")));
        QVERIFY(!shown(optional, "mandatoryLabel"));
        QVERIFY(shown(optional, "laterButton") && shown(optional, "updateNowButton") && shown(optional, "releasePageButton"));
        QCOMPARE(optional.findChild<QLabel *>(QStringLiteral("newVersion"))->text(), QStringLiteral("Versión 2.1.0"));
        QCOMPARE(optional.findChild<QLabel *>(QStringLiteral("currentVersion"))->text(), QStringLiteral("Versión actual: ") + QString::fromLatin1(BuildSettings::version));
        QVERIFY(!shown(optional, "updateProgress") && !shown(optional, "updateError"));

        UpdateDialog mandatory(release(true, QStringLiteral("Sin notas de la versión")));
        QVERIFY(shown(mandatory, "mandatoryLabel"));
        QVERIFY(!shown(mandatory, "laterButton"));
        QVERIFY(shown(mandatory, "updateNowButton") && shown(mandatory, "releasePageButton"));
        QCOMPARE(mandatory.findChild<QLabel *>(QStringLiteral("changelog"))->accessibleName(), QStringLiteral("Sin notas de la versión"));
        // Escape and isVisible() need a dialog that is really on screen, unlike the checks through
        // shown() above. A QDialog closes on Escape by default, so the dialog has to prevent that
        // itself for a mandatory release.
        mandatory.show();
        QTest::keyClick(&mandatory, Qt::Key_Escape);
        QVERIFY(mandatory.isVisible()); // Escape does not put a mandatory release off
    }

    // Takes a share from 0 to 1 and expects whole percents, rounded: 0.996 is 99.6 percent and
    // gives 100%, where cutting off the decimals would give 99%.
    void percentages()
    {
        QCOMPARE(UpdateDialog::percentText(0), QStringLiteral("0%"));
        QCOMPARE(UpdateDialog::percentText(0.5), QStringLiteral("50%"));
        QCOMPARE(UpdateDialog::percentText(0.996), QStringLiteral("100%"));
    }

    // Follows one dialog through two failing attempts, to show that an error brings the buttons
    // back and that a new attempt starts without the old error.
    void failedUpdateShowsTheErrorAndTheButtonsAgain()
    {
        HttpsTestServer server;
        server.setRoute(QStringLiteral("/pkg.zip"), HttpsTestServer::Response::withStatus(404));
        QTemporaryDir app;
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        settings.quitApplication = [] {};
        UpdateDialog dialog(release(false, QStringLiteral("x"), server.urlFor(QStringLiteral("/pkg.zip"))), nullptr,
                            std::make_unique<UpdateService>(settings));
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        // The click itself must switch the dialog to its downloading state. These checks are plain
        // ones, made before the event loop runs again, because after that the 404 may already have
        // ended the attempt.
        QVERIFY(dialog.isDownloading());
        QVERIFY(shown(dialog, "downloadingButton") && !shown(dialog, "updateNowButton"));
        QTRY_VERIFY(!dialog.isDownloading());
        QVERIFY(dialog.error().has_value());
        QVERIFY2(dialog.error()->contains(QLatin1String("404")), qPrintable(*dialog.error()));
        QVERIFY(shown(dialog, "updateError") && shown(dialog, "updateNowButton") && shown(dialog, "laterButton"));

        // The old error has to be gone as soon as the click returns, before the second answer
        // arrives. The wait at the end lets this attempt finish too, while the server and the
        // folder still exist.
        dialog.findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click(); // a second try
        QVERIFY(!dialog.error().has_value());
        QVERIFY(!shown(dialog, "updateError"));
        QTRY_VERIFY(!dialog.isDownloading());
    }

    // A package whose signature is not the team's is refused with one plain sentence in the
    // error box, and what was downloaded goes.
    void unsignedUpdateIsRefusedInsideTheDialog()
    {
        const QByteArray package = ZipFixture::bytes({{QStringLiteral("readme.txt"), "nuevo"}});
        HttpsTestServer server;
        server.setRoute(QStringLiteral("/pkg.zip"), HttpsTestServer::Response::withStatus(200, package));
        // The signature is well formed and made over the very bytes that are served, but with a
        // key generated on the spot. Only the comparison with the accepted key can turn it down.
        server.setRoute(QStringLiteral("/pkg.zip.sig"),
                        HttpsTestServer::Response::withStatus(
                            200, ReleaseSignature::signatureText(ReleaseSigningKey::generate().sign(package))));
        QTemporaryDir app;
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        settings.currentVersion = QStringLiteral("2.0.0");
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        // A second generate() call gives a different key pair from the one that signed the
        // package, so the signature cannot match the public key the service is told to accept.
        settings.updatePublicKeys = ReleaseSigningKey::generate().publicKeyText();
        bool quitCalled = false;
        settings.quitApplication = [&quitCalled] { quitCalled = true; };
        UpdateInfo info = release(true, QStringLiteral("Corrige la compra de boletos redondos."), server.urlFor(QStringLiteral("/pkg.zip")));
        // Size and digest are the true ones of the package, so the update gets past those checks
        // and the refusal comes from the signature alone.
        info.downloadSize = package.size();
        info.downloadDigest = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        info.signatureUrl = server.urlFor(QStringLiteral("/pkg.zip.sig"));
        UpdateDialog dialog(info, nullptr, std::make_unique<UpdateService>(settings));
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        QTRY_VERIFY(!dialog.isDownloading());

        // The whole text is compared, with both of its "Exception: " prefixes: the message about
        // the signature stands inside the message about the failed installation. The label in the
        // error box must show exactly the same text as error().
        QCOMPARE(*dialog.error(), QStringLiteral("Exception: Error al instalar actualización: Exception: "
                                                 "La actualización no está firmada por Sendaluz: no se instalará"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("updateErrorText"))->text(), *dialog.error());
        QVERIFY(shown(dialog, "updateError") && shown(dialog, "updateNowButton"));
        QVERIFY(!QFileInfo::exists(app.path() + QStringLiteral("/temp_update")));
        QVERIFY(!quitCalled);
        // The picture is saved only when the variable names a folder; an ordinary run writes
        // nothing outside its temporary folder.
        if (!qEnvironmentVariableIsEmpty("SENDALUZ_SCREENSHOT_DIR"))
            dialog.grab().save(qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR") + QStringLiteral("/update-unsigned.png"));
    }

    // After the updater put this version back, the window says once which version did not start.
    void tellsOnceWhichVersionDidNotStart()
    {
        QTemporaryDir app;
        QWidget window;
        window.resize(800, 600);
        window.show();
        UpdateDialog::notifyFailedStart(&window, app.path());
        QCOMPARE(Notifications::currentText(&window), QString()); // no note: nothing to tell
        // The note file holds just the version and a line end. The expected sentence has "2.1.0"
        // with no break after it, so the line end must be trimmed on reading.
        TestSupport::writeFile(app.filePath(UpdaterScript::failedStartNoteName), "2.1.0\n");
        UpdateDialog::notifyFailedStart(&window, app.path());
        QCOMPARE(Notifications::currentText(&window),
                 QStringLiteral("La versión 2.1.0 no pudo iniciarse; se restauró la versión %1.").arg(QLatin1String(BuildSettings::version)));
        // Deleting the note is what makes the message appear once: the next start finds no file,
        // the case tried by the first call above.
        QVERIFY(!QFileInfo::exists(app.filePath(UpdaterScript::failedStartNoteName)));
        if (!qEnvironmentVariableIsEmpty("SENDALUZ_SCREENSHOT_DIR"))
            window.grab().save(qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR") + QStringLiteral("/failed-start-note.png"));
    }

    // A build without a key says so; one with a key says nothing about it.
    void aboutDialogSaysWhenUpdatesAreNotChecked()
    {
        AboutDialog about;
        auto *note = about.findChild<QLabel *>(QStringLiteral("unsignedUpdatesNote"));
        // Holds in both kinds of build: the note must exist exactly when signatures are not
        // checked, so a build with a key expects a null pointer here.
        QCOMPARE(note != nullptr, !UpdateService::buildChecksSignatures());
        // The embedded key text is trimmed before its length is looked at, so a key made only of
        // white space counts as no key.
        QCOMPARE(UpdateService::buildChecksSignatures(), QByteArrayView(BuildSettings::updatePublicKeys).trimmed().size() > 0);
    }

    // Closing the dialog, in any way, during a download stops it: the partial package goes, the
    // application is not ended, and the window beneath says so.
    void closingDuringTheDownloadCancelsIt()
    {
        const QByteArray package(256 * 1024, 'p');
        HttpsTestServer server;
        HttpsTestServer::Response stalled;
        stalled.body = package;
        // The server sends 65536 of the 262144 bytes and then goes quiet, which leaves a partial
        // file on disk and a download that is still open.
        stalled.cutAfter = 64 * 1024;
        stalled.stallAfterCut = true; // the rest never comes: only a cancel ends this download
        server.setRoute(QStringLiteral("/pkg.zip"), stalled);
        QTemporaryDir app;
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        bool quitCalled = false;
        settings.quitApplication = [&quitCalled] { quitCalled = true; };
        UpdateInfo info = release(false, QStringLiteral("x"), server.urlFor(QStringLiteral("/pkg.zip")));
        info.downloadSize = package.size();

        QWidget window;
        window.resize(800, 600);
        window.show();
        // Made with new because WA_DeleteOnClose makes the dialog delete itself once closed; an
        // owner on the stack or a smart pointer would delete it a second time. The pointer must
        // not be used after close().
        auto *dialog = new UpdateDialog(info, &window, std::make_unique<UpdateService>(settings));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        const QString partial = app.path() + QStringLiteral("/temp_update/update.zip");
        // Waits for bytes on disk, so that the close comes in the middle of the transfer and there
        // is a partial package to remove.
        QTRY_VERIFY(QFileInfo(partial).size() > 0);

        QVERIFY(dialog->close());
        // The folder may go a little after close() returns, hence the wait. The message is then
        // read from the parent window, since the dialog itself is gone.
        QTRY_VERIFY(!QFileInfo::exists(app.path() + QStringLiteral("/temp_update")));
        QCOMPARE(Notifications::currentText(&window), UpdateDialog::cancelledText());
        QVERIFY(!quitCalled);
    }

    // A dialog destroyed while its download waits on a slow server (its window went) stops the
    // download: when the server answers, nothing is installed and nothing of the dialog is used.
    void destroyedDuringTheDownloadStopsIt()
    {
        HttpsTestServer server;
        HttpsTestServer::Response slow = HttpsTestServer::Response::withStatus(200, QByteArray(4096, 'p'));
        // A held response stays on the server until releaseHeld(), which lets the test choose the
        // moment of the answer instead of relying on timing.
        slow.held = true;
        server.setRoute(QStringLiteral("/pkg.zip"), slow);
        QTemporaryDir app;
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        bool quitCalled = false;
        settings.quitApplication = [&quitCalled] { quitCalled = true; };
        UpdateInfo info = release(false, QStringLiteral("x"), server.urlFor(QStringLiteral("/pkg.zip")));
        info.downloadSize = 4096;
        // Owned by a smart pointer so the test can destroy it directly, without close(). The path
        // tried here is the destructor, not the close handling of the test above.
        auto dialog = std::make_unique<UpdateDialog>(info, nullptr, std::make_unique<UpdateService>(settings));
        dialog->show();
        dialog->findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        // One held request proves that the download has reached the server, so the dialog is
        // destroyed while it is really waiting.
        QTRY_COMPARE(server.heldCount(), 1);

        // The order matters: the dialog goes first and the answer is released after it, so the
        // answer arrives when there is no dialog left to receive it.
        dialog.reset();
        server.releaseHeld();
        QTRY_VERIFY(!QFileInfo::exists(app.path() + QStringLiteral("/temp_update")));
        QVERIFY(!quitCalled);
    }

    // Once the updater has started, closing the dialog no longer stops anything: the window says
    // that the update goes on, and it does (the new program starts and the updater cleans up).
    void closingAfterTheUpdaterStartedSaysTheUpdateGoesOn()
    {
        QTemporaryDir app;
        const QString marker = app.filePath(QStringLiteral("nuevo-iniciado"));
        // This file has the name given as executableName below, so it is the program that the
        // update replaces.
        TestSupport::writeFile(app.filePath(QStringLiteral("bot")), "old program");
        const QByteArray program = "#!/bin/sh\nprintf nuevo > '" + marker.toUtf8() + "'\n"
                                   "[ \"$1\" = " + UpdaterScript::startedFlag.toUtf8() + " ] && : > \"${0%/*}/temp_update/"
                                   + UpdaterScript::startedMarkName.toUtf8() + "\"\n";
        const QByteArray package = ZipFixture::bytes({{QStringLiteral("bot"), program, true, true}});
        // The same key signs the package and is given as the accepted one, so this update passes
        // the signature check that the refused one above fails.
        const ReleaseSigningKey key = ReleaseSigningKey::generate();
        HttpsTestServer server;
        server.setRoute(QStringLiteral("/pkg.zip"), HttpsTestServer::Response::withStatus(200, package));
        server.setRoute(QStringLiteral("/pkg.zip.sig"),
                        HttpsTestServer::Response::withStatus(200, ReleaseSignature::signatureText(key.sign(package))));
        UpdateService::Settings settings;
        settings.applicationDir = app.path();
        settings.updatePublicKeys = key.publicKeyText();
        settings.executableName = QStringLiteral("bot");
        settings.currentVersion = QStringLiteral("2.0.0");
        settings.extraCaCertificates = {HttpsTestServer::certificate()};
        settings.updaterTimes = {0s, 0s, 0s, 0s, 60s};
        settings.quitDelay = std::chrono::minutes(10); // the window stays while the updater works
        settings.quitApplication = [] {};
        UpdateInfo info = release(false, QStringLiteral("x"), server.urlFor(QStringLiteral("/pkg.zip")));
        info.downloadSize = package.size();
        info.downloadDigest = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        info.signatureUrl = server.urlFor(QStringLiteral("/pkg.zip.sig"));

        QWidget window;
        window.resize(800, 600);
        window.show();
        auto *dialog = new UpdateDialog(info, &window, std::make_unique<UpdateService>(settings));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        // The updater script in the application folder shows that the download and its checks are
        // over. Closing before that point would be a cancel, with the other message. The script's
        // name depends on the platform the test runs on.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.filePath(UpdaterScript::fileName(currentPlatformFlavor()))),
                                 TestSupport::eventTimeoutMs);

        QVERIFY(dialog->close());
        QCOMPARE(Notifications::currentText(&window), UpdateDialog::continuingText());
        // Only the new program writes the marker, so its presence proves that the package was
        // unpacked over the old file and started after the dialog had closed.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), TestSupport::eventTimeoutMs);
        // The updater's last step removes its folder: it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(app.filePath(QStringLiteral("temp_update"))),
                                 TestSupport::eventTimeoutMs);
    }
};

// Widgets need a full QApplication, which this macro creates when the test is built with Qt
// Widgets; the guiless variant would not do here.
QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
