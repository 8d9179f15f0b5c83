/*
 * Sends a JSON body to a web address in at most two attempts and hands back a failure as a
 * sentence, an empty optional meaning success. The address is vetted first, then one request is
 * built and used for both attempts, each with its own timer and reply. What is needed after a
 * suspension lives in the coroutine's own frame, so the notifier may be destroyed meanwhile.
 * Refusals and network error texts both show the address through the same shortened form.
 */
#include "services/webhook_notifier.h"

#include "build_settings.h"
#include "platform/async_task.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoroNetworkReply>

using namespace Qt::StringLiterals;

namespace {

// The coroutine can resume inside the reply's own finished signal, so the reply is released
// through the event loop instead of being deleted while it is still emitting.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; no name is looked up, so a host name other than
    // localhost gives a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Qt's own error texts may quote the whole address; every form of it is replaced by what may show.
QString withoutAddress(QString text, const QUrl &url)
{
    const QString shown = WebhookNotifier::shownAddress(url);
    for (const QString &form : {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded()),
                                url.toString(QUrl::RemoveUserInfo), url.toString(QUrl::RemoveQuery)}) {
        // Replacing an empty string would insert the shown address between all the characters of
        // the text.
        if (!form.isEmpty())
            text.replace(form, shown);
    }
    return text;
}

// One post within the time limit: nothing when it was taken, else why not.
[[nodiscard]] QCoro::Task<std::optional<QString>> postOnce(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                                                           QByteArray body, std::chrono::milliseconds timeLimit)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, body));
    QNetworkReply *const pending = reply.get();
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    // The flag is set before abort(), because abort() emits finished and may resume the coroutine
    // before it returns.
    QObject::connect(&limit, &QTimer::timeout, pending, [&timedOut, pending] {
        timedOut = true;
        pending->abort();
    });
    limit.start(timeLimit);
    co_await pending;
    limit.stop();
    // Tested before the status: a reply aborted halfway through its body may already carry a 200.
    // A limit of 1500 ms reads as "1.5 s".
    if (timedOut)
        co_return u"sin respuesta en %1 s"_s.arg(double(timeLimit.count()) / 1000.0);
    const int status = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300)
        co_return std::nullopt;
    // Zero means that no HTTP answer arrived. Redirects are not followed, so a 302 ends here as a
    // failure.
    if (status != 0)
        co_return u"el servidor respondió HTTP %1"_s.arg(status);
    co_return withoutAddress(pending->errorString(), request.url());
}

} // namespace

std::optional<QString> WebhookNotifier::refusalOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s))
        return u"el aviso necesita una dirección http:// o https:// completa"_s;
    if (url.scheme() == u"http"_s && !isLoopbackHost(url.host()))
        return u"el aviso va solo por HTTPS (o por HTTP a este equipo: 127.0.0.1, ::1, localhost), porque la dirección "
               "de un webhook suele llevar su token; se rechaza %1"_s.arg(shownAddress(url));
    return std::nullopt;
}

QString WebhookNotifier::shownAddress(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

WebhookNotifier::WebhookNotifier() : WebhookNotifier(Settings{}) {}

WebhookNotifier::WebhookNotifier(Settings settings)
    : m_settings(std::move(settings)), m_network(std::make_shared<QNetworkAccessManager>())
{
}

QCoro::Task<std::optional<QString>> WebhookNotifier::post(QUrl url, QByteArray body) const
{
    if (const std::optional<QString> refusal = refusalOf(url))
        co_return refusal;
    // The manager outlives every reply of this call, even when the notifier goes first.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    // Copied before the first suspension, since m_settings may be gone when the call resumes.
    const Settings settings = m_settings;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"sendaluz-bot/"_s + QLatin1String(BuildSettings::version));
    // A redirect could lead the summary elsewhere, or the address's token over plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!settings.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.addCaCertificates(settings.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    std::optional<QString> failure = co_await postOnce(network, request, body, settings.timeLimit);
    if (!failure)
        co_return std::nullopt;
    // With the default settings the worst case is about 10 + 1 + 10 = 21 seconds.
    co_await AsyncTask::sleepFor(settings.retryPause);
    failure = co_await postOnce(network, request, body, settings.timeLimit);
    co_return failure;
}
