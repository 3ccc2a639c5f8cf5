// The text stored in items.metadata: cleaning image properties and writing the JSON.

#include "MediaFileProcessor.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cmath>
#include <string>

namespace Branwick::MediaFileProcessor {

using nlohmann::json;

namespace {

constexpr qsizetype maxStringLength = 512;
constexpr std::size_t maxArrayElements = 64;

// Counted in user-perceived characters, so an accented letter written decomposed or an emoji with
// modifiers counts once.
bool isShortEnough(const std::string& text)
{
    const QString string = QString::fromStdString(text);
    if (string.size() <= maxStringLength)
        return true; // never more characters than UTF-16 units
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, string);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count > maxStringLength)
            return false;
    }
    return true;
}

bool isMakerNoteKey(const std::string& key)
{
    const QString text = QString::fromStdString(key);
    return text.contains(QLatin1String("makernote"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("makerapple"), Qt::CaseInsensitive);
}

// What the serialiser accepts: finite numbers all the way down.
bool isValidJSON(const json& value)
{
    switch (value.type()) {
    case json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case json::value_t::array:
    case json::value_t::object:
        for (const json& element : value)
            if (!isValidJSON(element))
                return false;
        return true;
    case json::value_t::binary:
    case json::value_t::discarded:
        return false;
    default:
        return true;
    }
}

} // namespace

std::optional<json> sanitizeMetadata(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return value;
    case json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            return std::nullopt;
        return value;
    case json::value_t::string:
        if (!isShortEnough(value.get_ref<const std::string&>()))
            return std::nullopt;
        return value;
    case json::value_t::array: {
        json cleaned = json::array();
        std::size_t considered = 0;
        for (const json& element : value) {
            if (considered++ == maxArrayElements)
                break;
            if (std::optional<json> kept = sanitizeMetadata(element))
                cleaned.push_back(std::move(*kept));
        }
        if (cleaned.empty())
            return std::nullopt;
        return cleaned;
    }
    case json::value_t::object: {
        json cleaned = json::object();
        for (const auto& [key, member] : value.items()) {
            if (isMakerNoteKey(key))
                continue;
            if (std::optional<json> kept = sanitizeMetadata(member))
                cleaned[key] = std::move(*kept);
        }
        if (cleaned.empty())
            return std::nullopt;
        return cleaned;
    }
    default:
        return std::nullopt; // null, binary data, discarded values
    }
}

std::optional<QString> metadataText(const json& object)
{
    if (!object.is_object() || !isValidJSON(object))
        return std::nullopt;
    std::string text;
    try {
        // nlohmann::json keeps object members sorted by key.
        text = object.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt; // a string that is not UTF-8
    }
    // "/" occurs only inside strings in JSON text, so every one of them can be escaped in place.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '/')
            escaped += "\\/";
        else
            escaped += c;
    }
    return QString::fromStdString(escaped);
}

} // namespace Branwick::MediaFileProcessor
