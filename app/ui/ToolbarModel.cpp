#include "ToolbarModel.h"

#include "MenuCommand.h"

namespace Trovella {

using Branwick::ViewMode;

ToolbarState toolbarState(const ToolbarInputs& in)
{
    ToolbarState s;
    const bool slideshowRunning = in.inWindowSlideshow || in.fullScreenSlideshow;
    const bool mediaBrowsing
        = in.viewMode == ViewMode::media && !in.inWindowSlideshow && !in.showsTiles && !in.showsReview;

    s.showsBackToParent = in.backDestinationName && !in.inWindowSlideshow && !in.showsReview;
    if (s.showsBackToParent)
        s.backToParentHelp = QStringLiteral("Return to ") + *in.backDestinationName;
    s.showsMediaNavigation = mediaBrowsing;
    s.mediaBackHelp = QStringLiteral("Return to ")
        + (in.mediaReturnMode == ViewMode::list ? QStringLiteral("List") : QStringLiteral("Thumbnails"))
        + QStringLiteral(" (Esc or Return)");
    s.previousEnabled = mediaBrowsing && in.canStepBack;
    s.nextEnabled = mediaBrowsing && in.canStepForward;
    s.showsImportIndicator = in.isImporting;
    s.showsRegenerationIndicator = in.isRegenerating;
    s.showsExportIndicator = in.isExporting;
    s.showsClearFilters = in.hasActiveFilters;

    // A locked catalogue still switches among the tiers its thumbnails cover; the menu decides.
    s.thumbnailSizeEnabled = !in.isImporting && !in.isRegenerating;
    s.slideshowEnabled = in.hasSlideshowContent && !slideshowRunning && !in.showsTiles && !in.showsReview;
    if (in.isOptionDown) {
        s.rotateTitle = QStringLiteral("Rotate Clockwise");
        s.rotateSymbol = QStringLiteral("arrow.clockwise");
        s.rotateHelp = QStringLiteral("Rotate clockwise (%1)").arg(shortcutText(MenuCommand::rotateClockwise));
        s.rotateQuarterTurns = 1;
    } else {
        s.rotateTitle = QStringLiteral("Rotate Counterclockwise");
        s.rotateSymbol = QStringLiteral("arrow.counterclockwise");
        s.rotateHelp = QStringLiteral("Rotate counterclockwise (%1) \u2014 hold Alt to go the other way")
                           .arg(shortcutText(MenuCommand::rotateCounterclockwise));
        s.rotateQuarterTurns = -1;
    }
    s.rotateEnabled = in.hasRotationTargets && !in.isLocked;
    s.addMediaEnabled = !in.isImporting && !in.isLocked;
    s.lockEnabled = in.hasStore;
    s.lockChecked = in.isLocked;
    s.lockSymbol = in.isLocked ? QStringLiteral("lock") : QStringLiteral("lock.open");
    s.lockHelp = in.isLocked ? QStringLiteral("Unlock the catalogue")
                             : QStringLiteral("Lock the catalogue to prevent any changes");
    s.advancedSearchEnabled = !in.showsTiles && !slideshowRunning && !in.showsReview && in.viewMode != ViewMode::media;
    return s;
}

} // namespace Trovella
