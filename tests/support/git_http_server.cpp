#include "git_http_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QUrl>

GitHttpServer::GitHttpServer(QString projectRoot, QString username, QString token, QObject *parent)
    : QObject(parent), m_projectRoot(std::move(projectRoot)), m_username(std::move(username)), m_token(std::move(token))
{
    connect(&m_server, &QTcpServer::newConnection, this, &GitHttpServer::accept);
}

GitHttpServer::~GitHttpServer()
{
    stop();
}

bool GitHttpServer::start()
{
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost);
}

void GitHttpServer::stop()
{
    m_server.close();
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

QString GitHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void GitHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_buffers.remove(socket))
                socket->deleteLater();
        });
    }
}

void GitHttpServer::readFrom(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    Request request;
    if (m_stalled || !parseRequest(buffer, request))
        return;
    if (!authorised(request)) {
        ++m_refusedRequests;
        refuse(socket);
        return;
    }
    if (m_observer)
        m_observer();
    runBackend(socket, request);
}

// Reads one whole request (headers, then a body by length or in chunks) and takes it out of the
// buffer; false while it is incomplete.
bool GitHttpServer::parseRequest(QByteArray &buffer, Request &request) const
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }

    qsizetype position = headerEnd + 4;
    if (request.headers.value("transfer-encoding").toLower() == "chunked") {
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", position);
            if (lineEnd < 0)
                return false;
            const qsizetype size = buffer.mid(position, lineEnd - position).split(';').value(0).toLongLong(nullptr, 16);
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            request.body += buffer.mid(lineEnd + 2, size);
            position = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
    } else {
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < position + length)
            return false;
        request.body = buffer.mid(position, length);
        position += length;
    }
    buffer.remove(0, position);
    return true;
}

bool GitHttpServer::authorised(const Request &request) const
{
    const QByteArray expected = "Basic " + (m_username + u':' + m_token).toUtf8().toBase64();
    return request.headers.value("authorization") == expected;
}

void GitHttpServer::refuse(QTcpSocket *socket)
{
    socket->write("HTTP/1.1 401 Unauthorized\r\n"
                  "WWW-Authenticate: Basic realm=\"Sendaluz GitLab\"\r\n"
                  "Content-Length: 0\r\n"
                  "Connection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void GitHttpServer::runBackend(QTcpSocket *socket, const Request &request)
{
    const QUrl target(QString::fromLatin1("http://127.0.0.1") + QString::fromLatin1(request.target));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_PROJECT_ROOT"), m_projectRoot);
    environment.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GATEWAY_INTERFACE"), QStringLiteral("CGI/1.1"));
    environment.insert(QStringLiteral("SERVER_PROTOCOL"), QStringLiteral("HTTP/1.1"));
    environment.insert(QStringLiteral("REQUEST_METHOD"), QString::fromLatin1(request.method));
    environment.insert(QStringLiteral("PATH_INFO"), target.path());
    environment.insert(QStringLiteral("QUERY_STRING"), target.query(QUrl::FullyEncoded));
    environment.insert(QStringLiteral("CONTENT_TYPE"), QString::fromLatin1(request.headers.value("content-type")));
    environment.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request.body.size()));
    environment.insert(QStringLiteral("REMOTE_USER"), m_username);
    environment.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("HTTP_GIT_PROTOCOL"), QString::fromLatin1(request.headers.value("git-protocol")));
    environment.insert(QStringLiteral("HTTP_CONTENT_ENCODING"),
                       QString::fromLatin1(request.headers.value("content-encoding")));

    auto *backend = new QProcess(this);
    backend->setProcessEnvironment(environment);
    connect(backend, &QProcess::finished, this, [this, socket, backend] { answerFromBackend(socket, backend); });
    backend->start(QStringLiteral("git"), {QStringLiteral("http-backend")});
    backend->write(request.body);
    backend->closeWriteChannel();
}

// Turns the CGI answer (headers with an optional Status line, a blank line, the body) into an
// HTTP response.
void GitHttpServer::answerFromBackend(QTcpSocket *socket, QProcess *backend)
{
    backend->deleteLater();
    if (!m_buffers.contains(socket))
        return;
    const QByteArray output = backend->readAllStandardOutput();
    qsizetype separator = output.indexOf("\r\n\r\n");
    qsizetype bodyStart = separator + 4;
    if (separator < 0) {
        separator = output.indexOf("\n\n");
        bodyStart = separator + 2;
    }
    if (separator < 0) {
        separator = output.size();
        bodyStart = output.size();
    }
    QByteArray status = "200 OK";
    QByteArray headers;
    for (const QByteArray &rawLine : output.left(separator).split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.toLower().startsWith("status:"))
            status = line.mid(7).trimmed();
        else
            headers += line + "\r\n";
    }
    const QByteArray body = output.mid(bodyStart);
    ++m_answeredRequests;
    socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}
