/*
 * Derives the toolbar's whole state from the inputs in one pass, keeping nothing between calls.
 * Several context items hang on one shared condition, whether a single medium is being browsed.
 */
#include "ToolbarModel.h"

namespace Trovella {

using Branwick::ViewMode;

ToolbarState toolbarState(const ToolbarInputs& in)
{
    ToolbarState s;
    const bool mediaBrowsing
        = in.viewMode == ViewMode::media && !in.inWindowSlideshow && !in.showsTiles && !in.showsReview;

    // Tests whether a name is present, not what it says; the dereference below relies on this
    // check.
    s.showsBackToParent = in.backDestinationName && !in.inWindowSlideshow && !in.showsReview;
    if (s.showsBackToParent)
        s.backToParentHelp = QStringLiteral("Return to ") + *in.backDestinationName;
    s.showsMediaNavigation = mediaBrowsing;
    // Every return mode other than the list reads as "Thumbnails". The text is filled in even
    // while the navigation is hidden.
    s.mediaBackHelp = QStringLiteral("Return to ")
        + (in.mediaReturnMode == ViewMode::list ? QStringLiteral("List") : QStringLiteral("Thumbnails"))
        + QStringLiteral(" (Esc or Return)");
    s.previousEnabled = mediaBrowsing && in.canStepBack;
    s.nextEnabled = mediaBrowsing && in.canStepForward;
    s.showsImportIndicator = in.isImporting;
    s.showsRegenerationIndicator = in.isRegenerating;
    s.showsExportIndicator = in.isExporting;
    s.showsClearFilters = in.hasActiveFilters;

    // Command, title and help switch together, so the button always describes the turn it will
    // make.
    if (in.isOptionDown) {
        s.rotateCommand = MenuCommand::rotateClockwise;
        s.rotateTitle = QStringLiteral("Rotate Clockwise");
        s.rotateHelp = QStringLiteral("Rotate clockwise (%1)").arg(shortcutText(MenuCommand::rotateClockwise));
    } else {
        s.rotateCommand = MenuCommand::rotateCounterclockwise;
        s.rotateTitle = QStringLiteral("Rotate Counterclockwise");
        s.rotateHelp = QStringLiteral("Rotate counterclockwise (%1) \u2014 hold Alt to go the other way")
                           .arg(shortcutText(MenuCommand::rotateCounterclockwise));
    }
    s.lockChecked = in.isLocked;
    // The title names the present state when locked, but the action when unlocked; the help names
    // the action in both.
    s.lockTitle = in.isLocked ? QStringLiteral("Locked") : QStringLiteral("Lock Catalogue");
    s.lockHelp = in.isLocked ? QStringLiteral("Unlock the catalogue")
                             : QStringLiteral("Lock the catalogue to prevent any changes");
    return s;
}

} // namespace Trovella
