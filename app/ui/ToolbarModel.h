#pragma once

// What the catalogue window's toolbar shows, as pure functions of the window's state: the context
// items that come and go (back to the parent folder, the media navigation, the activity
// indicators, Clear Filters) and the titles and help of the command items that change with the
// state (the rotate control turned by Alt, the lock). Whether a command item may be chosen, and
// what it does, is its menu command's rule and route (AppCommands), not the toolbar's.
// Any thread.

#include "MenuCommand.h"

#include "Branwick/ViewMode.h"

#include <QString>

#include <optional>

namespace Trovella {

struct ToolbarInputs {
    Branwick::ViewMode viewMode = Branwick::ViewMode::thumbnails;
    Branwick::ViewMode mediaReturnMode = Branwick::ViewMode::thumbnails;
    bool inWindowSlideshow = false;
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
    bool isOptionDown = false;
    bool isLocked = false;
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
    MenuCommand rotateCommand = MenuCommand::rotateCounterclockwise;
    QString rotateTitle;
    QString rotateHelp;
    bool lockChecked = false;
    QString lockTitle;
    QString lockHelp;

    bool operator==(const ToolbarState&) const = default;
};

ToolbarState toolbarState(const ToolbarInputs& inputs);

} // namespace Trovella
