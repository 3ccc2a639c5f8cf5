/*
 * Fetches a feed with one GET per redirect hop and reports either an error text or a response.
 * fetch fixes the redirect guard from the first URL; fetchHop sends the request and, on a redirect
 * the guard accepts, calls itself with the next URL, handing on the guard and the completion. The
 * time-out and size handlers of a hop record why they abort in a shared value, which the finished
 * handler reads to choose its message.
 */
#include "FeedTransport.h"

#include "HostPolicy.h"

#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace Sollet {

SameHostRedirectGuard SameHostRedirectGuard::forRequest(const QUrl& url)
{
    const QString host = lowercasedHost(url);
    return SameHostRedirectGuard { host.isEmpty() ? std::nullopt : std::optional<QString>(host) };
}

// A guard made from a URL without a host refuses every redirect, and a step down from https to
// http is refused even on the same host.
bool SameHostRedirectGuard::allowsRedirect(const QUrl& proposed) const
{
    if (!host || !proposed.isValid())
        return false;
    const QString proposedHost = lowercasedHost(proposed);
    return !proposedHost.isEmpty() && proposed.scheme().toLower() == QLatin1String("https") && proposedHost == *host;
}

NetworkFeedTransport::NetworkFeedTransport(std::optional<QSslConfiguration> tls, QObject* parent)
    : QObject(parent)
    , m_tls(std::move(tls))
{
}

// The finished handlers have this as their context, so disconnecting it keeps the manager's aborts
// from running a completion.
NetworkFeedTransport::~NetworkFeedTransport()
{
    // The manager aborts its replies as it goes; nobody is waiting for those answers any more.
    for (QNetworkReply* reply : m_manager.findChildren<QNetworkReply*>())
        reply->disconnect(this);
}

void NetworkFeedTransport::fetch(const QNetworkRequest& request, Completion done)
{
    fetchHop(request, SameHostRedirectGuard::forRequest(request.url()), 0, std::move(done));
}

void NetworkFeedTransport::fetchHop(QNetworkRequest request, SameHostRedirectGuard guard, int hops, Completion done)
{
    // Redirects are judged here, hop by hop, not by Qt's own policy.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (m_tls)
        request.setSslConfiguration(*m_tls);
    // Read before it is zeroed below, because the timer and the next hop both need it.
    const int timeout = request.transferTimeout();
    // The transport's own timer, so that a time-out reads as one and not as a cancellation.
    request.setTransferTimeout(0);

    QNetworkReply* reply = m_manager.get(request);
    enum class Ending { answer, timedOut, tooLarge };
    // Shared by the lambdas and set before each abort, since abort emits finished synchronously
    // and that handler reads it at once.
    auto ending = std::make_shared<Ending>(Ending::answer);

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    if (timeout > 0) {
        timer->setInterval(timeout);
        timer->start();
    }
    connect(timer, &QTimer::timeout, reply, [reply, ending] {
        *ending = Ending::timedOut;
        reply->abort();
    });
    auto checkSize = [reply, ending](qint64 bytes) {
        // Exactly 1048576 bytes pass and one more aborts. Once an ending is recorded, later
        // signals do not abort again.
        if (bytes > maxFeedBytes && *ending == Ending::answer) {
            *ending = Ending::tooLarge;
            reply->abort();
        }
    };
    // A declared length over the limit ends the request early; a reply that declares none is
    // measured as its bytes arrive.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [timer, timeout, checkSize](qint64 received, qint64) {
        // Restarting on progress makes this an idle limit: at 30000 ms, a two-minute download
        // passes if no gap reaches 30 seconds.
        if (timeout > 0)
            timer->start();
        checkSize(received);
    });

    connect(reply, &QNetworkReply::finished, this,
        [this, reply, request, timeout, guard = std::move(guard), hops, ending, done = std::move(done)]() mutable {
            reply->deleteLater();
            switch (*ending) {
            case Ending::timedOut:
                done({ tr("The request timed out."), {} });
                return;
            case Ending::tooLarge:
                done({ tr("The update information is larger than %1 KB.").arg(maxFeedBytes / 1024), {} });
                return;
            case Ending::answer:
                break;
            }
            // Having a status means the server answered, so a 404 is delivered as a response and
            // not as an error.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                done({ reply->error() == QNetworkReply::NoError ? tr("The server gave no answer.")
                                                                : reply->errorString(),
                    {} });
                return;
            }
            FeedResponse response;
            response.status = status.toInt();
            // A 304 without a Location header skips this branch and is delivered with its status.
            if (response.status >= 300 && response.status < 400 && reply->hasRawHeader("Location")) {
                const QUrl target = request.url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
                if (guard.allowsRedirect(target)) {
                    // hops counts the redirects already followed: 0 to 4 lead on, and a redirect
                    // of the sixth request (hops 5) fails.
                    if (hops >= maxRedirects) {
                        done({ tr("The server redirected the request too many times."), {} });
                        return;
                    }
                    QNetworkRequest next = request;
                    next.setUrl(target);
                    // The captured request carries the zeroed time-out, so the original value is
                    // put back for the next hop.
                    next.setTransferTimeout(timeout);
                    fetchHop(next, std::move(guard), hops + 1, std::move(done));
                    return;
                }
            }
            response.body = reply->readAll();
            if (response.body.size() > maxFeedBytes) {
                done({ tr("The update information is larger than %1 KB.").arg(maxFeedBytes / 1024), {} });
                return;
            }
            if (reply->hasRawHeader("ETag"))
                response.etag = reply->rawHeader("ETag");
            done({ std::nullopt, std::move(response) });
        });
}

} // namespace Sollet
