#pragma once

// The name and colour of one of a catalogue's nine colour labels. Label number n on an item is
// described by the n-th definition. Lists are JSON arrays of {"name", "paletteIndex"} kept in the
// info key "labelDefinitions" and the preference "defaultLabelDefinitions".

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Trovella {

// One palette colour, as 0xRRGGBB for light and dark appearance.
struct LabelColor {
    const char* name;
    std::uint32_t light;
    std::uint32_t dark;
};

struct LabelDefinition {
    QString name;
    int paletteIndex = 0;

    bool operator==(const LabelDefinition&) const = default;

    static constexpr int count = 9;
    // red, orange, yellow, green, teal, blue, purple, pink, brown
    static const std::array<LabelColor, 9>& palette();
    // None for an index outside 0...8; views then draw a neutral colour.
    static std::optional<LabelColor> paletteColor(int index);
    // "Red" 0 ... "Brown" 8.
    static const std::vector<LabelDefinition>& defaults();

    static QString encodeList(const std::vector<LabelDefinition>& definitions);
    // Accepted only as a valid array of exactly nine definitions.
    static std::optional<std::vector<LabelDefinition>> decodeList(const std::optional<QString>& text);
};

} // namespace Trovella
