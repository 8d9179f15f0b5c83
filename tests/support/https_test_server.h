#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

class QSslServer;
class QSslSocket;

// An HTTPS/1.1 server on 127.0.0.1 for the update tests and benchmark. Its certificate is made
// by the `openssl` command when the first server of the process starts; only clients that are
// handed `certificate()` trust it. Each path answers with a configured response: JSON, a file
// streamed from disk, a redirect, an error status, a body without its length, a connection that
// is cut or that stalls part-way through the body. Every connection is closed after its answer.
class HttpsTestServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QString bodyFile;                 // streamed from this file instead of `body`
        QList<QPair<QByteArray, QByteArray>> headers;
        bool sendContentLength = true;    // false: the body ends when the connection closes
        qint64 cutAfter = -1;             // send this many body bytes, then drop the connection
        bool stallAfterCut = false;       // keep the connection open and silent instead
        bool held = false;                // the answer waits until releaseHeld() (a slow server)

        static Response json(const QByteArray &text);
        static Response redirect(const QString &location, int status = 302);
        static Response withStatus(int status, const QByteArray &body = {});
        static Response file(const QString &path);
    };

    struct Request {
        QString path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QString method;
        QByteArray body; // as long as its Content-Length says
    };

    explicit HttpsTestServer(QObject *parent = nullptr);
    ~HttpsTestServer() override;

    QString baseUrl() const;                 // https://127.0.0.1:<port>
    QString urlFor(const QString &path) const;
    static QSslCertificate certificate();     // the one trust anchor of the tests
    static QString certificatePath();         // the same, as a PEM file

    void setRoute(const QString &path, const Response &response);
    QList<Request> requests() const { return m_requests; }
    QStringList requestedPaths() const;
    // Requests whose held answers have not been sent yet; releaseHeld() sends them.
    int heldCount() const { return int(m_held.size()); }
    void releaseHeld();

private:
    void acceptPending();
    void readRequest(QSslSocket *socket);
    void startResponse(QSslSocket *socket, const Response &response);
    void writeMoreBody(QSslSocket *socket);
    void finish(QSslSocket *socket);

    struct Transfer;
    QSslServer *m_server = nullptr;
    QHash<QString, Response> m_routes;
    QList<Request> m_requests;
    QHash<QSslSocket *, Transfer *> m_transfers;
    QList<QPair<QSslSocket *, Response>> m_held;
};
