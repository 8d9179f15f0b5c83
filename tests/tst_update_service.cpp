// labels: integration
#include "https_test_server.h"
#include "models/json_limits.h"
#include "platform/release_signature.h"
#include "platform/release_signing_key.h"
#include "platform/updater_script.h"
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

// Drives an update service against a local HTTPS server, from reading the release document to
// starting the updater script that replaces the files. Fixture holds what a test shares: the
// folder, the server, the signing key and the count of quit calls. A data function supplies rows,
// the test of the same name sets routes and settings, and runTask runs the coroutine to an outcome
// with a value or an error. Settings must be complete before a service is built from them, and
// routes must be set before the task is run. The updater works on after the call returns, so tests
// that reach it wait for its files to appear or vanish.
const QString latestPath = QStringLiteral("/api/repos/Talvik/tovamira/releases/latest");

// Both values go in with one arg call, so a "%2" inside the tag would stay as it is. They are not
// escaped for JSON, so callers must pass text without quotes or backslashes. The asset has neither
// a digest nor a .sig beside it, which is enough for a check that reads the document and fetches
// no package.
QByteArray releaseDocument(const QString &tag, const QString &body = QStringLiteral("Mejoras"))
{
    return QStringLiteral("{\"tag_name\":\"%1\",\"body\":\"%2\",\"published_at\":\"2024-03-05T10:00:00Z\","
                          "\"assets\":[{\"name\":\"app.zip\",\"browser_download_url\":\"https://127.0.0.1/app.zip\","
                          "\"size\":10,\"digest\":null}]}")
        .arg(tag, body)
        .toUtf8();
}

// Gives lower-case hex without the "sha256:" prefix that a release document carries, the form that
// downloadDigest takes in these tests.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An installed application folder, the release server, the team's signing key and a service that
// trusts both. The service ends nothing: its quit action only counts.
struct Fixture {
    // The order of the members matters: folder, server and key exist before the constructor body
    // calls settings(), which reads all three. The service comes last, so it is destroyed first,
    // while the server and the folder are still there.
    QTemporaryDir appDir;
    HttpsTestServer server;
    ReleaseSigningKey key = ReleaseSigningKey::generate();
    int quitCalls = 0;
    // Held by pointer so that a test can destroy the service while its calls are still waiting.
    std::unique_ptr<UpdateService> service;

    // The installed program is there to be kept: the updater checks that it went to version-anterior.
    explicit Fixture(bool trustServer = true)
    {
        writeFile(path(QStringLiteral("bot")), "old program");
        service = std::make_unique<UpdateService>(settings(trustServer));
    }

    // Builds a fresh set on each call, so a test can change one field and make its own service
    // while the quit action still counts in this fixture. With trustServer false the server's
    // certificate is left out of the trusted ones and the connection fails.
    UpdateService::Settings settings(bool trustServer)
    {
        UpdateService::Settings settings;
        settings.applicationDir = appDir.path();
        settings.executableName = QStringLiteral("bot");
        settings.currentVersion = QStringLiteral("2.0.0");
        settings.releaseRepository = QStringLiteral("Talvik/tovamira");
        // The address has a path of its own, which must be kept when the repository path is added:
        // "/api" and "/repos/..." together give latestPath.
        settings.githubApiUrl = server.urlFor(QStringLiteral("/api"));
        settings.quitDelay = 10ms;
        if (trustServer)
            settings.extraCaCertificates = {HttpsTestServer::certificate()};
        // Captures the fixture itself, so the fixture must outlive every service built from these
        // settings.
        settings.quitApplication = [this] { ++quitCalls; };
        // Given by position: the 60 seconds belong to the fifth member, and a change in the order
        // of the members would move them without an error here.
        settings.updaterTimes = {0s, 0s, 0s, 0s, 60s};
        settings.updatePublicKeys = key.publicKeyText();
        return settings;
    }

    QString path(const QString &relative) const { return appDir.filePath(relative); }

    // Serves `bytes` at /dl/app.zip with their signature beside them, and describes them
    // truthfully.
    UpdateInfo publish(const QByteArray &bytes, Response response = {})
    {
        // Replaces just the body, so options that the caller set, such as a cut or a missing
        // Content-Length, stay in force. A second call replaces both routes, which the tests use
        // to swap the package.
        response.body = bytes;
        server.setRoute(QStringLiteral("/dl/app.zip"), response);
        // The signature covers the exact bytes of the package. A test that changes the package
        // later must decide whether this route is to follow it.
        server.setRoute(QStringLiteral("/dl/app.zip.sig"), Response::withStatus(200, ReleaseSignature::signatureText(key.sign(bytes))));
        UpdateInfo info;
        info.version = QStringLiteral("2.1.0");
        info.downloadUrl = server.urlFor(QStringLiteral("/dl/app.zip"));
        // Counts the whole package even when the response is set to break off early, so a cut
        // download falls short of what is declared.
        info.downloadSize = bytes.size();
        info.downloadDigest = sha256(bytes);
        info.signatureUrl = server.urlFor(QStringLiteral("/dl/app.zip.sig"));
        return info;
    }
};

// A package as the release builds it: the program at the top level, beside its files. Its program
// leaves a marker and, started by the updater, the mark that it is up.
QByteArray releasePackage(const QString &markerPath, const QByteArray &payload = "payload")
{
    const QByteArray program = "#!/bin/sh\nprintf nuevo > '" + markerPath.toUtf8() + "'\n"
                               "[ \"$1\" = " + UpdaterScript::startedFlag.toUtf8() + " ] && : > \"${0%/*}/temp_update/"
                               + UpdaterScript::startedMarkName.toUtf8() + "\"\n";
    // A name that ends in a slash, with no bytes, makes a folder entry. A different payload gives
    // an archive of the same layout whose digest and signature differ, which the signature tests
    // rely on.
    return ZipFixture::bytes({{QStringLiteral("bot"), program, true, true},
                              {QStringLiteral("readme.txt"), "nuevo"},
                              {QStringLiteral("lib/"), {}},
                              {QStringLiteral("lib/data.bin"), payload, false}});
}

// Ways in which the signature can fail to match. The switch in unsignedUpdatesAreRefused turns a
// value into server routes or a changed UpdateInfo, so a new value needs a case there and a row in
// the data function.
enum class SignatureFault { alteredAfterSigning, signatureOfAnotherZip, signedByAnotherKey, notPublished, notOnServer,
                            notASignature, tooLarge };

// Ways in which a download or a package can be refused. prepare() sets up the situation, and the
// test uses the same value to decide which traces may be left in the folder.
enum class Failure {
    status404, status500, notHttps, tooManyRedirects, insecureRedirect, cutConnection, oneByteShort, wrongDigest,
    noDigest, notZip, parentEntry, absoluteEntry, driveEntry, largerThanDeclared, twoEntriesForOneFile, unpacksTooLarge,
};

} // namespace

// Test columns need the enums as meta types. The macro has to stand at global scope, after the
// enums and before the first addColumn that uses them.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(SignatureFault)

class TestUpdateService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows are compared with an installed 2.0.0. Versions are compared piece by piece as
    // integers, and one that cannot be read counts as not newer and writes one diagnostic line.
    void comparesVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("logged");
        QTest::newRow("same") << "2.0.0" << false << false;
        QTest::newRow("patch") << "2.0.1" << true << false;
        // Missing pieces count as zero: 2.1 is read as 2.1.0, and 1 is more than 0 in the second
        // piece.
        QTest::newRow("two pieces") << "2.1" << true << false;
        QTest::newRow("one piece") << "3" << true << false;
        QTest::newRow("older") << "1.9.9" << false << false;
        // The first three pieces are equal and the fourth is not compared. It must still be a
        // number, as the last row shows.
        QTest::newRow("fourth piece ignored") << "2.0.0.5" << false << false;
        QTest::newRow("numbers, not text") << "2.0.10" << true << false;
        // The first differing piece decides: 1 is less than 2, so 99 against 0 is not looked at.
        QTest::newRow("older major wins over minor") << "1.99.0" << false << false;
        // The last piece is "0-beta", which is no integer. A pre-release is therefore refused and
        // logged, not ranked below its final version.
        QTest::newRow("beta") << "2.1.0-beta" << false << true;
        QTest::newRow("empty piece") << "2..1" << false << true;
        QTest::newRow("empty") << "" << false << true;
        // A sign is part of an integer, so "+3" reads as 3 and beats 2. The -1 has to be readable
        // but does not affect the result.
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
        // The comparison uses the installed version alone, so the other settings keep their
        // defaults and no server is needed.
        settings.currentVersion = QStringLiteral("2.0.0");
        const UpdateService service(settings);
        DiagnosticsCapture diagnostics;
        QCOMPARE(service.isNewerVersion(version), newer);
        // Checks the silent rows too: an ordinary "not newer" must leave no line, so that a logged
        // one always means an unreadable version.
        QCOMPARE(diagnostics.lines().size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(diagnostics.lines().first().startsWith(QStringLiteral("Error comparando versiones: ")),
                     qPrintable(diagnostics.lines().first()));
    }

    // Covers the answers that the server completes. A check reports its problems as a diagnostic
    // line and an empty result, not as a failed task, so the rows differ in the version returned
    // and the line written.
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
        // The mandatory tag in the text does not override the comparison: 1.9.0 stays older than
        // 2.0.0 and is not offered.
        QTest::newRow("older, mandatory") << Response::json(releaseDocument("v1.9.0", "[MANDATORY] vuelta atrás"))
                                          << QString() << QString();
        // The message is that of the version comparison, not of the check: the document was read
        // well and the tag alone could not be compared.
        QTest::newRow("beta") << Response::json(releaseDocument("v2.1.0-beta")) << QString()
                              << "Error comparando versiones: ";
        // GitHub answers 404 when a repository has no release, so this status means "nothing to
        // install" and is not logged, unlike 403 and 500 below.
        QTest::newRow("404 is silent") << Response::withStatus(404, "{\"message\":\"Not Found\"}") << QString() << QString();
        QTest::newRow("500") << Response::withStatus(500) << QString() << checkError + "500";
        QTest::newRow("403") << Response::withStatus(403) << QString() << checkError + "403";
        QTest::newRow("not JSON") << Response::json("<html>") << QString() << checkError + "JSON inválido";
        // The message names the missing key. This document has no body text either, and the line
        // still points to the date.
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
        // There are two layers: the outer value says that the task returned, the inner one whether
        // it found an update. The expected text also shows that the leading "v" of the tag is
        // taken off: "v2.1.0" becomes "2.1.0".
        QCOMPARE(outcome.value->has_value() ? outcome.value->value().version : QString(), version);
        QCOMPARE(diagnostics.lines().size(), diagnostic.isEmpty() ? 0 : 1);
        if (!diagnostic.isEmpty())
            QVERIFY2(diagnostics.lines().first().startsWith(diagnostic), qPrintable(diagnostics.lines().first()));
        // One request in all, so a failed check is not repeated and no asset is fetched while
        // checking.
        QCOMPARE(fixture.server.requestedPaths(), QStringList{latestPath});
        // The server keeps header names in lower case, so the lookup must use lower case as well.
        QCOMPARE(fixture.server.requests().first().headers.value("accept"), QByteArray("application/vnd.github.v3+json"));
    }

    // These rows fail before a complete answer has arrived. The kind is plain text that the test
    // turns into settings, and an unknown kind would run with the stalled route and the normal
    // settings.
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
        // The test runs its own service from this copy, not the one in the fixture, because the
        // limit and the address have to be changed before the service is built.
        UpdateService::Settings settings = fixture.settings(kind != QLatin1String("untrusted"));
        if (kind == QLatin1String("stall"))
            settings.checkTimeLimit = 300ms; // the server below sends a part and then never answers
        // Version 9.0.0 is newer than the installed one, so a check that wrongly took the answer
        // would return an update and fail the test.
        Response stalled = Response::json(releaseDocument("v9.0.0"));
        // Twenty bytes of the body are sent and the connection is then held open. Neither an end
        // nor an error arrives, so the time limit is what ends the call.
        stalled.cutAfter = 20;
        stalled.stallAfterCut = true;
        fixture.server.setRoute(latestPath, stalled);
        // Points to a free port on this machine, where the connection is refused at once and no
        // time limit is needed.
        if (kind == QLatin1String("closed"))
            settings.githubApiUrl = QStringLiteral("https://127.0.0.1:%1/api").arg(TestSupport::freeLoopbackPort());
        // Changes the scheme and leaves host, port and path as they were.
        if (kind == QLatin1String("http"))
            settings.githubApiUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
        const UpdateService service(settings);

        DiagnosticsCapture diagnostics;
        const auto outcome = runTask(service.checkForUpdates());
        QVERIFY(!outcome.failed());
        QVERIFY(!outcome.value->has_value());
        // One line and no more: a lower layer must not log the same failure a second time.
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY2(diagnostics.lines().first().startsWith(QStringLiteral("Error al verificar actualizaciones: ")),
                 qPrintable(diagnostics.lines().first()));
        // The full text shows that the changed limit was the one applied. The other kinds are
        // matched by their start, as the rest depends on the network error.
        if (kind == QLatin1String("stall"))
            QCOMPARE(diagnostics.lines().first(), QStringLiteral("Error al verificar actualizaciones: Sin respuesta completa en 300 ms"));
    }

    // The release document comes from the network: a deeply nested one crashed the reader, and
    // one of any size was read whole.
    void hostileReleaseDocumentsGiveNothingAndOneLine_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("line");
        // The brackets are balanced, so the text is valid JSON and the depth is the sole reason to
        // refuse it.
        QTest::newRow("50000 nested arrays") << QByteArray(50000, '[') + QByteArray(50000, ']')
                                             << QStringLiteral("Error al verificar actualizaciones: JSON inválido: más de 64 niveles de anidamiento");
        // The value alone has maxJsonBytes letters. The 16 bytes around it take the document just
        // past the limit.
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
        // Compares the complete list, so a second line or a different reason fails too. The reason
        // matters here: a time limit would also give an empty result.
        QCOMPARE(diagnostics.lines(), QStringList{line});
    }

    // The network manager belongs to the call as much as to the service.
    void serviceMayGoAwayDuringACall()
    {
        Fixture fixture;
        fixture.server.setRoute(latestPath, Response::json(releaseDocument("v2.1.0")));
        // A QCoro task starts running when it is called and goes on until its first real wait, so
        // the request is already under way before the service is destroyed.
        auto check = fixture.service->checkForUpdates();
        UpdateInfo info = fixture.publish(QByteArray(2 * 1024 * 1024, 'p'));
        // The wrong digest ends the download before it installs, so this test starts no updater
        // and gets a precise error to look for.
        info.downloadDigest = sha256("another package");
        auto download = fixture.service->downloadAndInstall(info);
        // No event loop has run since the two calls began, so their answers must arrive after this
        // point.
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
        // The installation wraps whatever went wrong in this one text. The inner reason follows
        // it, which is how the rows tell the causes apart.
        const QString prefix = QStringLiteral("Exception: Error al instalar actualización: ");
        QTest::newRow("404") << Failure::status404 << prefix + "Exception: Error al descargar: 404";
        QTest::newRow("500") << Failure::status500 << prefix + "Exception: Error al descargar: 500";
        QTest::newRow("not HTTPS") << Failure::notHttps
                                   << prefix + "Exception: La dirección de descarga debe ser HTTPS; se rechaza el esquema \"http\"…";
        // Just the wrapper is compared for this row and the next two. The rest of the text is left
        // open, and the requested paths or the remaining files give the evidence.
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
        // The package also has readme.txt. Names are compared without regard to case, because on
        // some file systems the second entry would overwrite the first.
        QTest::newRow("two entries for one file")
            << Failure::twoEntriesForOneFile << prefix + "Exception: El paquete contiene dos entradas con el mismo nombre: README.TXT";
        // The limit applies to the unpacked size, 64 * 1024 * 1024 = 67108864 bytes. The archive
        // itself is small, since it holds zeros.
        QTest::newRow("unpacks to more than 64 MiB")
            << Failure::unpacksTooLarge << prefix + "Exception: El paquete descomprimido ocuparía más de 67108864 bytes";
    }

    // Runs one refused installation and then checks that the program, the folder and the running
    // application are untouched. What may remain is the downloaded archive, and the later checks
    // narrow that down by the kind of failure.
    void refusedUpdatesLeaveTheApplicationAsItWas()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, error);
        Fixture fixture;
        const UpdateInfo info = prepare(fixture, failure);
        QStringList statuses;
        const auto outcome = runTask(fixture.service->downloadAndInstall(
            info, {}, [&statuses](const QString &line) { statuses.append(line); }));

        QVERIFY(outcome.failed());
        // The ellipsis is a mark of this test and not part of the message. It is cut off, and the
        // rest must be the start of the error.
        if (error.endsWith(u'…'))
            QVERIFY2(outcome.error.startsWith(error.chopped(1)), qPrintable(outcome.error));
        else
            QCOMPARE(outcome.error, error);
        QCOMPARE(statuses.first(), QStringLiteral("Descargando actualización..."));
        // The middle status is left out on purpose: a bad archive is noticed while extracting,
        // after that line was reported.
        QVERIFY(!statuses.contains(QStringLiteral("Instalando actualización...")));
        QCOMPARE(fixture.quitCalls, 0);
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QCOMPARE(readFile(fixture.path(QStringLiteral("bot"))), QByteArray("old program"));
        // Nothing unpacked, nothing outside temp_update.
        QVERIFY(filesBelow(fixture.path(QStringLiteral("temp_update/extracted"))).isEmpty());
        // Paths are relative to the folder. An unpacked file, a marker or an updater script would
        // show up here as a name that is not allowed.
        for (const QString &file : filesBelow(fixture.appDir.path()))
            QVERIFY2(file == QLatin1String("bot") || file == QLatin1String("temp_update/update.zip"), qPrintable(file));
        const bool refusedByStatus = failure == Failure::status404 || failure == Failure::status500;
        const bool refusedBeforeFetching = failure == Failure::notHttps || failure == Failure::noDigest;
        // An error status must not leave its error page behind as a package. For the two early
        // refusals there is nothing to store.
        if (refusedByStatus || refusedBeforeFetching)
            QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("temp_update/update.zip"))));
        // The scheme and the presence of a digest are checked before the first request, so the
        // server sees nothing at all.
        if (refusedBeforeFetching)
            QVERIFY(fixture.server.requests().isEmpty());
        // The server offers 8 MiB against 100 declared bytes. The file on disk shows that writing
        // stopped at the declared size and was not measured afterwards.
        if (failure == Failure::largerThanDeclared)
            QVERIFY(QFileInfo(fixture.path(QStringLiteral("temp_update/update.zip"))).size() <= 100);
        if (failure == Failure::tooManyRedirects) {
            // The sixth redirect is refused: the package at its end is never asked for.
            QVERIFY(fixture.server.requestedPaths().contains(QStringLiteral("/r6")));
            QVERIFY(!fixture.server.requestedPaths().contains(QStringLiteral("/dl/app.zip")));
        }
    }

    // A signature that is missing, of other bytes or by another key stops the update after the
    // download and the digest, before anything is unpacked, and what was downloaded goes.
    void unsignedUpdatesAreRefused_data()
    {
        QTest::addColumn<SignatureFault>("fault");
        QTest::addColumn<QString>("reason"); // the diagnostic line after "Firma de la actualización rechazada: "
        const QString notMatching = QStringLiteral("la firma no corresponde a este paquete con ninguna clave de esta compilación");
        QTest::newRow("ZIP altered after signing") << SignatureFault::alteredAfterSigning << notMatching;
        QTest::newRow(".sig of another ZIP") << SignatureFault::signatureOfAnotherZip << notMatching;
        QTest::newRow("signed by another key") << SignatureFault::signedByAnotherKey << notMatching;
        QTest::newRow("no .sig published") << SignatureFault::notPublished
                                           << QStringLiteral("la versión no publica el archivo .sig del paquete");
        QTest::newRow(".sig missing on the server") << SignatureFault::notOnServer
                                                    << QStringLiteral("el archivo .sig no se pudo descargar (estado 404)");
        QTest::newRow("not a signature") << SignatureFault::notASignature
                                         << QStringLiteral("La firma no es una firma Ed25519 en base64 (64 bytes)");
        QTest::newRow(".sig larger than a signature") << SignatureFault::tooLarge
                                                      << QStringLiteral("el archivo .sig supera 1024 bytes");
    }

    void unsignedUpdatesAreRefused()
    {
        QFETCH(SignatureFault, fault);
        QFETCH(QString, reason);
        Fixture fixture;
        const QByteArray package = releasePackage(fixture.path(QStringLiteral("started.marker")));
        // Has the same layout and a different payload, so it is a valid package in every respect
        // except that the first package's signature does not fit it.
        const QByteArray otherPackage = releasePackage(fixture.path(QStringLiteral("started.marker")), "another payload");
        UpdateInfo info = fixture.publish(package);
        const QString signaturePath = QStringLiteral("/dl/app.zip.sig");
        switch (fault) {
        // The order counts: publish() also writes a matching signature for the altered package,
        // and the route must then be set back to the signature of the first one.
        case SignatureFault::alteredAfterSigning:
            // Whoever can publish can also make the size and the digest match the altered package.
            info = fixture.publish(otherPackage);
            fixture.server.setRoute(signaturePath, Response::withStatus(200, ReleaseSignature::signatureText(fixture.key.sign(package))));
            break;
        // Here the package stays and the signature changes, the reverse of the case above. Both
        // have to end in the same diagnostic.
        case SignatureFault::signatureOfAnotherZip:
            fixture.server.setRoute(signaturePath, Response::withStatus(200, ReleaseSignature::signatureText(fixture.key.sign(otherPackage))));
            break;
        // The signature is correct for these bytes and well formed. It fails because the build
        // carries the fixture's key and not the one generated here.
        case SignatureFault::signedByAnotherKey:
            fixture.server.setRoute(signaturePath, Response::withStatus(200, ReleaseSignature::signatureText(
                                                                                 ReleaseSigningKey::generate().sign(package))));
            break;
        // The file is still on the server, but the release does not name it. The service must
        // refuse and not guess the address.
        case SignatureFault::notPublished:
            info.signatureUrl.clear();
            break;
        case SignatureFault::notOnServer:
            fixture.server.setRoute(signaturePath, Response::withStatus(404, "Not Found"));
            break;
        case SignatureFault::notASignature:
            fixture.server.setRoute(signaturePath, Response::withStatus(200, "esto no es una firma\n"));
            break;
        // Sends 64 KiB where the limit is 1024 bytes, so the answer is refused for its size before
        // its content matters.
        case SignatureFault::tooLarge:
            fixture.server.setRoute(signaturePath, Response::withStatus(200, QByteArray(64 * 1024, 'A')));
            break;
        }
        QStringList statuses;
        DiagnosticsCapture diagnostics;
        const auto outcome = runTask(fixture.service->downloadAndInstall(
            info, {}, [&statuses](const QString &line) { statuses.append(line); }));

        // The user sees the same text for every fault. The exact cause goes to the diagnostics,
        // which are compared below.
        QCOMPARE(outcome.error, QStringLiteral("Exception: Error al instalar actualización: Exception: ")
                                    + UpdateService::unsignedUpdateText());
        QCOMPARE(UpdateService::unsignedUpdateText(), QStringLiteral("La actualización no está firmada por Sendaluz: no se instalará"));
        QCOMPARE(diagnostics.lines(), QStringList{QStringLiteral("Firma de la actualización rechazada: ") + reason});
        QVERIFY(fixture.server.requestedPaths().contains(QStringLiteral("/dl/app.zip"))); // checked after the download
        // The line about extracting is missing, which shows that the signature is checked before
        // the archive is opened.
        QCOMPARE(statuses, QStringList{QStringLiteral("Descargando actualización...")});
        QCOMPARE(fixture.quitCalls, 0);
        // The whole working folder goes, unlike after other refusals, where the downloaded archive
        // may stay.
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("temp_update"))));
        QCOMPARE(filesBelow(fixture.appDir.path()), QStringList{QStringLiteral("bot")});
        QCOMPARE(readFile(fixture.path(QStringLiteral("bot"))), QByteArray("old program"));
    }

    // The build's key, or the second of the two that a build carries while the key is replaced;
    // a build without a key installs a release without a signature, as before.
    void installsWhenTheSignatureIsAccepted_data()
    {
        QTest::addColumn<QString>("buildKeys"); // "own": the fixture's key; {other} stands for another key
        QTest::addColumn<bool>("signaturePublished");
        QTest::newRow("the build's key") << QStringLiteral("own") << true;
        // Keys are separated by commas and a blank after the comma is allowed. One matching key is
        // enough, wherever it stands in the list.
        QTest::newRow("the second of two keys") << QStringLiteral("{other}, own") << true;
        QTest::newRow("the first of two keys") << QStringLiteral("own,{other}") << true;
        // An empty list turns the signature requirement off. The digest and the size are still
        // those that publish() describes.
        QTest::newRow("no key in the build, no signature") << QString() << false;
    }

    void installsWhenTheSignatureIsAccepted()
    {
        QFETCH(QString, buildKeys);
        QFETCH(bool, signaturePublished);
        Fixture fixture;
        UpdateService::Settings settings = fixture.settings(true);
        settings.updatePublicKeys = QString(buildKeys)
                                        .replace(QStringLiteral("{other}"), ReleaseSigningKey::generate().publicKeyText())
                                        .replace(QStringLiteral("own"), fixture.key.publicKeyText());
        const UpdateService service(settings);
        const QString marker = fixture.path(QStringLiteral("started.marker"));
        UpdateInfo info = fixture.publish(releasePackage(marker));
        // Leaves the .sig on the server and removes its address, as in a release that does not
        // publish one.
        if (!signaturePublished)
            info.signatureUrl.clear();

        const auto outcome = runTask(service.downloadAndInstall(info));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(fixture.quitCalls, 1);
        // Holds both ways: with a key the signature file is asked for, and without one no request
        // is made for it.
        QCOMPARE(fixture.server.requestedPaths().contains(QStringLiteral("/dl/app.zip.sig")), signaturePublished);
        // The updater deletes itself last, so once its script has gone the new program has been
        // started and the marker can be read without another wait.
        QTRY_VERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QCOMPARE(readFile(marker), QByteArray("nuevo"));
    }

    // A key in the build that is not a key must not make the build accept anything.
    void aBadKeyInTheBuildRefusesEveryUpdate()
    {
        Fixture fixture;
        UpdateService::Settings settings = fixture.settings(true);
        settings.updatePublicKeys = fixture.key.publicKeyText() + QStringLiteral(",sin-clave");
        const UpdateService service(settings);
        const auto outcome = runTask(service.downloadAndInstall(fixture.publish(releasePackage(fixture.path(QStringLiteral("m"))))));
        QCOMPARE(outcome.error, QStringLiteral("Exception: Error al instalar actualización: Exception: La clave de firma de esta "
                                               "compilación no es válida: La clave pública \"sin-clave\" no es una clave "
                                               "Ed25519 en base64 (32 bytes)"));
        // The keys are read before the first request, so a build with a bad key downloads nothing.
        QVERIFY(fixture.server.requests().isEmpty());
        QCOMPARE(fixture.quitCalls, 0);
    }

    // Never backwards, a mandatory release included: nothing is fetched or written.
    void olderVersionsAreNeverInstalled_data()
    {
        // Each version is refused against the installed 2.0.0: lower, equal, equal in its first
        // three numbers, or not readable as numbers.
        QTest::addColumn<QString>("version");
        QTest::newRow("older, mandatory") << QStringLiteral("1.9.0");
        QTest::newRow("the same") << QStringLiteral("2.0.0");
        QTest::newRow("same numbers, a fourth") << QStringLiteral("2.0.0.7");
        QTest::newRow("not numbers") << QStringLiteral("2.1.0-beta");
    }

    void olderVersionsAreNeverInstalled()
    {
        QFETCH(QString, version);
        Fixture fixture;
        UpdateInfo info = fixture.publish(releasePackage(fixture.path(QStringLiteral("started.marker"))));
        // Package, digest and signature stay valid, so the version is the sole reason to refuse.
        // The check is made again here because a caller can pass an UpdateInfo that did not come
        // from checkForUpdates.
        info.version = version;
        info.isMandatory = true;
        DiagnosticsCapture diagnostics;
        const auto outcome = runTask(fixture.service->downloadAndInstall(info));
        QCOMPARE(outcome.error, QStringLiteral("Exception: Error al instalar actualización: Exception: La versión %1 no es más "
                                               "reciente que la instalada (2.0.0): no se instalará")
                                    .arg(version));
        // No request and no new file: the version is compared before the working folder gets
        // anything.
        QVERIFY(fixture.server.requests().isEmpty());
        QCOMPARE(filesBelow(fixture.appDir.path()), QStringList{QStringLiteral("bot")});
        QCOMPARE(fixture.quitCalls, 0);
    }

    // The new version's side of the updater: the started mark, and the note after a roll-back.
    void startedMarkAndFailedStartNote()
    {
        QTemporaryDir app;
        const QString temp = app.filePath(QStringLiteral("temp_update"));
        const QString mark = temp + u'/' + UpdaterScript::startedMarkName;
        UpdateService::writeStartedMark(app.path()); // no update under way: nothing is written
        QVERIFY(filesBelow(app.path()).isEmpty());
        // The folder temp_update is what tells an update under way. Once it exists the mark is
        // written, and the second call must do no harm.
        QVERIFY(QDir().mkpath(temp));
        UpdateService::writeStartedMark(app.path());
        UpdateService::writeStartedMark(app.path());
        // Pins the name "started", because the updater script waits for a file of that name.
        QCOMPARE(filesBelow(app.path()), QStringList{QStringLiteral("temp_update/started")});

        // A link in the mark's place is not followed.
        QVERIFY(QFile::remove(mark));
        const QString elsewhere = app.filePath(QStringLiteral("elsewhere"));
        // The target does not exist, so the link dangles. Writing through it would create
        // "elsewhere", which is what the check below looks for.
        MAKE_LINK_OR_SKIP(elsewhere, mark);
        DiagnosticsCapture diagnostics;
        UpdateService::writeStartedMark(app.path());
        QVERIFY(!QFileInfo::exists(elsewhere));

        const QString note = app.filePath(UpdaterScript::failedStartNoteName);
        QCOMPARE(UpdateService::takeFailedStartNote(app.path(), QStringLiteral("2.0.0")), std::nullopt);
        // The line end of the note must not reach the message: "2.1.0\n" is shown as 2.1.0.
        // Reading the note also removes it.
        writeFile(note, "2.1.0\n");
        QCOMPARE(UpdateService::takeFailedStartNote(app.path(), QStringLiteral("2.0.0")),
                 QStringLiteral("La versión 2.1.0 no pudo iniciarse; se restauró la versión 2.0.0."));
        QVERIFY(!QFileInfo::exists(note));
        QCOMPARE(UpdateService::takeFailedStartNote(app.path(), QStringLiteral("2.0.0")), std::nullopt); // told once
        // The note is not a plain version number, so its content is not repeated in the message
        // and a general wording takes its place.
        writeFile(note, "<b>2.1.0</b> & más");
        QCOMPARE(UpdateService::takeFailedStartNote(app.path(), QStringLiteral("2.0.0")),
                 QStringLiteral("La versión nueva no pudo iniciarse; se restauró la versión 2.0.0."));
    }

    // The complete path with a large package: redirects, progress, extraction, the quit action and
    // the updater's work on the files afterwards.
    void installsWithProgressThroughFiveRedirects()
    {
        Fixture fixture;
        const QString marker = fixture.path(QStringLiteral("started.marker"));
        // Random bytes do not compress, so the archive stays near 10 MiB and arrives in many
        // pieces. The fixed seed gives the same payload on every run, and size / 4 values of four
        // bytes fill the array completely.
        QByteArray payload(10 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
        UpdateInfo info = fixture.publish(releasePackage(marker, payload));
        // Builds /r1 to /r5, the last of which leads to the package. That makes five redirects,
        // the most that is accepted: the test of refusals shows that a sixth fails. The loop still
        // needs the package address, so downloadUrl changes after it.
        for (int hop = 1; hop <= 5; ++hop)
            fixture.server.setRoute(QStringLiteral("/r%1").arg(hop),
                                    Response::redirect(hop < 5 ? fixture.server.urlFor(QStringLiteral("/r%1").arg(hop + 1))
                                                               : info.downloadUrl));
        info.downloadUrl = fixture.server.urlFor(QStringLiteral("/r1"));
        writeFile(fixture.path(QStringLiteral("keep.txt")), "mine");
        // A file left in the extraction folder by an earlier attempt. If the folder were not
        // emptied first, the updater would copy it into the application.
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
        // With less_equal as the order, is_sorted also rejects equal neighbours, so the fractions
        // must rise strictly: 0.2, 0.2 would fail.
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end(), std::less_equal<double>()));
        QCOMPARE(fractions.last(), 1.0);
        // Counted right after the task ends, so the quit action has run by then, and not twice.
        QCOMPARE(fixture.quitCalls, 1);
        // The updater runs on its own: new files in, own files kept, working folder and itself gone.
        QTRY_VERIFY(QFileInfo::exists(marker));
        QTRY_VERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QCOMPARE(readFile(marker), QByteArray("nuevo"));
        // Comparing all 10 MiB shows that download, extraction and copying kept every byte.
        QCOMPARE(readFile(fixture.path(QStringLiteral("lib/data.bin"))), payload);
        // The installed files went to version-anterior, the package's files are in their place.
        QCOMPARE(readFile(fixture.path(QStringLiteral("version-anterior/keep.txt"))), QByteArray("mine"));
        // The package does not contain this file, so it moves to version-anterior with the old
        // version and is not put back.
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("keep.txt"))));
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("stale.txt"))));
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("temp_update"))));
    }

    void withoutContentLengthReportsNoProgress()
    {
        Fixture fixture;
        const QString marker = fixture.path(QStringLiteral("started.marker"));
        Response response;
        // The response does not tell its length. The size published in the release is known, yet
        // it is not used to work out a fraction, so no progress is reported.
        response.sendContentLength = false;
        const UpdateInfo info = fixture.publish(releasePackage(marker), response);
        int progressCalls = 0;
        QStringList statuses;
        const auto outcome = runTask(fixture.service->downloadAndInstall(
            info, [&progressCalls](double) { ++progressCalls; }, [&statuses](const QString &line) { statuses.append(line); }));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(progressCalls, 0);
        // Missing progress does not affect the rest: the three status lines and the single quit
        // action come as usual.
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses.last(), QStringLiteral("Instalando actualización..."));
        QCOMPARE(fixture.quitCalls, 1);
        QTRY_VERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("update_installer.sh"))));
        QTRY_VERIFY(QFileInfo::exists(marker));
    }

    void updaterThatCannotBeWrittenKeepsTheApplicationRunning()
    {
        Fixture fixture;
        // A folder of that name makes opening the script for writing fail, whatever rights the
        // test runs with.
        QDir().mkpath(fixture.path(QStringLiteral("update_installer.sh"))); // a folder in the updater's place
        const auto outcome =
            runTask(fixture.service->createAndRunUpdater(fixture.appDir.path(), fixture.path(QStringLiteral("temp_update/extracted"))));
        // The failure must come before the quit action. An application that ended without an
        // updater running would not be started again.
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.error.contains(QStringLiteral("update_installer.sh")), qPrintable(outcome.error));
        QCOMPARE(fixture.quitCalls, 0);
    }

private:
    // Starts from a release that would install, then spoils one thing in the routes, in the
    // description or in both. The caller must use the returned description, as publish() may have
    // been called again with another package.
    static UpdateInfo prepare(Fixture &fixture, Failure failure)
    {
        const QByteArray package = releasePackage(fixture.path(QStringLiteral("started.marker")));
        // Puts a harmless entry before the one to be tested and publishes the archive with a true
        // size, digest and signature, so the entry name is all that can be refused.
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
            // Six redirects: /r6 leads to the package, one step more than is accepted. The address
            // in info is replaced after the loop, because the last hop needs the original.
            for (int hop = 1; hop <= 6; ++hop)
                fixture.server.setRoute(QStringLiteral("/r%1").arg(hop),
                                        Response::redirect(hop < 6 ? fixture.server.urlFor(QStringLiteral("/r%1").arg(hop + 1))
                                                                   : info.downloadUrl));
            info.downloadUrl = fixture.server.urlFor(QStringLiteral("/r1"));
            break;
        case Failure::insecureRedirect:
            // Works on a copy, since replace changes the string in place and the first step must
            // itself stay HTTPS.
            fixture.server.setRoute(QStringLiteral("/r1"), Response::redirect(QString(info.downloadUrl).replace(
                                                               QStringLiteral("https:"), QStringLiteral("http:"))));
            info.downloadUrl = fixture.server.urlFor(QStringLiteral("/r1"));
            break;
        case Failure::cutConnection: {
            // Half of the body is sent before the connection ends, while the declared size stays
            // that of the whole package.
            Response cut;
            cut.cutAfter = package.size() / 2;
            info = fixture.publish(package, cut);
            break;
        }
        case Failure::oneByteShort:
            // The answer is complete, and its digest and signature fit the shortened bytes. The
            // declared size is then set one higher, so the size check has to notice it by itself.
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
            // Size, digest and signature are all true for this text, so the refusal must come from
            // opening the archive.
            info = fixture.publish("esto no es un zip");
            break;
        case Failure::parentEntry:
            // A backslash separates folders on Windows but is an ordinary character elsewhere. The
            // entry has to be refused on every platform.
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
            // Set after publish(), which had declared the true 8 MiB. The digest stays correct, so
            // the size is the only thing that differs.
            info.downloadSize = 100;
            break;
        }
        case Failure::twoEntriesForOneFile:
            info = withEntry(QStringLiteral("README.TXT"));
            break;
        case Failure::unpacksTooLarge:
            // Unpacks to 65 MiB, one more than the limit of 64 MiB.
            info = fixture.publish(ZipFixture::bytes({{QStringLiteral("zeros.bin"), QByteArray(65 * 1024 * 1024, '\0')}}));
            break;
        }
        return info;
    }
};

// Runs the tests with a QCoreApplication: the network calls and timers need an event loop, but no
// display.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
