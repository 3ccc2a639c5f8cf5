#pragma once

// The address pattern of the map tiles the user chose, such as "https://tiles.example/{z}/{x}/{y}.png".
// The text comes from the preferences and is not trusted: an address is only ever made by putting
// the three tile numbers in place of "{z}", "{x}" and "{y}", and only http and https addresses with
// a host are accepted, so no other scheme or placeholder reaches the network.
// A plain value; any thread.

#include "WebMercator.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Branwick {

class MapTileTemplate {
public:
    // The preference that holds the pattern; none by default, and then the map draws no tiles.
    static constexpr const char* preferenceKey = "mapTileURLTemplate";

    // None for an empty text, a scheme other than http or https, a missing host, a missing
    // placeholder or any other text in braces.
    static std::optional<MapTileTemplate> parse(const QString& text);

    const QString& text() const { return m_text; }
    QUrl url(WebMercator::Tile tile) const;
    // Names the pattern's tiles on disk, so tiles of another pattern are never taken for these.
    QString cacheKey() const;

    bool operator==(const MapTileTemplate&) const = default;

private:
    explicit MapTileTemplate(QString text)
        : m_text(std::move(text))
    {
    }
    QString substituted(int z, int x, int y) const;

    QString m_text;
};

} // namespace Branwick
