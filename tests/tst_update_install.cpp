// labels: e2e
#include "https_test_server.h"
#include "platform/errors.h"
#include "services/update_service.h"
#include "test_support.h"
#include "zip_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>

using TestSupport::readFile;
using TestSupport::writeFile;

// The update ends the process that runs it, so the installed application is this same program
// started again with the argument below: it downloads and installs like the real one and ends
// through the real quit action; the updater it starts then outlives it.
namespace {

constexpr const char *installedApplicationArgument = "--act-as-installed-application";

QCoro::Task<void> installAndReport(const UpdateService &service, UpdateInfo info)
{
    try {
        co_await service.downloadAndInstall(std::move(info), {}, [](const QString &line) {
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        });
    } catch (const std::exception &error) {
        std::printf("%s\n", error.what());
        std::fflush(stdout);
        QCoreApplication::exit(3);
    }
}

// Arguments: application folder, download address, size, digest, trusted certificate file.
int runInstalledApplication(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    UpdateService::Settings settings;
    settings.applicationDir = arguments.value(2);
    settings.executableName = QStringLiteral("bot");
    settings.extraCaCertificates = QSslCertificate::fromPath(arguments.value(6));
    const UpdateService service(settings);

    UpdateInfo info;
    info.version = QStringLiteral("2.1.0");
    info.downloadUrl = arguments.value(3);
    info.downloadSize = arguments.value(4).toLongLong();
    info.downloadDigest = arguments.value(5);
    std::optional<QCoro::Task<void>> installation;
    QTimer::singleShot(0, &application, [&] { installation.emplace(installAndReport(service, info)); });
    return application.exec();
}

QByteArray programWritingMarker(const QString &markerPath, const QByteArray &text)
{
    return "#!/bin/sh\nprintf '" + text + "' > '" + markerPath.toUtf8() + "'\n";
}

} // namespace

class TestUpdateInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void updatesTheInstalledApplicationAfterItEnds()
    {
        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("Aplicación instalada"));
        const QString marker = app + QStringLiteral("/started.marker");
        writeFile(app + QStringLiteral("/bot"), programWritingMarker(marker, "viejo"));
        QFile::setPermissions(app + QStringLiteral("/bot"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(app + QStringLiteral("/readme.txt"), "versión 2.0.0");
        writeFile(app + QStringLiteral("/workspace/config.json"), "{\"mine\":true}");
        writeFile(app + QStringLiteral("/temp_update/extracted/stale.txt"), "from an earlier attempt");

        const QByteArray package = ZipFixture::bytes(
            {{QStringLiteral("bot"), programWritingMarker(marker, "nuevo"), true, true},
             {QStringLiteral("readme.txt"), "versión 2.1.0"},
             {QStringLiteral("lib/"), {}},
             {QStringLiteral("lib/extra.bin"), QByteArray(300000, 'x'), false}});
        HttpsTestServer server;
        const QString packagePath = QStringLiteral("/Talvik/tovamira/releases/download/v2.1.0/app.zip");
        HttpsTestServer::Response response;
        response.body = package;
        server.setRoute(packagePath, response);

        QProcess installed;
        installed.setProcessChannelMode(QProcess::MergedChannels);
        installed.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(installedApplicationArgument), app, server.urlFor(packagePath),
                         QString::number(package.size()),
                         QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()),
                         HttpsTestServer::certificatePath()});
        QTRY_COMPARE_WITH_TIMEOUT(installed.state(), QProcess::NotRunning, 60000);
        const QByteArray output = installed.readAll();
        QVERIFY2(installed.exitStatus() == QProcess::NormalExit && installed.exitCode() == 0, output.constData());
        // The updater shares the application's output; its banner may follow.
        QVERIFY2(output.startsWith("Descargando actualización...\n"
                                   "Descarga completada. Extrayendo archivos...\n"
                                   "Instalando actualización...\n"),
                 output.constData());
        QVERIFY(QFileInfo::exists(app + QStringLiteral("/update_installer.sh")));

        // The updater pauses, copies, cleans up, starts the new program and deletes itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(app + QStringLiteral("/update_installer.sh")), 60000);
        QCOMPARE(readFile(marker), QByteArray("nuevo"));
        QCOMPARE(readFile(app + QStringLiteral("/readme.txt")), QByteArray("versión 2.1.0"));
        QCOMPARE(readFile(app + QStringLiteral("/lib/extra.bin")), QByteArray(300000, 'x'));
        QCOMPARE(readFile(app + QStringLiteral("/workspace/config.json")), QByteArray("{\"mine\":true}"));
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/temp_update")));
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/stale.txt")));
        QCOMPARE(QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"bot", "lib", "readme.txt", "started.marker", "workspace"}));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], installedApplicationArgument) == 0)
        return runInstalledApplication(argc, argv);
    QCoreApplication application(argc, argv);
    TestUpdateInstall test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_install.moc"
