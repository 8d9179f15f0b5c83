// labels: wine
// The update loop of the Windows program, closed under Wine: an installed older version in
// C:\Program Files (x86)\Sendaluz Bot QA finds the Windows release package (built by
// scripts/package --windows with a raised version) on the local HTTPS release server, downloads
// it, checks its digest and signature, unpacks it, starts the real updater batch file through
// cmd.exe and ends; the batch file keeps the older version, copies the new one in and starts it,
// and the new version, on a virtual X display, shows its window and marks that it is up.
//
// The older version's update path is installed_application.exe of the Windows build (the update
// service of that build, without the dialog); its program files are the package's libraries with
// the Windows build's own sendaluz-bot.exe and .com, which report the project's version.
#include "build_settings.h"
#include "https_test_server.h"
#include "platform/updater_script.h"
#include "test_support.h"
#include "wine_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Wine is slow to start a program with Qt's libraries the first time in a prefix.
constexpr int wineTimeoutMs = 300'000;
const QString latestReleasePath = QStringLiteral("/repos/Talvik/tovamira/releases/latest");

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

// Publishes the package and the signature file beside it as the latest release, as GitHub does.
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

// Wine finds the DLLs of the Windows build's own programs through WINEPATH: the libraries' prefix
// and MinGW's runtimes. The programs of the application folder load theirs from that folder first.
QProcessEnvironment windowsProgramEnvironment(const WineSession &wine)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList folders{QStringLiteral(SENDALUZ_WINDOWS_DEPS_PREFIX "/bin"),
                              QStringLiteral(SENDALUZ_MINGW_GCC_RUNTIME_DIR),
                              QStringLiteral("/usr/x86_64-w64-mingw32/lib")};
    QStringList windowsFolders;
    for (const QString &folder : folders)
        windowsFolders.append(wine.windowsPath(folder));
    environment.insert(QStringLiteral("WINEPATH"), windowsFolders.join(u';'));
    return environment;
}

// What `sendaluz-bot.com --version` of an application folder prints under Wine.
QByteArray versionIn(const WineSession &wine, const QString &app)
{
    const WineSession::Run run = wine.run(app + QStringLiteral("/sendaluz-bot.com"), {QStringLiteral("--version")}, app);
    if (run.exitCode != 0)
        return "(exit code " + QByteArray::number(run.exitCode) + "): " + run.standardError;
    return run.standardOutput.trimmed();
}

// The loop's own prefix (the test's WINEPREFIX) says it is Windows 10, as Qt 6 expects.
void makeWindows10Prefix()
{
    if (QFileInfo::exists(qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/system.reg")))
        return;
    const QList<QStringList> steps{
        {QStringLiteral(SENDALUZ_WINE), QStringLiteral("wineboot"), QStringLiteral("--init")},
        {QStringLiteral(SENDALUZ_WINE), QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Wine"),
         QStringLiteral("/v"), QStringLiteral("Version"), QStringLiteral("/d"), QStringLiteral("win10"), QStringLiteral("/f")},
        {QStringLiteral(SENDALUZ_WINESERVER), QStringLiteral("-w")}};
    for (const QStringList &step : steps) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(step.first(), step.mid(1));
        QVERIFY2(process.waitForFinished(wineTimeoutMs) && process.exitCode() == 0, process.readAll().constData());
    }
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestWineUpdateLoop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theInstalledWindowsProgramUpdatesItselfFromTheReleaseServer()
    {
        const QString packageVersion = QStringLiteral(SENDALUZ_WINDOWS_PACKAGE_VERSION);
        const QString packageName = QStringLiteral("sendaluz-bot-%1-windows-x86_64.zip").arg(packageVersion);
        const QString packagePath = QStringLiteral(SENDALUZ_WINDOWS_PACKAGE_DIR "/") + packageName;
        QVERIFY2(QFileInfo::exists(packagePath), qPrintable(packagePath));
        QVERIFY(QFileInfo::exists(packagePath + QStringLiteral(".sig")));
        const QString digest = sha256Of(readFile(packagePath));
        QCOMPARE(readFile(packagePath + QStringLiteral(".sha256")).trimmed(), (digest + QStringLiteral("  ") + packageName).toUtf8());

        makeWindows10Prefix();
        if (QTest::currentTestFailed())
            return;
        WineSession wine;
        // The folder where Windows installs 32-bit and many other programs: parentheses and spaces.
        const QString app = qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/drive_c/Program Files (x86)/Sendaluz Bot QA");
        QVERIFY(QDir(app).removeRecursively());
        QVERIFY(QDir().mkpath(app));

        // The older version: the package's libraries and plugins with this build's programs.
        QProcess unpack;
        unpack.setWorkingDirectory(app);
        unpack.start(QStringLiteral(SENDALUZ_CMAKE_COMMAND), {QStringLiteral("-E"), QStringLiteral("tar"), QStringLiteral("xf"), packagePath});
        QVERIFY(unpack.waitForFinished(TestSupport::eventTimeoutMs) && unpack.exitCode() == 0);
        for (const QString &name : {QStringLiteral("sendaluz-bot.exe"), QStringLiteral("sendaluz-bot.com")}) {
            QVERIFY(QFile::remove(app + u'/' + name));
            QVERIFY(QFile::copy(QStringLiteral(SENDALUZ_WINDOWS_BUILD_DIR "/") + name, app + u'/' + name));
        }
        // The program that installs runs from the application folder, as the installed program
        // does: Qt finds its plugins (the TLS backends among them) beside the running program.
        const QString installer = app + QStringLiteral("/installed_application.exe");
        QVERIFY(QFile::copy(QStringLiteral(SENDALUZ_WINDOWS_BUILD_DIR "/tests/installed_application.exe"), installer));
        QCOMPARE(versionIn(wine, app), QByteArray(BuildSettings::version));
        const QString evidence = app + QStringLiteral("/workspace/evidencias/compra_ida/captura_01.png");
        writeFile(evidence, "imagen");

        HttpsTestServer server;
        publishRelease(server, u'v' + packageVersion, packagePath, digest);

        // The older version installs and ends; the new one, started by the batch file, ends by
        // itself once its window has shown.
        QProcessEnvironment environment = windowsProgramEnvironment(wine);
        environment.insert(QStringLiteral("SENDALUZ_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        QProcess installed;
        installed.setProcessChannelMode(QProcess::MergedChannels);
        installed.setProcessEnvironment(environment);
        installed.setWorkingDirectory(app);
        installed.start(QStringLiteral(SENDALUZ_WINE),
                        {installer, wine.windowsPath(app), server.baseUrl(), wine.windowsPath(HttpsTestServer::certificatePath()),
                         QStringLiteral("120")});
        // The server answers on this thread: wait while its events run.
        QTRY_COMPARE_WITH_TIMEOUT(installed.state(), QProcess::NotRunning, wineTimeoutMs);
        const QByteArray output = installed.readAll();
        QVERIFY2(installed.exitStatus() == QProcess::NormalExit && installed.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("Instalando actualización..."), output.constData());

        // The batch file has copied, started the new version, seen its mark and deleted itself.
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(app + QStringLiteral("/update_installer.bat"))
                                      && QFileInfo::exists(app + QStringLiteral("/workspace/config.json")),
                                  output.constData(), wineTimeoutMs);
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/temp_update")));
        QCOMPARE(versionIn(wine, app), packageVersion.toUtf8());
        QCOMPARE(versionIn(wine, app + QStringLiteral("/version-anterior")), QByteArray(BuildSettings::version));
        QVERIFY(QFileInfo::exists(app + QStringLiteral("/platforms/qwindows.dll")));
        QCOMPARE(readFile(evidence), QByteArray("imagen"));
    }
};

QTEST_GUILESS_MAIN(TestWineUpdateLoop)
#include "tst_wine_update_loop.moc"
