// labels: e2e
#include "build_settings.h"
#include "cli/command_line_app.h"
#include "https_test_server.h"
#include "platform/errors.h"
#include "platform/release_signature.h"
#include "platform/release_signing_key.h"
#include "platform/updater_script.h"
#include "services/update_service.h"
#include "test_support.h"
#include "zip_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>

using TestSupport::readFile;
using TestSupport::writeFile;

// The update ends the process that runs it, so the installed application is this same program
// started again with the argument below: it asks the release server for the latest release,
// downloads and installs it like the real one and ends through the real quit action; the updater
// it starts then outlives it.
namespace {

constexpr const char *installedApplicationArgument = "--act-as-installed-application";
const QString latestReleasePath = QStringLiteral("/repos/Talvik/tovamira/releases/latest");
const QString statusLines = QStringLiteral("Descargando actualización...\n"
                                           "Descarga completada. Extrayendo archivos...\n"
                                           "Instalando actualización...\n");

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<void> checkInstallAndReport(const UpdateService &service)
{
    try {
        const std::optional<UpdateInfo> update = co_await service.checkForUpdates();
        if (!update) {
            report(QStringLiteral("no newer release found"));
            QCoreApplication::exit(4);
            co_return;
        }
        co_await service.downloadAndInstall(*update, {}, report);
    } catch (const std::exception &error) {
        report(QString::fromUtf8(error.what()));
        QCoreApplication::exit(3);
    }
}

// Arguments: application folder, executable name, release API address, trusted certificate file,
// the update keys it carries, the seconds the new version has to start.
int runInstalledApplication(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    UpdateService::Settings settings;
    settings.applicationDir = arguments.value(2);
    settings.executableName = arguments.value(3);
    settings.githubApiUrl = arguments.value(4);
    settings.extraCaCertificates = QSslCertificate::fromPath(arguments.value(5));
    settings.updatePublicKeys = arguments.value(6);
    settings.updaterTimes.startTimeLimit = std::chrono::seconds(arguments.value(7).toInt());
    const UpdateService service(settings);
    std::optional<QCoro::Task<void>> installation;
    QTimer::singleShot(0, &application, [&] { installation.emplace(checkInstallAndReport(service)); });
    return application.exec();
}

QByteArray releaseDocument(const QString &tag, const QString &assetName, const QString &assetUrl, qint64 size,
                           const QString &sha256, const QString &signatureUrl, qint64 signatureSize)
{
    return QStringLiteral("{\"tag_name\":\"%1\",\"body\":\"Mejoras\",\"published_at\":\"2024-03-05T10:00:00Z\","
                          "\"assets\":[{\"name\":\"%2\",\"browser_download_url\":\"%3\",\"size\":%4,"
                          "\"digest\":\"sha256:%5\"},"
                          "{\"name\":\"%2.sig\",\"browser_download_url\":\"%6\",\"size\":%7,\"digest\":null}]}")
        .arg(tag, assetName, assetUrl, QString::number(size), sha256, signatureUrl, QString::number(signatureSize))
        .toUtf8();
}

// Publishes `package` and the signature file beside it on the server as the latest release `tag`,
// as GitHub does.
void publishRelease(HttpsTestServer &server, const QString &tag, const QString &packagePath, const QString &sha256)
{
    const QString assetName = QFileInfo(packagePath).fileName();
    const QString assetPath = QStringLiteral("/Talvik/tovamira/releases/download/") + tag + u'/' + assetName;
    const QString signaturePath = packagePath + QStringLiteral(".sig");
    server.setRoute(assetPath, HttpsTestServer::Response::file(packagePath));
    server.setRoute(assetPath + QStringLiteral(".sig"), HttpsTestServer::Response::file(signaturePath));
    server.setRoute(latestReleasePath,
                    HttpsTestServer::Response::json(releaseDocument(tag, assetName, server.urlFor(assetPath),
                                                                    QFileInfo(packagePath).size(), sha256,
                                                                    server.urlFor(assetPath + QStringLiteral(".sig")),
                                                                    QFileInfo(signaturePath).size())));
}

// Signs the package the way `release sign` does: its signature file beside it.
void sign(const QString &packagePath, const ReleaseSigningKey &key)
{
    writeFile(packagePath + QStringLiteral(".sig"), ReleaseSignature::signatureText(key.signFile(packagePath)));
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Started by the updater with its flag, the program also writes the mark that it is up.
QByteArray programWritingMarker(const QString &markerPath, const QByteArray &text)
{
    return "#!/bin/sh\nprintf '" + text + "' > '" + markerPath.toUtf8() + "'\n"
           "[ \"$1\" = " + UpdaterScript::startedFlag.toUtf8() + " ] && : > \"${0%/*}/temp_update/"
           + UpdaterScript::startedMarkName.toUtf8() + "\"\n";
}

// What `program --version` prints, without the line end.
QByteArray versionOf(const QString &program)
{
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "(did not run: " + process.readAllStandardError() + ')';
    return process.readAllStandardOutput().trimmed();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestUpdateInstall : public QObject {
    Q_OBJECT

private:
    // Runs the installed application in `app`, with `updateKeys` built in, against `server` until
    // it ends, and checks that it installed: its status lines in order, and the updater it leaves
    // behind, running.
    void installFrom(const HttpsTestServer &server, const QString &app, const QString &executableName,
                     const QString &updateKeys, std::chrono::seconds startTimeLimit = std::chrono::seconds(60))
    {
        QProcess installed;
        installed.setProcessChannelMode(QProcess::MergedChannels);
        // The new program that the updater starts is the desktop application; it ends by itself
        // once its window has shown, so no test leaves it running.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SENDALUZ_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        // The updater that it leaves running must outlive it: what this program starts is ended by
        // this program's own guard, not by one of its own.
        environment.insert(QStringLiteral("SENDALUZ_TEST_NO_GUARD"), QStringLiteral("1"));
        installed.setProcessEnvironment(environment);
        installed.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(installedApplicationArgument), app, executableName, server.baseUrl(),
                         HttpsTestServer::certificatePath(), updateKeys, QString::number(startTimeLimit.count())});
        QTRY_COMPARE(installed.state(), QProcess::NotRunning);
        const QByteArray output = installed.readAll();
        QVERIFY2(installed.exitStatus() == QProcess::NormalExit && installed.exitCode() == 0, output.constData());
        // The updater shares the application's output; its banner may follow.
        QVERIFY2(output.startsWith(statusLines.toUtf8()), output.constData());
        QVERIFY(QFileInfo::exists(app + QStringLiteral("/update_installer.sh")));
    }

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

        const QString packagePath = root.filePath(QStringLiteral("app.zip"));
        ZipFixture::write(packagePath,
                          {{QStringLiteral("bot"), programWritingMarker(marker, "nuevo"), true, true},
                           {QStringLiteral("readme.txt"), "versión 2.1.0"},
                           {QStringLiteral("lib/"), {}},
                           {QStringLiteral("lib/extra.bin"), QByteArray(300000, 'x'), false}});
        const ReleaseSigningKey key = ReleaseSigningKey::generate();
        sign(packagePath, key);
        HttpsTestServer server;
        publishRelease(server, QStringLiteral("v2.1.0"), packagePath, sha256Of(readFile(packagePath)));

        installFrom(server, app, QStringLiteral("bot"), key.publicKeyText());
        if (QTest::currentTestFailed())
            return;

        // The updater pauses, keeps the installed version, copies, starts the new program, sees its
        // mark, cleans up and deletes itself.
        QTRY_VERIFY(QFileInfo::exists(marker));
        QTRY_VERIFY(!QFileInfo::exists(app + QStringLiteral("/update_installer.sh")));
        QCOMPARE(readFile(marker), QByteArray("nuevo"));
        QCOMPARE(readFile(app + QStringLiteral("/readme.txt")), QByteArray("versión 2.1.0"));
        QCOMPARE(readFile(app + QStringLiteral("/lib/extra.bin")), QByteArray(300000, 'x'));
        QCOMPARE(readFile(app + QStringLiteral("/workspace/config.json")), QByteArray("{\"mine\":true}"));
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/temp_update")));
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/stale.txt")));
        QCOMPARE(entriesOf(app), (QStringList{"bot", "lib", "readme.txt", "started.marker", "version-anterior", "workspace"}));
        QCOMPARE(entriesOf(app + QStringLiteral("/version-anterior")), (QStringList{"bot", "readme.txt"}));
        QCOMPARE(readFile(app + QStringLiteral("/version-anterior/readme.txt")), QByteArray("versión 2.0.0"));
    }

    // The package that the packaging script built, of a raised version, installed over a copy of
    // this build's program.
    void installsTheReleasePackageOverAnOlderCopy()
    {
        const QString packageVersion = QStringLiteral(SENDALUZ_PACKAGE_VERSION);
        const QStringList packages = QDir(QStringLiteral(SENDALUZ_PACKAGE_DIR))
                                         .entryList({QStringLiteral("sendaluz-bot-%1-*.zip").arg(packageVersion)});
        QCOMPARE(packages.size(), 1);
        const QString packagePath = QStringLiteral(SENDALUZ_PACKAGE_DIR "/") + packages.first();
        // The digest file reads "<digest>  <file name>", as sha256sum writes it.
        const QStringList digestLine = QString::fromLatin1(readFile(packagePath + QStringLiteral(".sha256")))
                                           .split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(digestLine.size(), 2);
        QCOMPARE(digestLine.at(1).trimmed(), packages.first());
        QCOMPARE(digestLine.at(0), sha256Of(readFile(packagePath)));
        // The signature beside it verifies with the key built into the package's program.
        const QByteArray signature = ReleaseSignature::parseSignature(readFile(packagePath + QStringLiteral(".sig")));
        const QList<QByteArray> packageKeys = ReleaseSignature::parsePublicKeys(QStringLiteral(SENDALUZ_PACKAGE_UPDATE_KEY));
        QVERIFY(ReleaseSignature::verifyFile(signature, packagePath, packageKeys));

        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("Aplicación instalada"));
        const QString program = app + QStringLiteral("/sendaluz-bot");
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QFile::copy(QStringLiteral(SENDALUZ_BOT_PATH), program));
        QCOMPARE(versionOf(program), QByteArray(BuildSettings::version));
        // The user's files that the package lacks. No config.json: the new program writes one when
        // it first starts, which shows that the updater started it.
        const QString evidence = app + QStringLiteral("/workspace/evidencias/compra_ida/captura_01.png");
        const QString runConfig = app + QStringLiteral("/workspace/temp_configs/config_a1b2c3d4.json");
        writeFile(evidence, "imagen");
        writeFile(runConfig, "{\"mine\":true}");
        writeFile(app + QStringLiteral("/temp_update/extracted/stale.txt"), "from an earlier attempt");

        HttpsTestServer server;
        publishRelease(server, u'v' + packageVersion, packagePath, digestLine.at(0));
        installFrom(server, app, QStringLiteral("sendaluz-bot"), QStringLiteral(SENDALUZ_PACKAGE_UPDATE_KEY));
        if (QTest::currentTestFailed())
            return;

        QTRY_VERIFY(!QFileInfo::exists(app + QStringLiteral("/update_installer.sh")));
        QTRY_VERIFY(QFileInfo::exists(app + QStringLiteral("/workspace/config.json")));
        QCOMPARE(versionOf(program), packageVersion.toUtf8());
        QCOMPARE(readFile(evidence), QByteArray("imagen"));
        QCOMPARE(readFile(runConfig), QByteArray("{\"mine\":true}"));
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/temp_update")));
        QCOMPARE(entriesOf(app), (QStringList{"sendaluz-bot", "version-anterior", "workspace"}));
        QCOMPARE(versionOf(app + QStringLiteral("/version-anterior/sendaluz-bot")), QByteArray(BuildSettings::version));
    }

    // Started by the updater as a command, the program marks that it is up once it has read its
    // command line and settings; the flag alone opens the desktop application.
    void theCommandLineWritesTheStartedMark()
    {
        QVERIFY(!CommandLineApp::wantsCommandLine({UpdaterScript::startedFlag}));
        QVERIFY(CommandLineApp::wantsCommandLine({UpdaterScript::startedFlag, QStringLiteral("config")}));
        QTemporaryDir app;
        QVERIFY(QDir().mkpath(app.filePath(QStringLiteral("temp_update"))));
        QProcess program;
        program.start(QStringLiteral(SENDALUZ_BOT_PATH),
                      {UpdaterScript::startedFlag, QStringLiteral("config"), QStringLiteral("--app-dir"), app.path()});
        QVERIFY(program.waitForFinished(TestSupport::eventTimeoutMs));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QVERIFY(QFileInfo::exists(app.filePath(QStringLiteral("temp_update/")) + UpdaterScript::startedMarkName));
    }

    // A release whose program ends at once, without its window: the updater puts this build's
    // program back and starts it, and the restored program reads the note that names the version
    // that failed (it shows it over its window) once its window is up.
    void aReleaseThatDoesNotStartIsUndone()
    {
        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("Aplicación instalada"));
        const QString program = app + QStringLiteral("/sendaluz-bot");
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QFile::copy(QStringLiteral(SENDALUZ_BOT_PATH), program));
        const QByteArray installedProgram = readFile(program);
        writeFile(app + QStringLiteral("/workspace/evidencias/compra_ida/captura_01.png"), "imagen");

        const QString packagePath = root.filePath(QStringLiteral("sendaluz-bot-2.9.0-linux-x86_64.zip"));
        ZipFixture::write(packagePath, {{QStringLiteral("sendaluz-bot"), "#!/bin/sh\nexit 1\n", true, true},
                                        {QStringLiteral("readme.txt"), "versión 2.9.0"}});
        const ReleaseSigningKey key = ReleaseSigningKey::generate();
        sign(packagePath, key);
        HttpsTestServer server;
        publishRelease(server, QStringLiteral("v2.9.0"), packagePath, sha256Of(readFile(packagePath)));
        // A short limit: the time limit is what undoes this release.
        installFrom(server, app, QStringLiteral("sendaluz-bot"), key.publicKeyText(), std::chrono::seconds(2));
        if (QTest::currentTestFailed())
            return;

        QTRY_VERIFY(!QFileInfo::exists(app + QStringLiteral("/update_installer.sh")));
        // The restored program has taken the note and written its configuration: it ran again.
        QTRY_VERIFY(!QFileInfo::exists(app + u'/' + UpdaterScript::failedStartNoteName)
                    && QFileInfo::exists(app + QStringLiteral("/workspace/config.json")));
        QCOMPARE(readFile(program), installedProgram);
        QCOMPARE(readFile(app + QStringLiteral("/workspace/evidencias/compra_ida/captura_01.png")), QByteArray("imagen"));
        QCOMPARE(entriesOf(app), (QStringList{"sendaluz-bot", "workspace"}));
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
