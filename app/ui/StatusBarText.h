#pragma once

// The texts of the catalogue window's status bar: the catalogue's sizes or a status message on the
// left, the counts of the current view on the right, and the viewer's zoom read-out. Pure
// functions of plain values, so they are tested without a window. Any thread.

#include <QString>

#include <cstdint>
#include <optional>

namespace Trovella {

// "Catalogue 1.2 MB | Media 3.4 GB"; empty while no catalogue file exists.
QString statusSizeSummary(bool hasStore, std::int64_t catalogueBytes, std::int64_t mediaBytes);

struct StatusCounts {
    std::int64_t scopeCount = 0; // items of the library or the shown album
    bool allImages = false;
    bool showsHiddenOnly = false;
    std::int64_t displayCount = 0;
    std::int64_t hiddenInScope = 0;
    std::int64_t hiddenMatchCount = 0;
    std::int64_t selectedCount = 0;
};
// "3 items | 3 visible | 1 hidden | 2 selected", numbers in the locale's grouping.
QString statusCountSummary(const StatusCounts& counts);

struct StatusMessages {
    std::optional<QString> dragRefusal;
    bool isOpening = false;
    bool placementArmed = false;
};
// The message that replaces the size summary, or none.
std::optional<QString> statusMessage(const StatusMessages& messages);

// The zoom percentage "150%" (halves away from zero), or none when nothing is zoomable.
std::optional<QString> zoomReadout(double magnification, double actualMagnification, double originalScaleFactor);

} // namespace Trovella
