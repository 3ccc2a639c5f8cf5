#pragma once

// Which hosts a release's download and notes links may point to: https only, on the feed's own
// host or on the code-hosting host where releases are also published. Only the host counts (not
// port, path or query), compared lowercased and exactly, so a subdomain is refused.
// An immutable value: any thread.

#include <QString>
#include <QUrl>

namespace Sollet {

struct HostPolicy {
    QString feedHost; // lowercased; "" when the feed URL has none

    bool operator==(const HostPolicy&) const = default;

    // The feed URL's host, percent-encoded and lowercased.
    static HostPolicy forFeed(const QUrl& feedURL);
    // The one code-hosting host releases may be published on.
    static const QString& codeHostingHost();

    bool allows(const QUrl& link) const;
};

// A URL's host in its percent-encoded form, lowercased; "" when it has none.
QString lowercasedHost(const QUrl& url);

} // namespace Sollet
