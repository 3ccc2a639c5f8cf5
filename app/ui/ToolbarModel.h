#pragma once

// What the catalogue window's toolbar shows and enables, as pure functions of the window's state:
// the context items that come and go (back to the parent folder, the media navigation, the
// activity indicators, Clear Filters) and the command items that are only enabled or disabled.
// Any thread.

#include "Branwick/ViewMode.h"

#include <QString>

#include <optional>

namespace Trovella {

struct ToolbarInputs {
    Branwick::ViewMode viewMode = Branwick::ViewMode::thumbnails;
    Branwick::ViewMode mediaReturnMode = Branwick::ViewMode::thumbnails;
    bool inWindowSlideshow = false;
    bool fullScreenSlideshow = false;
    bool showsReview = false; // duplicates or similar images
    bool showsTiles = false; // a folder's tiles or all albums
    // Where Back leads from a shown album or folder: none, or the parent's name ("All Albums"
    // for the grid of all albums).
    std::optional<QString> backDestinationName;
    bool canStepBack = false;
    bool canStepForward = false;
    bool isImporting = false;
    bool isRegenerating = false;
    bool isExporting = false;
    bool hasActiveFilters = false;
    bool hasSlideshowContent = false;
    bool hasRotationTargets = false;
    bool isOptionDown = false;
    bool isLocked = false;
    bool hasStore = false;
};

struct ToolbarState {
    // Context items
    bool showsBackToParent = false;
    QString backToParentHelp;
    bool showsMediaNavigation = false;
    QString mediaBackHelp;
    bool previousEnabled = false;
    bool nextEnabled = false;
    bool showsImportIndicator = false;
    bool showsRegenerationIndicator = false;
    bool showsExportIndicator = false;
    bool showsClearFilters = false;
    // Command items
    bool thumbnailSizeEnabled = false;
    bool slideshowEnabled = false;
    QString rotateTitle;
    QString rotateSymbol;
    QString rotateHelp;
    int rotateQuarterTurns = 0;
    bool rotateEnabled = false;
    bool addMediaEnabled = false;
    bool lockEnabled = false;
    bool lockChecked = false;
    QString lockSymbol;
    QString lockHelp;
    bool advancedSearchEnabled = false;

    bool operator==(const ToolbarState&) const = default;
};

ToolbarState toolbarState(const ToolbarInputs& inputs);

} // namespace Trovella
