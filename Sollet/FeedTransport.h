#pragma once

// How the update checker fetches its feed: one request in, the answer (status, body, entity tag)
// or a failure out, so that tests can put another implementation in the network's place.
// NetworkFeedTransport is the real one over Qt Network. It follows a redirect only to https on
// the host of the first request (every hop judged against that host), at most maxRedirects
// times; a redirect it will not follow is delivered as the 3xx answer it is. The request's
// transfer time-out ends a request that receives nothing for that long, and a body larger than
// maxFeedBytes ends it too, so an oversized feed is never handed on (or stored).
// Thread affinity: GUI thread only (answers arrive through its event loop). Owned by the update
// checker; requests still running when it is destroyed are dropped without an answer.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Sollet {

struct FeedResponse {
    bool isHTTP = true;
    int status = 0;
    QByteArray body;
    std::optional<QByteArray> etag; // the "ETag" header exactly as received

    bool operator==(const FeedResponse&) const = default;
};

struct FeedFetchResult {
    std::optional<QString> error; // a transport failure, as the user reads it
    FeedResponse response; // when there is no error
};

class FeedTransport {
public:
    using Completion = std::function<void(FeedFetchResult)>;
    virtual ~FeedTransport() = default;
    // Calls done once, later, from the event loop (never from within fetch).
    virtual void fetch(const QNetworkRequest& request, Completion done) = 0;
};

// The redirect rule of one request: follow only https on the same host as the first request.
struct SameHostRedirectGuard {
    std::optional<QString> host; // lowercased; none when the request had no host

    static SameHostRedirectGuard forRequest(const QUrl& url);
    bool allowsRedirect(const QUrl& proposed) const;
};

class NetworkFeedTransport : public QObject, public FeedTransport {
    Q_OBJECT
public:
    static constexpr int maxRedirects = 5;
    static constexpr qint64 maxFeedBytes = 1024 * 1024;

    // tls, when given, replaces the default TLS configuration (tests trust their own certificate).
    explicit NetworkFeedTransport(std::optional<QSslConfiguration> tls = std::nullopt, QObject* parent = nullptr);
    ~NetworkFeedTransport() override;

    void fetch(const QNetworkRequest& request, Completion done) override;

private:
    void fetchHop(QNetworkRequest request, SameHostRedirectGuard guard, int hops, Completion done);

    QNetworkAccessManager m_manager;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace Sollet
