/*
 * Reduces URLs to a comparable host and accepts an https link whose host equals the feed's or the
 * fixed code-hosting one.
 */
#include "HostPolicy.h"

namespace Sollet {

QString lowercasedHost(const QUrl& url)
{
    return url.host(QUrl::FullyEncoded).toLower();
}

HostPolicy HostPolicy::forFeed(const QUrl& feedURL)
{
    return HostPolicy { lowercasedHost(feedURL) };
}

const QString& HostPolicy::codeHostingHost()
{
    static const QString host = QStringLiteral("github.com");
    return host;
}

bool HostPolicy::allows(const QUrl& link) const
{
    if (link.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = lowercasedHost(link);
    // Without this, a link lacking a host would match an empty feedHost.
    if (host.isEmpty())
        return false;
    return host == feedHost || host == codeHostingHost();
}

} // namespace Sollet
