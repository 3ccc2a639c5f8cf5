#pragma once

// An item's free-text annotations. Every field optional; an empty text is present, not absent.
// A plain value, coded as JSON with absent fields left out and dates as seconds since 2001.

#include "AnnotationField.h"

#include "Branwick/Date.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace Trovella {

struct ItemAnnotations {
    std::optional<QString> event;
    std::optional<Branwick::Date> eventDate;
    std::optional<QString> creator;
    std::optional<QString> copyright;
    std::optional<QString> location;
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<double> posterTime; // seconds into a video

    bool isEmpty() const;
    // The text field that field names.
    std::optional<QString>& text(AnnotationField field);
    const std::optional<QString>& text(AnnotationField field) const;

    nlohmann::ordered_json toJSON() const;
    // Throws nlohmann::json::exception on a value of the wrong type.
    static ItemAnnotations fromJSON(const nlohmann::json& object);

    bool operator==(const ItemAnnotations&) const = default;
};

} // namespace Trovella
