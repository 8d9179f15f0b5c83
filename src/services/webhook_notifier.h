#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Posts a JSON summary to an incoming webhook of a chat tool when runs end. The address often
// carries the tool's token (in its path, query or user part), so it is sent only over HTTPS, or
// over plain HTTP to this machine, never follows a redirect, and is shown only as its scheme,
// host and port. A post that fails is tried once more; its failure is for the caller to report as
// a warning: a notification never fails what ran.
class WebhookNotifier {
public:
    struct Settings {
        std::chrono::milliseconds timeLimit{10000};  // one post, its answer included
        std::chrono::milliseconds retryPause{1000};  // before the second post
        // Trusted besides the system's certificate authorities; production passes none.
        QList<QSslCertificate> extraCaCertificates;
    };

    // Why the address may not be used, as one sentence; nothing when it may: HTTPS to any host,
    // HTTP only to the loopback addresses (127.0.0.0/8, ::1, localhost).
    static std::optional<QString> refusalOf(const QUrl &url);
    // What is ever shown of the address: scheme://host[:port].
    static QString shownAddress(const QUrl &url);

    WebhookNotifier();
    explicit WebhookNotifier(Settings settings);

    // Posts the body as application/json, and once more after a pause when the first post fails
    // (no answer in time, a network error, a status other than 2xx). Nothing when a post was
    // taken; otherwise the reason of the last failure, in which the address shows only as above.
    [[nodiscard]] QCoro::Task<std::optional<QString>> post(QUrl url, QByteArray body) const;

private:
    Settings m_settings;
    std::shared_ptr<QNetworkAccessManager> m_network;
};
