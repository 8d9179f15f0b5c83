#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

class QProcess;
class QTcpSocket;

// A git server on 127.0.0.1 for tests: git's own `git http-backend` run as a CGI program for
// every request, behind Basic authentication that accepts one user name and token. It serves
// every repository below its project root (a bare repository at <root>/java/x.git has the
// address /java/x.git). It can also hold every request unanswered, to let time limits pass.
class GitHttpServer : public QObject {
    Q_OBJECT

public:
    GitHttpServer(QString projectRoot, QString username, QString token, QObject *parent = nullptr);
    ~GitHttpServer() override;

    bool start();
    // Stops listening and drops every open connection.
    void stop();
    QString url(const QString &path) const;

    // While stalled, requests are read but never answered.
    void setStalled(bool stalled) { m_stalled = stalled; }
    // Called for every authenticated request before it is answered, while the git client that
    // sent it is waiting.
    void setRequestObserver(std::function<void()> observer) { m_observer = std::move(observer); }
    int refusedRequests() const { return m_refusedRequests; }
    int answeredRequests() const { return m_answeredRequests; }

private:
    struct Request {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    bool parseRequest(QByteArray &buffer, Request &request) const;
    bool authorised(const Request &request) const;
    void refuse(QTcpSocket *socket);
    void runBackend(QTcpSocket *socket, const Request &request);
    void answerFromBackend(QTcpSocket *socket, QProcess *backend);

    QString m_projectRoot;
    QString m_username;
    QString m_token;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_stalled = false;
    std::function<void()> m_observer;
    int m_refusedRequests = 0;
    int m_answeredRequests = 0;
};
