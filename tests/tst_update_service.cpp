// labels: integration
#include "https_test_server.h"
#include "models/json_limits.h"
#include "services/update_service.h"
#include "test_support.h"
#include "zip_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::DiagnosticsCapture;
using TestSupport::readFile;
using TestSupport::runTask;
using TestSupport::filesBelow;
using TestSupport::writeFile;
using Response = HttpsTestServer::Response;

namespace {

const QString latestPath = QStringLiteral("/api/repos/Talvik/tovamira/releases/latest");

QByteArray releaseDocument(const QString &tag)
{
    return QStringLiteral("{\"tag_name\":\"%1\",\"body\":\"Mejoras\",\"published_at\":\"2024-03-05T10:00:00Z\","
                          "\"assets\":[{\"name\":\"app.zip\",\"browser_download_url\":\"https://127.0.0.1/app.zip\","
                          "\"size\":10,\"digest\":null}]}")
        .arg(tag)
        .toUtf8();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An installed application folder, the release server and a service that trusts it. The service
// ends nothing: its quit action only counts.
struct Fixture {
    QTemporaryDir appDir;
    HttpsTestServer server;
    int quitCalls = 0;
    std::unique_ptr<UpdateService> service;

    explicit Fixture(bool trustServer = true)
    {
        service = std::make_unique<UpdateService>(settings(trustServer));
    }

    UpdateService::Settings settings(bool trustServer)
    {
        UpdateService::Settings settings;
        settings.applicationDir = appDir.path();
        settings.executableName = QStringLiteral("bot");
        settings.currentVersion = QStringLiteral("2.0.0");
        settings.releaseRepository = QStringLiteral("Talvik/tovamira");
        settings.githubApiUrl = server.urlFor(QStringLiteral("/api"));
        settings.quitDelay = 10ms;
        if (trustServer)
            settings.extraCaCertificates = {HttpsTestServer::certificate()};
        settings.quitApplication = [this] { ++quitCalls; };
        settings.updaterPauses = {0s, 0s, 0s, 0s};
        return settings;
    }

    QString path(const QString &relative) const { return appDir.filePath(relative); }

    // Serves `bytes` at /dl/app.zip and describes them truthfully.
    UpdateInfo publish(const QByteArray &bytes, Response response = {})
    {
        response.body = bytes;
        server.setRoute(QStringLiteral("/dl/app.zip"), response);
        UpdateInfo info;
        info.version = QStringLiteral("2.1.0");
        info.downloadUrl = server.urlFor(QStringLiteral("/dl/app.zip"));
        info.downloadSize = bytes.size();
        info.downloadDigest = sha256(bytes);
        return info;
    }
};

// A package as the release builds it: the program at the top level, beside its files.
QByteArray releasePackage(const QString &markerPath, const QByteArray &payload = "payload")
{
    return ZipFixture::bytes({{QStringLiteral("bot"), "#!/bin/sh\nprintf nuevo > '" + markerPath.toUtf8() + "'\n", true, true},
                              {QStringLiteral("readme.txt"), "nuevo"},
                              {QStringLiteral("lib/"), {}},
                              {QStringLiteral("lib/data.bin"), payload, false}});
}

enum class Failure {
    status404, status500, notHttps, tooManyRedirects, insecureRedirect, cutConnection, oneByteShort, wrongDigest,
    noDigest, notZip, parentEntry, absoluteEntry, driveEntry, largerThanDeclared, twoEntriesForOneFile, unpacksTooLarge,
};

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestUpdateService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comparesVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("logged");
        QTest::newRow("same") << "2.0.0" << false << false;
        QTest::newRow("patch") << "2.0.1" << true << false;
        QTest::newRow("two pieces") << "2.1" << true << false;
        QTest::newRow("one piece") << "3" << true << false;
        QTest::newRow("older") << "1.9.9" << false << false;
        QTest::newRow("fourth piece ignored") << "2.0.0.5" << false << false;
        QTest::newRow("numbers, not text") << "2.0.10" << true << false;
        QTest::newRow("older major wins over minor") << "1.99.0" << false << false;
        QTest::newRow("beta") << "2.1.0-beta" << false << true;
        QTest::newRow("empty piece") << "2..1" << false << true;
        QTest::newRow("empty") << "" << false << true;
        QTest::newRow("signed pieces are integers") << "+3.-1" << true << false;
        QTest::newRow("blank in a piece") << "2. 1" << false << true;
        QTest::newRow("fourth piece is text") << "2.0.0.x" << false << true;
    }

    void comparesVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QFETCH(bool, logged);
        UpdateService::Settings settings;
        settings.currentVersion = QStringLiteral("2.0.0");
        const UpdateService service(settings);
        DiagnosticsCapture diagnostics;
        QCOMPARE(service.isNewerVersion(version), newer);
        QCOMPARE(diagnostics.lines().size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(diagnostics.lines().first().startsWith(QStringLiteral("Error comparando versiones: ")),
                     qPrintable(diagnostics.lines().first()));
    }

    void checkAnswers_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("version");    // empty: nothing returned
        QTest::addColumn<QString>("diagnostic"); // the start of the one line written; empty: none
        const QString checkError = QStringLiteral("Error al verificar actualizaciones: ");
        QTest::newRow("newer") << Response::json(releaseDocument("v2.1.0")) << "2.1.0" << QString();
        QTest::newRow("tag 3") << Response::json(releaseDocument("3")) << "3" << QString();
        QTest::newRow("same") << Response::json(releaseDocument("v2.0.0")) << QString() << QString();
        QTest::newRow("four numbers") << Response::json(releaseDocument("2.0.0.5")) << QString() << QString();
        QTest::newRow("beta") << Response::json(releaseDocument("v2.1.0-beta")) << QString()
                              << "Error comparando versiones: ";
        QTest::newRow("404 is silent") << Response::withStatus(404, "{\"message\":\"Not Found\"}") << QString() << QString();
        QTest::newRow("500") << Response::withStatus(500) << QString() << checkError + "500";
        QTest::newRow("403") << Response::withStatus(403) << QString() << checkError + "403";
        QTest::newRow("not JSON") << Response::json("<html>") << QString() << checkError + "JSON inválido";
        QTest::newRow("missing field") << Response::json("{\"tag_name\":\"v3\",\"assets\":[{\"name\":\"a.zip\",\"browser_download_url\":\"https://x\"}]}") << QString()
                                       << checkError + "Falta la clave \"published_at\"";
        QTest::newRow("no asset")
            << Response::json("{\"tag_name\":\"v3\",\"published_at\":\"2024-03-05T10:00:00Z\",\"assets\":[]}")
            << QString() << checkError + "La versión publicada no tiene archivos";
    }

    void checkAnswers()
    {
        QFETCH(Response, response);
        QFETCH(QString, version);
        QFETCH(QString, diagnostic);
        Fixture fixture;
        fixture.server.setRoute(latestPath, response);
        DiagnosticsCapture diagnostics;
        const auto outcome = runTask(fixture.service->checkForUpdates());
        QVERIFY(!outcome.failed());
        QCOMPARE(outcome.value->has_value() ? outcome.value->value().version : QString(), version);
        QCOMPARE(diagnostics.lines().size(), diagnostic.isEmpty() ? 0 : 1);
        if (!diagnostic.isEmpty())
            QVERIFY2(diagnostics.lines().first().startsWith(diagnostic), qPrintable(diagnostics.lines().first()));
        QCOMPARE(fixture.server.requestedPaths(), QStringList{latestPath});
        QCOMPARE(fixture.server.requests().first().headers.value("accept"), QByteArray("application/vnd.github.v3+json"));
    }

    void checkFailuresGiveNothingAndOneLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("body stalls past the time limit") << "stall";
        QTest::newRow("certificate not trusted") << "untrusted";
        QTest::newRow("nobody listening") << "closed";
        QTest::newRow("API address not HTTPS") << "http";
    }

    void checkFailuresGiveNothingAndOneLine()
    {
        QFETCH(QString, kind);
        Fixture fixture(kind != QLatin1String("untrusted"));
        UpdateService::Settings settings = fixture.settings(kind != QLatin1String("untrusted"));
        if (kind == QLatin1String("stall"))
            settings.checkTimeLimit = 300ms; // the server below sends a part and then never answers
        Response stalled = Response::json(releaseDocument("v9.0.0"));
        stalled.cutAfter = 20;
        stalled.stallAfterCut = true;
        fixture.server.setRoute(latestPath, stalled);
        if (kind == QLatin1String("closed"))
            settings.githubApiUrl = QStringLiteral("https://127.0.0.1:%1/api").arg(TestSupport::freeLoopbackPort());
        if (kind == QLatin1String("http"))
            settings.githubApiUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
        const UpdateService service(settings);

        DiagnosticsCapture diagnostics;
        const auto outcome = runTask(service.checkForUpdates());
        QVERIFY(!outcome.failed());
        QVERIFY(!outcome.value->has_value());
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY2(diagnostics.lines().first().startsWith(QStringLiteral("Error al verificar actualizaciones: ")),
                 qPrintable(diagnostics.lines().first()));
        if (kind == QLatin1String("stall"))
            QCOMPARE(diagnostics.lines().first(), QStringLiteral("Error al verificar actualizaciones: Sin respuesta completa en 300 ms"));
    }

    // The release document comes from the network: a deeply nested one crashed the reader, and
    // one of any size was read whole.
    void hostileReleaseDocumentsGiveNothingAndOneLine_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("line");
        QTest::newRow("50000 nested arrays") << QByteArray(50000, '[') + QByteArray(50000, ']')
                                             << QStringLiteral("Error al verificar actualizaciones: JSON inválido: más de 64 niveles de anidamiento");
        QTest::newRow("larger than 10 MB") << "{\"tag_name\": \"" + QByteArray(maxJsonBytes, 'v') + "\"}"
                                           << QStringLiteral("Error al verificar actualizaciones: JSON inválido: el texto supera 10485760 bytes");
    }

    void hostileReleaseDocumentsGiveNothingAndOneLine()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, line);
        Fixture fixture;
        UpdateService::Settings settings = fixture.settings(true);
        settings.checkTimeLimit = UpdateService::Settings{}.checkTimeLimit; // the product's own limit
        fixture.server.setRoute(latestPath, Response::json(document));
        const UpdateService service(settings);

        DiagnosticsCapture diagnostics;
        const auto outcome = runTask(service.checkForUpdates());
        QVERIFY(!outcome.failed());
        QVERIFY(!outcome.value->has_value());
        QCOMPARE(diagnostics.lines(), QStringList{line});
    }

    // The network manager belongs to the call as much as to the service.
    void serviceMayGoAwayDuringACall()
    {
        Fixture fixture;
        fixture.server.setRoute(latestPath, Response::json(releaseDocument("v2.1.0")));
        auto check = fixture.service->checkForUpdates();
        UpdateInfo info = fixture.publish(QByteArray(2 * 1024 * 1024, 'p'));
        info.downloadDigest = sha256("another package");
        auto download = fixture.service->downloadAndInstall(info);
        fixture.service.reset();

        const auto checked = runTask(std::move(check));
        QVERIFY(!checked.failed());
        QCOMPARE(checked.value->value().version, QStringLiteral("2.1.0"));
        // Reaching the digest check means the whole package arrived after the service had gone.
        const auto downloaded = runTask(std::move(download));
        QVERIFY2(downloaded.error.contains(QStringLiteral("Verificación SHA-256 fallida")), qPrintable(downloaded.error));
    }

    void refusedUpdatesLeaveTheApplicationAsItWas_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("error"); // the whole text, or its start when it ends in "…"
        const QString prefix = QStringLiteral("Exception: Error al instalar actualización: ");
        QTest::newRow("404") << Failure::status404 << prefix + "Exception: Error al descargar: 404";
        QTest::newRow("500") << Failure::status500 << prefix + "Exception: Error al descargar: 500";
        QTest::newRow("not HTTPS") << Failure::notHttps
                                   << prefix + "Exception: La dirección de descarga debe ser HTTPS; se rechaza el esquema \"http\"…";
        QTest::newRow("six redirects") << Failure::tooManyRedirects << prefix + "…";
        QTest::newRow("redirect to HTTP") << Failure::insecureRedirect << prefix + "…";
        QTest::newRow("connection cut") << Failure::cutConnection << prefix + "…";
        QTest::newRow("one byte short") << Failure::oneByteShort << prefix + "Exception: Verificación de tamaño fallida…";
        QTest::newRow("wrong digest") << Failure::wrongDigest << prefix + "Exception: Verificación SHA-256 fallida…";
        QTest::newRow("no digest") << Failure::noDigest << prefix + "Exception: Verificación SHA-256 imposible…";
        QTest::newRow("not a ZIP") << Failure::notZip << prefix + "No se pudo abrir el archivo ZIP…";
        QTest::newRow("..\\evil.txt") << Failure::parentEntry
                                      << prefix + "Exception: El paquete contiene una entrada fuera de la carpeta de destino: ..\\evil.txt";
        QTest::newRow("/etc/x") << Failure::absoluteEntry
                                << prefix + "Exception: El paquete contiene una entrada fuera de la carpeta de destino: /etc/x";
        QTest::newRow("C:\\x") << Failure::driveEntry
                               << prefix + "Exception: El paquete contiene una entrada fuera de la carpeta de destino: C:\\x";
        // The body is not read past the size that the release publishes.
        QTest::newRow("larger than declared")
            << Failure::largerThanDeclared
            << prefix + "Verificación de tamaño fallida: el paquete supera los 100 bytes que publica la versión";
        QTest::newRow("two entries for one file")
            << Failure::twoEntriesForOneFile << prefix + "Exception: El paquete contiene dos entradas con el mismo nombre: README.TXT";
        QTest::newRow("unpacks to more than 64 MiB")
            << Failure::unpacksTooLarge << prefix + "Exception: El paquete descomprimido ocuparía más de 67108864 bytes";
    }

    void refusedUpdatesLeaveTheApplicationAsItWas()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, error);
        Fixture fixture;
        writeFile(fixture.path(QStringLiteral("bot")), "old program");
        const UpdateInfo info = prepare(fixture, failure);
        QStringList statuses;
        const auto outcome = runTask(fixture.service->downloadAndInstall(
            info, {}, [&statuses](const QString &line) { statuses.append(line); }));

        QVERIFY(outcome.failed());
        if (error.endsWith(u'…'))
            QVERIFY2(outcome.error.startsWith(error.chopped(1)), qPrintable(outcome.error));
        else
            QCOMPARE(outcome.error, error);
        QCOMPARE(statuses.first(), QStringLiteral("Descargando actualización..."));
        QVERIFY(!statuses.contains(QStringLiteral("Instalando actualización...")));
        QCOMPARE(fixture.quitCalls, 0);
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QCOMPARE(readFile(fixture.path(QStringLiteral("bot"))), QByteArray("old program"));
        // Nothing unpacked, nothing outside temp_update.
        QVERIFY(filesBelow(fixture.path(QStringLiteral("temp_update/extracted"))).isEmpty());
        for (const QString &file : filesBelow(fixture.appDir.path()))
            QVERIFY2(file == QLatin1String("bot") || file == QLatin1String("temp_update/update.zip"), qPrintable(file));
        const bool refusedByStatus = failure == Failure::status404 || failure == Failure::status500;
        const bool refusedBeforeFetching = failure == Failure::notHttps || failure == Failure::noDigest;
        if (refusedByStatus || refusedBeforeFetching)
            QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("temp_update/update.zip"))));
        if (refusedBeforeFetching)
            QVERIFY(fixture.server.requests().isEmpty());
        if (failure == Failure::largerThanDeclared)
            QVERIFY(QFileInfo(fixture.path(QStringLiteral("temp_update/update.zip"))).size() <= 100);
        if (failure == Failure::tooManyRedirects) {
            // The sixth redirect is refused: the package at its end is never asked for.
            QVERIFY(fixture.server.requestedPaths().contains(QStringLiteral("/r6")));
            QVERIFY(!fixture.server.requestedPaths().contains(QStringLiteral("/dl/app.zip")));
        }
    }

    void installsWithProgressThroughFiveRedirects()
    {
        Fixture fixture;
        const QString marker = fixture.path(QStringLiteral("started.marker"));
        QByteArray payload(10 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
        UpdateInfo info = fixture.publish(releasePackage(marker, payload));
        for (int hop = 1; hop <= 5; ++hop)
            fixture.server.setRoute(QStringLiteral("/r%1").arg(hop),
                                    Response::redirect(hop < 5 ? fixture.server.urlFor(QStringLiteral("/r%1").arg(hop + 1))
                                                               : info.downloadUrl));
        info.downloadUrl = fixture.server.urlFor(QStringLiteral("/r1"));
        writeFile(fixture.path(QStringLiteral("keep.txt")), "mine");
        writeFile(fixture.path(QStringLiteral("temp_update/extracted/stale.txt")), "from an earlier attempt");

        QList<double> fractions;
        QStringList statuses;
        const auto outcome = runTask(fixture.service->downloadAndInstall(
            info, [&fractions](double fraction) { fractions.append(fraction); },
            [&statuses](const QString &line) { statuses.append(line); }));

        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(statuses, (QStringList{QStringLiteral("Descargando actualización..."),
                                        QStringLiteral("Descarga completada. Extrayendo archivos..."),
                                        QStringLiteral("Instalando actualización...")}));
        QVERIFY(fractions.size() > 1);
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end(), std::less_equal<double>()));
        QCOMPARE(fractions.last(), 1.0);
        QCOMPARE(fixture.quitCalls, 1);
        // The updater runs on its own: new files in, own files kept, working folder and itself gone.
        QTRY_VERIFY(QFileInfo::exists(marker));
        QTRY_VERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QCOMPARE(readFile(marker), QByteArray("nuevo"));
        QCOMPARE(readFile(fixture.path(QStringLiteral("lib/data.bin"))), payload);
        QCOMPARE(readFile(fixture.path(QStringLiteral("keep.txt"))), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("stale.txt"))));
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("temp_update"))));
    }

    void withoutContentLengthReportsNoProgress()
    {
        Fixture fixture;
        const QString marker = fixture.path(QStringLiteral("started.marker"));
        Response response;
        response.sendContentLength = false;
        const UpdateInfo info = fixture.publish(releasePackage(marker), response);
        int progressCalls = 0;
        QStringList statuses;
        const auto outcome = runTask(fixture.service->downloadAndInstall(
            info, [&progressCalls](double) { ++progressCalls; }, [&statuses](const QString &line) { statuses.append(line); }));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(progressCalls, 0);
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses.last(), QStringLiteral("Instalando actualización..."));
        QCOMPARE(fixture.quitCalls, 1);
        QTRY_VERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QTRY_VERIFY(QFileInfo::exists(marker));
    }

    void updaterThatCannotBeWrittenKeepsTheApplicationRunning()
    {
        Fixture fixture;
        QDir().mkpath(fixture.path(QStringLiteral("update_installer.sh"))); // a folder in the updater's place
        const auto outcome =
            runTask(fixture.service->createAndRunUpdater(fixture.appDir.path(), fixture.path(QStringLiteral("temp_update/extracted"))));
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.error.contains(QStringLiteral("update_installer.sh")), qPrintable(outcome.error));
        QCOMPARE(fixture.quitCalls, 0);
    }

private:
    static UpdateInfo prepare(Fixture &fixture, Failure failure)
    {
        const QByteArray package = releasePackage(fixture.path(QStringLiteral("started.marker")));
        auto withEntry = [&](const QString &name) {
            return fixture.publish(ZipFixture::bytes({{QStringLiteral("readme.txt"), "nuevo"}, {name, "evil"}}));
        };
        UpdateInfo info = fixture.publish(package);
        switch (failure) {
        case Failure::status404:
            fixture.server.setRoute(QStringLiteral("/dl/app.zip"), Response::withStatus(404, "not here"));
            break;
        case Failure::status500:
            fixture.server.setRoute(QStringLiteral("/dl/app.zip"), Response::withStatus(500, "broken"));
            break;
        case Failure::notHttps:
            info.downloadUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
            break;
        case Failure::tooManyRedirects:
            for (int hop = 1; hop <= 6; ++hop)
                fixture.server.setRoute(QStringLiteral("/r%1").arg(hop),
                                        Response::redirect(hop < 6 ? fixture.server.urlFor(QStringLiteral("/r%1").arg(hop + 1))
                                                                   : info.downloadUrl));
            info.downloadUrl = fixture.server.urlFor(QStringLiteral("/r1"));
            break;
        case Failure::insecureRedirect:
            fixture.server.setRoute(QStringLiteral("/r1"), Response::redirect(QString(info.downloadUrl).replace(
                                                               QStringLiteral("https:"), QStringLiteral("http:"))));
            info.downloadUrl = fixture.server.urlFor(QStringLiteral("/r1"));
            break;
        case Failure::cutConnection: {
            Response cut;
            cut.cutAfter = package.size() / 2;
            info = fixture.publish(package, cut);
            break;
        }
        case Failure::oneByteShort:
            info = fixture.publish(package.chopped(1));
            info.downloadSize = package.size();
            break;
        case Failure::wrongDigest:
            info.downloadDigest = sha256("something else");
            break;
        case Failure::noDigest:
            info.downloadDigest.clear();
            break;
        case Failure::notZip:
            info = fixture.publish("esto no es un zip");
            break;
        case Failure::parentEntry:
            info = withEntry(QStringLiteral("..\\evil.txt"));
            break;
        case Failure::absoluteEntry:
            info = withEntry(QStringLiteral("/etc/x"));
            break;
        case Failure::driveEntry:
            info = withEntry(QStringLiteral("C:\\x"));
            break;
        case Failure::largerThanDeclared: {
            const QByteArray large(8 * 1024 * 1024, 'x');
            info = fixture.publish(large);
            info.downloadSize = 100;
            break;
        }
        case Failure::twoEntriesForOneFile:
            info = withEntry(QStringLiteral("README.TXT"));
            break;
        case Failure::unpacksTooLarge:
            info = fixture.publish(ZipFixture::bytes({{QStringLiteral("zeros.bin"), QByteArray(65 * 1024 * 1024, '\0')}}));
            break;
        }
        return info;
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
