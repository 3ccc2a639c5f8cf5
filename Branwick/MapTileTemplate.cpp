/*
 * Checks a tile address pattern once, in parse, and then makes addresses from it by plain text
 * replacement. The constructor is private, so parse is the way from a text to a pattern, and url
 * relies on its checks.
 */
#include "MapTileTemplate.h"

#include <QCryptographicHash>

namespace Branwick {

std::optional<MapTileTemplate> MapTileTemplate::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (const char* placeholder : { "{z}", "{x}", "{y}" }) {
        if (!trimmed.contains(QLatin1String(placeholder)))
            return std::nullopt;
    }
    const MapTileTemplate candidate(trimmed);
    // With the known placeholders replaced by 0, a brace still left means an unknown one, such as
    // "{s}", or a stray brace.
    const QString sample = candidate.substituted(0, 0, 0);
    if (sample.contains(u'{') || sample.contains(u'}'))
        return std::nullopt;
    const QUrl url(sample, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return candidate;
}

QString MapTileTemplate::substituted(int z, int x, int y) const
{
    QString text = m_text;
    text.replace(QLatin1String("{z}"), QString::number(z));
    text.replace(QLatin1String("{x}"), QString::number(x));
    text.replace(QLatin1String("{y}"), QString::number(y));
    return text;
}

QUrl MapTileTemplate::url(WebMercator::Tile tile) const
{
    return QUrl(substituted(tile.z, tile.x, tile.y), QUrl::StrictMode);
}

QString MapTileTemplate::cacheKey() const
{
    // Hex digits are valid in a folder name whatever the pattern contains; 32 of them keep 128
    // bits of the hash.
    return QString::fromLatin1(QCryptographicHash::hash(m_text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace Branwick
