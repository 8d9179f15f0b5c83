// labels: gui
#include "build_settings.h"
#include "https_test_server.h"
#include "models/update_info_model.h"
#include "services/update_service.h"
#include "test_support.h"
#include "widgets/update_dialog.h"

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
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
