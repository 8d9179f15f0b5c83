/*
 * Asks GitHub for the latest release and, when told to, downloads it, verifies it, unpacks it and
 * hands over to an updater script before the application quits. checkForUpdates yields the
 * UpdateInfo that downloadAndInstall takes; the latter wraps installRelease, where each step
 * throws on failure, so a later step can rely on the earlier ones. The coroutines hold their own
 * shares of the settings and the network manager and may outlive the service. Everything
 * downloaded lives in one temp_update folder, in which writeStartedMark also leaves its mark after
 * a restart. Cancelling works until the update is marked as committed, just before the updater is
 * started.
 */
#include "services/update_service.h"

#include "models/json_limits.h"
#include "platform/app_paths.h"
#include "platform/async_task.h"
#include "platform/background_call.h"
#include "platform/command_lines.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/process_runner.h"
#include "platform/release_signature.h"
#include "platform/sha256_hasher.h"
#include "platform/workspace_layout.h"
#include "platform/zip_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoroNetworkReply>

namespace {

using Settings = UpdateService::Settings;

// Applies to the package and to its signature; one redirect more ends the reply with
// TooManyRedirectsError.
constexpr int maxDownloadRedirects = 5;

// Replies are deleted through the event loop: a reply may still be inside one of its own
// signals when the coroutine that awaited it ends.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

// Fills only what the caller left empty, once, before the settings become const. Later code can
// therefore call quitApplication without testing it. The executable name is read from the
// application object, which has to exist by then if the name is empty.
Settings completed(Settings settings)
{
    if (settings.applicationDir.isEmpty())
        settings.applicationDir = AppPaths::applicationDir();
    if (settings.executableName.isEmpty())
        settings.executableName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!settings.quitApplication)
        settings.quitApplication = [] { QCoreApplication::exit(0); };
    return settings;
}

// Without an HTTP answer the attribute is an invalid QVariant, whose toInt is 0. Callers read 0 as
// "no answer arrived".
int httpStatus(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// QUrl keeps the scheme in lower case, so the spelling HTTPS passes too. An empty or relative
// address has no scheme and is refused.
void requireHttps(const QUrl &url, const QString &what)
{
    if (url.scheme() != QLatin1String("https"))
        throw AppError(QStringLiteral("%1 debe ser HTTPS; se rechaza el esquema \"%2\" de %3")
                           .arg(what, url.scheme(), url.toDisplayString()));
}

QNetworkRequest requestFor(const QUrl &url, const Settings &settings)
{
    QNetworkRequest request(url);
    // The extra certificates are added to those of the default configuration and do not replace
    // them.
    if (!settings.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.addCaCertificates(settings.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    return request;
}

// ---- Release check ----

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    bool tooLarge = false; // the body went past the limit and was not read to its end
};

// One GET whose whole exchange, body included, must end within the time limit; a body larger
// than `maxBytes` is not read to its end.
[[nodiscard]] QCoro::Task<HttpAnswer> getWithinTimeLimit(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                                           std::chrono::milliseconds timeLimit, qint64 maxBytes)
{
    // The manager is a by-value parameter, so the coroutine keeps it alive for as long as the
    // reply is pending.
    ReplyPointer reply(network->get(request));
    bool timedOut = false;
    bool tooLarge = false;
    QTimer limit;
    limit.setSingleShot(true);
    QNetworkReply *const pending = reply.get();
    // abort finishes the reply, which resumes the wait below; the flag then tells a timeout from
    // other errors.
    QObject::connect(&limit, &QTimer::timeout, pending, [&timedOut, pending] {
        timedOut = true;
        pending->abort();
    });
    QObject::connect(pending, &QIODevice::readyRead, pending, [&tooLarge, pending, maxBytes] {
        // Nothing reads before the end, so bytesAvailable is the whole body so far. With a limit
        // of 100 bytes, 100 pass and 101 set the flag, which also keeps a second abort from being
        // queued.
        if (!tooLarge && pending->bytesAvailable() > maxBytes) {
            tooLarge = true;
            // Queued, because an abort at this point would run inside the reply's own readyRead
            // signal.
            QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    limit.start(timeLimit);
    co_await pending;
    limit.stop();
    // Both flags are tested before the reply's error, since an abort leaves an error of its own
    // that would hide the real cause.
    if (timedOut)
        throw PlatformError(QStringLiteral("Sin respuesta completa en %1 ms").arg(timeLimit.count()));
    if (tooLarge)
        co_return HttpAnswer{httpStatus(*reply), {}, true};
    const int status = httpStatus(*reply);
    // Qt reports a 404 as an error as well, so for other statuses the error is ignored and the
    // status goes to the caller. With 200 an error means that the body broke off.
    if (status == 0 || (status == 200 && reply->error() != QNetworkReply::NoError))
        throw PlatformError(reply->errorString());
    co_return HttpAnswer{status, reply->readAll(), false};
}

QUrl latestReleaseUrl(const Settings &settings)
{
    // Trailing slashes are cut so that a base address with or without them gives the same result
    // and no double slash.
    QString base = settings.githubApiUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + QStringLiteral("/repos/") + settings.releaseRepository + QStringLiteral("/releases/latest"));
}

// ---- Version comparison ----

QList<qint64> versionNumbers(const QString &version)
{
    // Needed beside toLongLong, which ignores surrounding blanks: " 2" converts but does not
    // match. toLongLong in turn refuses digits that overflow 64 bits.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    QList<qint64> numbers;
    for (const QString &piece : version.split(u'.')) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        // An empty piece fails here too, so "1..2" and an empty version throw, as does
        // "1.2.0-beta" because of its piece "0-beta".
        if (!ok || !decimal.match(piece).hasMatch())
            throw FormatError(QStringLiteral("\"%1\" no es un número entero (versión \"%2\")").arg(piece, version));
        numbers.append(number);
    }
    // "1.4" becomes 1, 4, 0, which lets isNewer index three positions without a size check. Longer
    // versions keep their extra numbers.
    while (numbers.size() < 3)
        numbers.append(0);
    return numbers;
}

bool isNewer(const QString &remote, const QString &current)
{
    const QList<qint64> remoteNumbers = versionNumbers(remote);
    const QList<qint64> currentNumbers = versionNumbers(current);
    for (int position = 0; position < 3; ++position) {
        if (remoteNumbers[position] != currentNumbers[position])
            return remoteNumbers[position] > currentNumbers[position];
    }
    return false;
}

// A piece that is not an integer answers "not newer", with one diagnostic line.
bool isNewerOrLog(const QString &remote, const QString &current)
{
    try {
        return isNewer(remote, current);
    } catch (...) {
        Diagnostics::line(QStringLiteral("Error comparando versiones: ") + currentErrorText());
        return false;
    }
}

// ---- Download ----

struct UpdatePlaces {
    QString applicationDir;
    QString tempDir;
    QString packagePath;
    QString extractedDir;
};

// The download, the clean-up after a cancel and writeStartedMark all take their paths from here
// and so agree on the folder. Package and unpacked files both lie inside tempDir, so removing that
// folder removes them together.
UpdatePlaces placesFor(const QString &applicationDir, PlatformFlavor flavor)
{
    const WorkspaceLayout layout(applicationDir, flavor);
    const QString temp = layout.join(layout.applicationDir(), QStringLiteral("temp_update"));
    return {layout.applicationDir(), temp, layout.join(temp, QStringLiteral("update.zip")),
            layout.join(temp, QStringLiteral("extracted"))};
}

UpdatePlaces placesFor(const Settings &settings)
{
    return placesFor(settings.applicationDir, settings.flavor);
}

// For clean-up while another error is on its way to the caller: a failure here is logged and does
// not replace that error.
void removeFolderOrLog(const QString &folder)
{
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        Diagnostics::line(QStringLiteral("No se pudo eliminar la carpeta '%1'").arg(folder));
}

// Throws, unlike removeFolderOrLog, because files left from an earlier attempt would mix with the
// new package's.
void recreateFolder(const QString &folder)
{
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        throw PlatformError(QStringLiteral("No se pudo eliminar la carpeta '%1'").arg(folder));
    if (!QDir().mkpath(folder))
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta '%1'").arg(folder));
}

// The size counts the bytes written and the digest is lower-case hex; verifyPackage relies on
// both.
struct DownloadedPackage {
    qint64 size = 0;
    QString sha256;
};

// Takes the body of the final 200 answer as it arrives: writes it to the package file, feeds
// the digest and reports progress. Bodies of other answers are not the package and are dropped.
class PackageSink {
public:
    // A body longer than `declaredSize` (the size the release publishes) is cut off there.
    PackageSink(QString path, qint64 declaredSize, UpdateService::ProgressCallback onProgress)
        : m_file(std::move(path)), m_onProgress(std::move(onProgress)), m_declaredSize(declaredSize)
    {
    }

    // Called for each readyRead and once more after the reply has finished. Working chunk by chunk
    // keeps a large package out of memory.
    void takeFrom(QNetworkReply &reply)
    {
        if (!m_failure.isEmpty() || httpStatus(reply) != 200) {
            // Read and dropped, so that an unwanted body does not pile up in the reply's buffer.
            reply.readAll();
            return;
        }
        if (!ensureOpen(reply))
            return;
        const QByteArray chunk = reply.readAll();
        if (chunk.isEmpty())
            return;
        // Tested before the write, so the file never grows past the declared size. With 1000
        // declared and 900 received, a chunk of 100 is taken and one of 101 fails without being
        // written.
        if (m_received + chunk.size() > m_declaredSize) {
            fail(reply, QStringLiteral("Verificación de tamaño fallida: el paquete supera los %1 bytes que publica la versión")
                            .arg(m_declaredSize));
            return;
        }
        if (m_file.write(chunk) != chunk.size()) {
            fail(reply, QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(m_file.fileName(), FileIo::errorText(m_file)));
            return;
        }
        // Only after a complete write, so the digest covers exactly the bytes that are in the
        // file.
        m_hash.addData(chunk);
        m_received += chunk.size();
        // Without a Content-Length m_expected is 0: no progress is reported and nothing is divided
        // by zero. 250 bytes of 1000 report 0.25.
        if (m_expected > 0 && m_onProgress)
            m_onProgress(double(m_received) / double(m_expected));
    }

    // Closes the package file; an empty 200 answer still leaves an (empty) package.
    DownloadedPackage finish(QNetworkReply &reply)
    {
        // Does nothing if a chunk has already opened the file. Once finish has closed it, takeFrom
        // must not be called again: it would reopen the file and truncate the package.
        ensureOpen(reply);
        if (!m_failure.isEmpty())
            throw PlatformError(m_failure);
        if (!m_file.flush())
            throw PlatformError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(m_file.fileName(), FileIo::errorText(m_file)));
        m_file.close();
        return {m_received, QString::fromLatin1(m_hash.result().toHex())};
    }

    QString failure() const { return m_failure; }

private:
    bool ensureOpen(QNetworkReply &reply)
    {
        if (m_file.isOpen())
            return true;
        // Unbuffered, so that a full disk fails the write that hit it, with the system's reason.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail(reply, QStringLiteral("No se pudo crear el archivo '%1': %2").arg(m_file.fileName(), m_file.errorString()));
            return false;
        }
        // Read at the first 200 answer, so the length is that of the final body and not of a
        // redirect. A missing header gives 0.
        m_expected = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        return true;
    }

    // The reply is aborted from the event loop, not from inside its own signal.
    void fail(QNetworkReply &reply, const QString &text)
    {
        // Also works as a latch: once it is set, takeFrom drops whatever still arrives.
        m_failure = text;
        QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QFile m_file;
    Sha256Hasher m_hash;
    UpdateService::ProgressCallback m_onProgress;
    // Published by the release and enforced as a limit, whereas m_expected comes from the server's
    // header and serves only the progress figure.
    qint64 m_declaredSize = 0;
    qint64 m_expected = 0;
    qint64 m_received = 0;
    QString m_failure;
};

const QString cancelledText = QStringLiteral("Actualización cancelada");

// A null pointer means that the update cannot be cancelled. The exception merely ends
// installRelease; downloadAndInstall asks the cancellation itself what happened.
void throwIfCancelled(const UpdateCancellation *cancellation)
{
    if (cancellation && cancellation->isCancelled())
        throw AppError(cancelledText);
}

// The caller must have created the folder of packagePath and checked the address. No overall time
// limit is set here, since a large package may rightly take long.
[[nodiscard]] QCoro::Task<DownloadedPackage> downloadPackage(std::shared_ptr<QNetworkAccessManager> network,
                                               std::shared_ptr<const Settings> settings, QUrl url,
                                               QString packagePath, qint64 declaredSize,
                                               UpdateService::ProgressCallback onProgress,
                                               const UpdateCancellation *cancellation)
{
    QNetworkRequest request = requestFor(url, *settings);
    // A redirect from HTTPS down to HTTP is not followed and ends the reply with
    // InsecureRedirectError, so the check made on the first address also holds for later ones.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxDownloadRedirects);
    ReplyPointer reply(network->get(request));
    PackageSink sink(packagePath, declaredSize, std::move(onProgress));
    QNetworkReply *const pending = reply.get();
    QObject::connect(pending, &QIODevice::readyRead, pending, [&sink, pending] { sink.takeFrom(*pending); });
    if (cancellation)
        QObject::connect(cancellation, &UpdateCancellation::cancelled, pending, &QNetworkReply::abort, Qt::QueuedConnection);
    co_await pending;
    // Comes first, because a cancel aborts the reply and would otherwise be reported as a network
    // error.
    throwIfCancelled(cancellation);
    // Takes bytes that were not consumed through readyRead; they have to be in the file before the
    // outcome is judged.
    sink.takeFrom(*reply);

    // The sink aborts the reply when it fails, so its own text must be used before the reply's
    // less telling error.
    if (!sink.failure().isEmpty())
        throw PlatformError(sink.failure());
    const int status = httpStatus(*reply);
    const auto error = reply->error();
    // Refused redirects still carry a 3xx status. Without this test they would end as a bare
    // "Error al descargar: 302".
    if (status == 0 || error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        throw PlatformError(reply->errorString());
    if (status != 200)
        throw AppError(QStringLiteral("Error al descargar: %1").arg(status));
    // A 200 answer with an error is a body that stopped midway.
    if (error != QNetworkReply::NoError)
        throw PlatformError(reply->errorString());
    co_return sink.finish(*reply);
}

// The size is compared first, so a package cut short is reported as such and not as a digest
// mismatch. The published digest is lowered because ours is lower-case hex.
void verifyPackage(const DownloadedPackage &package, const UpdateInfo &info)
{
    if (package.size != info.downloadSize)
        throw AppError(QStringLiteral("Verificación de tamaño fallida: el paquete tiene %1 bytes y la versión publica %2")
                           .arg(package.size)
                           .arg(info.downloadSize));
    if (package.sha256 != info.downloadDigest.toLower())
        throw AppError(QStringLiteral("Verificación SHA-256 fallida: el paquete no coincide con el resumen publicado"));
}

// Also a mandatory release: an older or equal version would undo fixes that are installed.
void requireNewer(const UpdateInfo &info, const QString &currentVersion)
{
    // Goes through isNewerOrLog, so a version that cannot be read as numbers is refused as well.
    if (!isNewerOrLog(info.version, currentVersion))
        throw AppError(QStringLiteral("La versión %1 no es más reciente que la instalada (%2): no se instalará")
                           .arg(info.version, currentVersion));
}

// An empty digest could never match in verifyPackage; refusing it beforehand saves the whole
// download and names the reason.
void requireDigest(const UpdateInfo &info)
{
    if (info.downloadDigest.isEmpty())
        throw AppError(QStringLiteral("Verificación SHA-256 imposible: la versión no publica el resumen del paquete"));
}

// ---- The signature ----

// A bad key in the build must not make the build accept anything: the update is refused.
QList<QByteArray> trustedKeys(const Settings &settings)
{
    try {
        return ReleaseSignature::parsePublicKeys(settings.updatePublicKeys);
    } catch (const FormatError &error) {
        throw AppError(QStringLiteral("La clave de firma de esta compilación no es válida: ") + errorText(error));
    }
}

// The user reads one sentence; why the signature was refused goes to the diagnostics.
[[noreturn]] void refuseUnsigned(const QString &reason)
{
    Diagnostics::line(QStringLiteral("Firma de la actualización rechazada: ") + reason);
    throw AppError(UpdateService::unsignedUpdateText());
}

// Returns normally only when the signature fits the package and one of the keys. Each other
// outcome is an exception, so the caller has no result to test.
[[nodiscard]] QCoro::Task<void> checkSignature(std::shared_ptr<QNetworkAccessManager> network, std::shared_ptr<const Settings> settings,
                                 QString signatureUrl, QString packagePath, QList<QByteArray> keys)
{
    if (signatureUrl.isEmpty())
        refuseUnsigned(QStringLiteral("la versión no publica el archivo .sig del paquete"));
    const QUrl url(signatureUrl);
    requireHttps(url, QStringLiteral("La dirección de la firma"));
    QNetworkRequest request = requestFor(url, *settings);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxDownloadRedirects);
    // Uses the time limit of the release check, and a size limit, because a signature file is
    // small.
    const HttpAnswer answer =
        co_await getWithinTimeLimit(network, request, settings->checkTimeLimit, ReleaseSignature::maxSignatureFileBytes);
    if (answer.tooLarge)
        refuseUnsigned(QStringLiteral("el archivo .sig supera %1 bytes").arg(ReleaseSignature::maxSignatureFileBytes));
    if (answer.status != 200)
        refuseUnsigned(QStringLiteral("el archivo .sig no se pudo descargar (estado %1)").arg(answer.status));
    QByteArray signature;
    try {
        signature = ReleaseSignature::parseSignature(answer.body);
    } catch (const FormatError &error) {
        refuseUnsigned(errorText(error));
    }
    // Hashing a package of hundreds of megabytes takes a moment: off the user-interface thread.
    auto verification = [signature, packagePath, keys] { return ReleaseSignature::verifyFile(signature, packagePath, keys); };
    // The lambda owns copies of all it needs, so the worker thread touches nothing in this
    // coroutine's frame.
    const bool valid = co_await BackgroundCall::run(std::move(verification));
    if (!valid)
        refuseUnsigned(QStringLiteral("la firma no corresponde a este paquete con ninguna clave de esta compilación"));
}

// Checked after the size and the digest, before anything is unpacked. A package that does not
// pass is removed with the rest of temp_update, whatever stopped the check.
[[nodiscard]] QCoro::Task<void> verifySignature(std::shared_ptr<QNetworkAccessManager> network, std::shared_ptr<const Settings> settings,
                                  UpdateInfo info, UpdatePlaces places, QList<QByteArray> keys)
{
    try {
        co_await checkSignature(network, settings, info.signatureUrl, places.packagePath, keys);
    } catch (...) {
        // Logs instead of throwing, so the error rethrown below is the one that stopped the check.
        removeFolderOrLog(places.tempDir);
        throw;
    }
}

// Accepts both separators whatever the platform: C:\app\temp_update\extracted gives
// C:\app\temp_update. A path with no separator, or with one only at its start, is returned
// unchanged.
QString parentFolder(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut > 0 ? path.left(cut) : path;
}

// ---- The updater ----

[[nodiscard]] QCoro::Task<void> runUpdater(std::shared_ptr<const Settings> settings, QString applicationDir, QString extractedDir)
{
    const WorkspaceLayout layout(applicationDir, settings->flavor);
    const QString updaterName = UpdaterScript::fileName(settings->flavor);
    const QString updaterPath = layout.join(layout.applicationDir(), updaterName);
    // The temporary folder is derived from extractedDir, so that folder must lie directly inside
    // it.
    const UpdaterPaths paths{layout.applicationDir(), settings->executableName, parentFolder(extractedDir), extractedDir};
    FileIo::writeAll(updaterPath, UpdaterScript::forFlavor(settings->flavor, paths, settings->updaterTimes));
    // Started in the application folder, where the line finds the updater by its name alone.
    if (!ProcessRunner::startDetached(CommandLines::runUpdater(settings->flavor, updaterName), layout.applicationDir()))
        throw PlatformError(QStringLiteral("No se pudo iniciar el actualizador '%1'").arg(updaterPath));
    // Reached only once the updater has been started; if the start fails, the exception above
    // leaves the application running.
    co_await AsyncTask::sleepFor(settings->quitDelay);
    settings->quitApplication();
}

void report(const UpdateService::StatusCallback &onStatus, const QString &line)
{
    if (onStatus)
        onStatus(line);
}

// The order carries the guarantees: version, keys, address and digest are checked before the
// download; size, digest and signature before unpacking; and the commit precedes the updater.
[[nodiscard]] QCoro::Task<void> installRelease(std::shared_ptr<QNetworkAccessManager> network, std::shared_ptr<const Settings> settings,
                                 UpdateInfo info, UpdateService::ProgressCallback onProgress,
                                 UpdateService::StatusCallback onStatus, UpdateCancellation *cancellation)
{
    const UpdatePlaces places = placesFor(*settings);
    throwIfCancelled(cancellation);
    requireNewer(info, settings->currentVersion);
    // Parsed before the folder is touched or the network used, so a malformed key stops the update
    // at once.
    const QList<QByteArray> keys = trustedKeys(*settings);
    recreateFolder(places.tempDir);
    const QUrl url(info.downloadUrl);
    requireHttps(url, QStringLiteral("La dirección de descarga"));
    requireDigest(info);
    const DownloadedPackage package =
        co_await downloadPackage(network, settings, url, places.packagePath, info.downloadSize, std::move(onProgress),
                                 cancellation);
    verifyPackage(package, info);
    // A build without keys skips the signature step; size and digest are then the checks made on
    // the package.
    if (!keys.isEmpty()) {
        co_await verifySignature(network, settings, info, places, keys);
        // A cancel does not interrupt the signature check, so it is noticed only here.
        throwIfCancelled(cancellation);
    }

    report(onStatus, QStringLiteral("Descarga completada. Extrayendo archivos..."));
    // The size has been verified by now, so the limit for the unpacked files follows from the
    // published size and not from an arbitrary one.
    ZipReader(places.packagePath).extractAllTo(places.extractedDir, ZipReader::unpackedSizeLimit(package.size));
    throwIfCancelled(cancellation); // the last moment: once the updater runs the update goes on

    // Read by this version if the updater has to put it back: which version did not start.
    const WorkspaceLayout layout(places.applicationDir, settings->flavor);
    // Written into temp_update; takeFailedStartNote looks for the same name in the application
    // folder, so the note's mere presence here announces nothing.
    FileIo::writeAll(layout.join(places.tempDir, UpdaterScript::failedStartNoteName), info.version.toUtf8() + '\n');

    report(onStatus, QStringLiteral("Instalando actualización..."));
    // Must precede runUpdater, which waits before it quits. A cancel accepted during that wait
    // would remove temp_update while the updater is using it.
    if (cancellation)
        cancellation->markCommitted();
    co_await runUpdater(settings, places.applicationDir, places.extractedDir);
}

} // namespace

// True means that the cancel holds, false that the update is already committed. A second call is
// true again but emits no second signal. The flag is set before the signal, so that whoever
// receives it sees the cancelled state.
bool UpdateCancellation::cancel()
{
    if (m_committed)
        return false;
    if (!m_cancelled) {
        m_cancelled = true;
        Q_EMIT cancelled();
    }
    return true;
}

UpdateService::UpdateService() : UpdateService(Settings{}) {}

// Settings are completed once and then shared as const. The manager is released with deleteLater
// because its last holder may be a coroutine resumed from a signal of one of its replies.
UpdateService::UpdateService(Settings settings)
    : m_settings(std::make_shared<const Settings>(completed(std::move(settings)))),
      m_network(new QNetworkAccessManager, DeleteLater())
{
}

// A failure inside the try block does not reach the caller: it is logged and the result is empty,
// as when there is no release or no newer one. A caller cannot tell these cases apart.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdates() const
{
    // Copied before the first wait: the service may be gone when the answer arrives.
    const std::shared_ptr<const Settings> settings = m_settings;
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    std::optional<UpdateInfo> newer;
    QString failure;
    try {
        const QUrl url = latestReleaseUrl(*settings);
        requireHttps(url, QStringLiteral("La API de versiones"));
        QNetworkRequest request = requestFor(url, *settings);
        request.setRawHeader("Accept", "application/vnd.github.v3+json");
        const HttpAnswer answer = co_await getWithinTimeLimit(network, request, settings->checkTimeLimit, maxJsonBytes);
        if (answer.tooLarge)
            throw FormatError(QStringLiteral("JSON inválido: el texto supera %1 bytes").arg(maxJsonBytes));
        if (answer.status == 404)
            co_return std::nullopt; // the repository has no release yet
        if (answer.status != 200) {
            Diagnostics::line(QStringLiteral("Error al verificar actualizaciones: %1").arg(answer.status));
            co_return std::nullopt;
        }
        UpdateInfo info = UpdateInfo::fromGitHubRelease(parseJsonText(answer.body));
        if (isNewerOrLog(info.version, settings->currentVersion))
            newer = std::move(info);
    } catch (...) {
        failure = currentErrorText();
    }
    if (!failure.isEmpty())
        Diagnostics::line(QStringLiteral("Error al verificar actualizaciones: ") + failure);
    co_return newer;
}

bool UpdateService::isNewerVersion(const QString &version) const
{
    return isNewerOrLog(version, m_settings->currentVersion);
}

// The shared cancellation stays in this frame until the end, which keeps the raw pointer given to
// installRelease valid across all waits.
QCoro::Task<void> UpdateService::downloadAndInstall(UpdateInfo info, ProgressCallback onProgress,
                                                    StatusCallback onStatus,
                                                    std::shared_ptr<UpdateCancellation> cancellation) const
{
    const std::shared_ptr<const Settings> settings = m_settings;
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    report(onStatus, QStringLiteral("Descargando actualización..."));
    QString failure;
    try {
        co_await installRelease(network, settings, std::move(info), std::move(onProgress), std::move(onStatus),
                                cancellation.get());
    } catch (...) {
        failure = currentErrorText();
    }
    // Decided by the flag and not by the kind of error, so whatever fails after a cancel is
    // reported as cancelled. A committed update refuses new cancels, so a later one cannot lead to
    // this removal.
    if (!failure.isEmpty() && cancellation && cancellation->isCancelled()) {
        // Nothing of a cancelled update stays behind, the partial package least of all.
        removeFolderOrLog(placesFor(*settings).tempDir);
        throw AppError(cancelledText);
    }
    // Here temp_update is left as the failure left it; recreateFolder empties it at the next
    // attempt.
    if (!failure.isEmpty())
        throw AppError(QStringLiteral("Error al instalar actualización: ") + failure);
}

// The parent of extractedDir is handed to the updater as the temporary folder, so it must hold
// nothing else that is to be kept.
QCoro::Task<void> UpdateService::createAndRunUpdater(QString applicationDir, QString extractedDir) const
{
    co_await runUpdater(m_settings, std::move(applicationDir), std::move(extractedDir));
}

QString UpdateService::unsignedUpdateText()
{
    return QStringLiteral("La actualización no está firmada por Sendaluz: no se instalará");
}

// Looks at the keys built into the program, while installRelease goes by those in its settings.
// Text made only of blanks counts as no key.
bool UpdateService::buildChecksSignatures()
{
    return !QString::fromLatin1(BuildSettings::updatePublicKeys).trimmed().isEmpty();
}

void UpdateService::writeStartedMark(const QString &applicationDir)
{
    const UpdatePlaces places = placesFor(applicationDir, currentPlatformFlavor());
    const QFileInfo tempDir(places.tempDir);
    if (!tempDir.isDir() || tempDir.isSymLink())
        return; // started by hand with the flag: no updater waits
    // NewOnly never follows a link planted in the mark's place, and a second call changes nothing.
    QFile mark(WorkspaceLayout(applicationDir).join(places.tempDir, UpdaterScript::startedMarkName));
    // NewOnly makes open fail when the mark is already there; the exists test keeps that case out
    // of the log.
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !mark.exists())
        Diagnostics::line(QStringLiteral("No se pudo escribir la marca de inicio '%1': %2").arg(mark.fileName(), mark.errorString()));
}

std::optional<QString> UpdateService::takeFailedStartNote(const QString &applicationDir, const QString &currentVersion)
{
    const WorkspaceLayout layout(applicationDir);
    const QString path = layout.join(layout.applicationDir(), UpdaterScript::failedStartNoteName);
    const QFileInfo note(path);
    if (!note.exists() || note.isSymLink() || !note.isFile())
        return std::nullopt;
    QString version;
    try {
        // Trimmed because installRelease ends the note with a line feed.
        version = QString::fromUtf8(FileIo::readAll(path, 256)).trimmed();
    } catch (const std::exception &error) {
        // An unreadable note still means that an update failed to start, so the method goes on
        // with an empty version, which becomes "nueva" below.
        Diagnostics::line(errorText(error));
    }
    // Removed before its content is judged, so a malformed note does not come back at each start.
    if (!QFile::remove(path))
        Diagnostics::line(QStringLiteral("No se pudo eliminar el archivo '%1'").arg(path));
    // The note holds a version number; anything else is not shown as one.
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9A-Za-z.+-]{1,40}$"));
    if (!versionPattern.match(version).hasMatch())
        version = QStringLiteral("nueva");
    return QStringLiteral("La versión %1 no pudo iniciarse; se restauró la versión %2.").arg(version, currentVersion);
}
