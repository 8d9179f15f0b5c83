// labels: gui
#include "build_settings.h"
#include "https_test_server.h"
#include "models/update_info_model.h"
#include "services/update_service.h"
#include "test_support.h"
#include "widgets/update_dialog.h"

#include "ui/notifications.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

namespace {
UpdateInfo release(bool mandatory, const QString &changelog, const QString &url = QStringLiteral("https://127.0.0.1:9/x.zip"))
{
    UpdateInfo info;
    info.version = QStringLiteral("2.1.0");
    info.downloadUrl = url;
    info.changelog = changelog;
    info.releaseDate = QDateTime(QDate(2026, 11, 30), QTime(10, 0), QTimeZone::utc());
    info.downloadSize = 5 * 1024 * 1024;
    info.downloadDigest = QString(64, u'a');
    info.isMandatory = mandatory;
    return info;
}

bool shown(const UpdateDialog &dialog, const char *name)
{
    auto *widget = dialog.findChild<QWidget *>(QLatin1String(name));
    return widget && widget->isVisibleTo(const_cast<UpdateDialog *>(&dialog));
}
} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        mandatory.show();
        QTest::keyClick(&mandatory, Qt::Key_Escape);
        QVERIFY(mandatory.isVisible()); // Escape does not put a mandatory release off
    }

    void percentages()
    {
        QCOMPARE(UpdateDialog::percentText(0), QStringLiteral("0%"));
        QCOMPARE(UpdateDialog::percentText(0.5), QStringLiteral("50%"));
        QCOMPARE(UpdateDialog::percentText(0.996), QStringLiteral("100%"));
    }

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
        QVERIFY(dialog.isDownloading());
        QVERIFY(shown(dialog, "downloadingButton") && !shown(dialog, "updateNowButton"));
        QTRY_VERIFY(!dialog.isDownloading());
        QVERIFY(dialog.error().has_value());
        QVERIFY2(dialog.error()->contains(QLatin1String("404")), qPrintable(*dialog.error()));
        QVERIFY(shown(dialog, "updateError") && shown(dialog, "updateNowButton") && shown(dialog, "laterButton"));

        dialog.findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click(); // a second try
        QVERIFY(!dialog.error().has_value());
        QVERIFY(!shown(dialog, "updateError"));
        QTRY_VERIFY(!dialog.isDownloading());
    }

    // Closing the dialog, in any way, during a download stops it: the partial package goes, the
    // application is not ended, and the window beneath says so.
    void closingDuringTheDownloadCancelsIt()
    {
        const QByteArray package(256 * 1024, 'p');
        HttpsTestServer server;
        HttpsTestServer::Response stalled;
        stalled.body = package;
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
        auto *dialog = new UpdateDialog(info, &window, std::make_unique<UpdateService>(settings));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->findChild<QPushButton *>(QStringLiteral("updateNowButton"))->click();
        const QString partial = app.path() + QStringLiteral("/temp_update/update.zip");
        QTRY_VERIFY(QFileInfo(partial).size() > 0);

        QVERIFY(dialog->close());
        QTRY_VERIFY(!QFileInfo::exists(app.path() + QStringLiteral("/temp_update")));
        QCOMPARE(Notifications::currentText(&window), UpdateDialog::cancelledText());
        QVERIFY(!quitCalled);
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
