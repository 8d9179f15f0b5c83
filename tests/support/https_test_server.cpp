/*
 * Answers HTTPS requests on a loopback port from a table of configured responses and keeps a list
 * of what was asked. acceptPending gives each socket a Transfer; readRequest gathers bytes until
 * one request is complete, records it and looks up its route; startResponse writes the head, and
 * writeMoreBody feeds the body as the socket drains, until finish closes the connection or leaves
 * it silent. A held answer stops after the lookup and goes on from releaseHeld. The work is driven
 * by socket signals, so the server's thread must run its event loop while a client waits.
 */
#include "https_test_server.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace {

constexpr qint64 pieceSize = 256 * 1024;
// Checked before each piece is written, so a socket's buffers can pass 1 MiB by about one piece.
constexpr qint64 socketBufferLimit = 1024 * 1024;

// Made once per process: an EC key and a self-signed certificate for 127.0.0.1.
struct Credentials {
    QString certificatePath;
    QSslCertificate certificate;
    QSslKey key;
};

const Credentials &credentials()
{
    // The lambda runs on the first call and later calls share its result; if it throws, the next
    // call tries again.
    static const Credentials made = [] {
        // Static, so that the PEM file behind certificatePath lasts as long as the process; a
        // local folder would be deleted on return.
        static QTemporaryDir folder;
        const QString certPath = folder.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the test certificate: "
                                     + openssl.readAllStandardError().toStdString());
        QFile certFile(certPath);
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test certificate");
        return Credentials{certPath, QSslCertificate(certFile.readAll(), QSsl::Pem),
                           QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
    }();
    return made;
}

// Clients act on the number, so a status without a phrase here still gets a valid line, such as
// "HTTP/1.1 503 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// The state of one connection, found by its socket in m_transfers: made in acceptPending, deleted
// on disconnection or with the server. `responding` turns true once the request is complete,
// `done` once closing begins.
struct HttpsTestServer::Transfer {
    QByteArray requestBuffer;
    bool responding = false;
    QByteArray body;
    std::unique_ptr<QFile> bodyFile;
    qint64 sent = 0;
    qint64 toSend = 0;   // body bytes to send before ending (all, or the cut)
    bool cut = false;
    bool stall = false;
    bool done = false;
};

HttpsTestServer::Response HttpsTestServer::Response::json(const QByteArray &text)
{
    Response response;
    response.body = text;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return response;
}

HttpsTestServer::Response HttpsTestServer::Response::redirect(const QString &location, int status)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return response;
}

HttpsTestServer::Response HttpsTestServer::Response::withStatus(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

// Only the path is kept; startResponse opens the file anew for each request, so it must be
// readable by then, or the program aborts.
HttpsTestServer::Response HttpsTestServer::Response::file(const QString &path)
{
    Response response;
    response.bodyFile = path;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/zip")));
    return response;
}

HttpsTestServer::HttpsTestServer(QObject *parent) : QObject(parent), m_server(new QSslServer(this))
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(credentials().certificate);
    tls.setPrivateKey(credentials().key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(tls);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::acceptPending);
    // Port 0 lets the system pick a free port, which baseUrl reads back, so several servers can
    // run side by side.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the HTTPS test server cannot listen: " + m_server->errorString().toStdString());
}

// Frees the transfers of connections still open; the sockets themselves are children of m_server
// and go with it.
HttpsTestServer::~HttpsTestServer()
{
    qDeleteAll(m_transfers);
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort());
}

QString HttpsTestServer::urlFor(const QString &path) const
{
    return baseUrl() + path;
}

QSslCertificate HttpsTestServer::certificate()
{
    return credentials().certificate;
}

QString HttpsTestServer::certificatePath()
{
    return credentials().certificatePath;
}

// Replaces an earlier response for the same path. The route is looked up when a request is
// complete, and a held answer keeps its own copy, so a later change does not reach it.
void HttpsTestServer::setRoute(const QString &path, const Response &response)
{
    m_routes.insert(path, response);
}

QStringList HttpsTestServer::requestedPaths() const
{
    QStringList paths;
    for (const Request &request : m_requests)
        paths.append(request.path);
    return paths;
}

void HttpsTestServer::acceptPending()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = static_cast<QSslSocket *>(m_server->nextPendingConnection());
        m_transfers.insert(socket, new Transfer);
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QIODevice::bytesWritten, this, [this, socket] { writeMoreBody(socket); });
        // writeMoreBody counts both plain and encrypted bytes against the limit, so the draining
        // of either buffer may make room for more.
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { writeMoreBody(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            // Taking the entry out of the map is what tells releaseHeld and the other handlers
            // that this connection is gone.
            delete m_transfers.take(socket);
            socket->deleteLater();
        });
        // Bytes may have arrived before readyRead was connected, and no new signal would announce
        // them.
        readRequest(socket);
    }
}

void HttpsTestServer::readRequest(QSslSocket *socket)
{
    Transfer *transfer = m_transfers.value(socket);
    if (!transfer || transfer->responding)
        return;
    transfer->requestBuffer += socket->readAll();
    // The blank line ends the headers; until it comes, the bytes stay in requestBuffer for the
    // next call.
    const qsizetype end = transfer->requestBuffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Splitting on the line feed leaves a carriage return on the header lines, which trimmed()
    // takes off the values below.
    const QList<QByteArray> lines = transfer->requestBuffer.left(end).split('\n');
    Request request;
    // The query is dropped, so "/a?b=1" is recorded and routed as "/a"; value() yields an empty
    // string when the line has too few words.
    request.path = QString::fromUtf8(lines.value(0).split(' ').value(1)).section(u'?', 0, 0);
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[index].left(colon).trimmed().toLower(), lines[index].mid(colon + 1).trimmed());
    }
    // A request with a body (a webhook's post) is answered once the whole body has come.
    const qsizetype bodyLength = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the length of the blank-line mark: with the headers ending at 100 and a length of
    // 10, the request is complete at 114 bytes.
    if (transfer->requestBuffer.size() - (end + 4) < bodyLength)
        return;
    request.method = QString::fromLatin1(lines.value(0).split(' ').value(0));
    request.body = transfer->requestBuffer.mid(end + 4, bodyLength);
    m_requests.append(request);
    // From here on readRequest ignores the socket, so a connection gets one answer at most.
    transfer->responding = true;
    const Response response = m_routes.value(request.path, Response::withStatus(404, "no route"));
    if (response.held) {
        m_held.append({socket, response});
        return;
    }
    startResponse(socket, response);
}

void HttpsTestServer::releaseHeld()
{
    // The list is emptied first, so heldCount() is already 0 while the answers go out.
    const QList<QPair<QSslSocket *, Response>> held = std::exchange(m_held, {});
    for (const auto &[socket, response] : held) {
        if (m_transfers.contains(socket)) // the client may have given up meanwhile
            startResponse(socket, response);
    }
}

void HttpsTestServer::startResponse(QSslSocket *socket, const Response &response)
{
    Transfer *transfer = m_transfers.value(socket);
    qint64 length = response.body.size();
    if (!response.bodyFile.isEmpty()) {
        transfer->bodyFile = std::make_unique<QFile>(response.bodyFile);
        if (!transfer->bodyFile->open(QIODevice::ReadOnly))
            qFatal("the HTTPS test server cannot read %s", qPrintable(response.bodyFile));
        length = transfer->bodyFile->size();
    } else {
        transfer->body = response.body;
    }
    transfer->cut = response.cutAfter >= 0;
    transfer->stall = response.stallAfterCut;
    // Content-Length below still announces the full length: a body of 1000 bytes with cutAfter 300
    // promises 1000 and sends 300. A cutAfter of 0 sends the head alone, and one past the end
    // sends the whole body.
    transfer->toSend = transfer->cut ? std::min(response.cutAfter, length) : length;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.sendContentLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    writeMoreBody(socket);
}

// Feeds the socket a piece at a time so that a large file never sits whole in its buffer.
void HttpsTestServer::writeMoreBody(QSslSocket *socket)
{
    Transfer *transfer = m_transfers.value(socket);
    if (!transfer || !transfer->responding || transfer->done)
        return;
    // A body of 600 KiB goes as pieces of 256, 256 and 88 KiB. When the buffers are full the loop
    // ends, and the next written-bytes signal resumes it from `sent`.
    while (transfer->sent < transfer->toSend && socket->bytesToWrite() + socket->encryptedBytesToWrite() < socketBufferLimit) {
        const qint64 size = std::min(pieceSize, transfer->toSend - transfer->sent);
        const QByteArray piece = transfer->bodyFile ? transfer->bodyFile->read(size) : transfer->body.mid(transfer->sent, size);
        if (piece.isEmpty())
            break;
        socket->write(piece);
        transfer->sent += piece.size();
    }
    // An empty body gets here without entering the loop, so it too ends the connection.
    if (transfer->sent >= transfer->toSend)
        finish(socket);
}

void HttpsTestServer::finish(QSslSocket *socket)
{
    Transfer *transfer = m_transfers.value(socket);
    if (transfer->cut && transfer->stall)
        return; // the client waits for the rest, which never comes
    // Set before closing, because the bytes still draining raise signals that call writeMoreBody,
    // which must not finish twice.
    transfer->done = true;
    // Qt sends what is still buffered before it closes, so the last pieces are not lost.
    socket->disconnectFromHost();
}
