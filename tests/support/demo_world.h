#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The demo world of demo/ started for one test program: the local "GitLab" serving the demo
// repository and the ticket site, on free loopback ports, with a state folder of their own, so a
// demo started by `make run` on the same machine is left alone. The servers stop with this object.
class DemoWorld {
public:
    DemoWorld();
    ~DemoWorld();
    DemoWorld(const DemoWorld &) = delete;
    DemoWorld &operator=(const DemoWorld &) = delete;

    // Empty once the servers answer; otherwise what went wrong, with the scripts' output.
    const QString &startError() const { return m_startError; }

    QString repositoryUrl() const;
    QString siteUrl() const;
    QString user() const { return m_user; }
    QString token() const { return m_token; }
    static QString branch();
    // A card number that the site's payment form refuses.
    static QString refusedCardNumber();

private:
    QProcessEnvironment serverEnvironment() const;
    bool runServerScript(const QString &name, QString *output) const;

    QTemporaryDir m_state;
    quint16 m_gitPort = 0;
    quint16 m_sitePort = 0;
    QString m_user = QStringLiteral("qa-demo");
    QString m_token;
    QString m_startError;
};
