/*
 * Turns a session's state into menu entries and carries a chosen entry back to the session. Each
 * fill function reads what its menu model needs, lets the model make the entries, and gives
 * fillMenu a callback; the callback passes the entry and its toggle state to a run function, which
 * reads the entry's command as the model's enum and calls the part of the session concerned. A
 * filled menu is a snapshot, so showing newer state takes another fill. The callbacks hold the
 * session through a QPointer and do nothing once it is gone.
 */
#include "SessionMenus.h"

#include "FilterMenuModel.h"
#include "MenuBuilding.h"
#include "ViewMenuModel.h"

#include "app/session/CatalogueSession.h"
#include "app/session/CellInfoLines.h"
#include "app/session/ManualOrdering.h"
#include "app/session/Sorting.h"
#include "app/session/ThumbnailMaintenance.h"

#include <QMenu>
#include <QPointer>

#include <memory>

namespace Trovella {

// Only the leading comparator of the sort order is passed on. With an empty order firstComparator
// keeps its default, which avoids calling front() on an empty list.
SortMenuInputs sortMenuInputs(const CatalogueSession& session)
{
    SortMenuInputs in;
    if (!session.sorting().sortOrder().empty())
        in.firstComparator = session.sorting().sortOrder().front();
    in.manualSortActive = session.sorting().manualSortActive();
    in.shuffled = session.displayList().shuffleOrder().has_value();
    in.isLocked = session.isLocked();
    for (const Album& album : session.albums()) {
        // Initialised by position, so these values must stay in the order of SortMenuAlbum's
        // members.
        SortMenuAlbum entry { album.id, album.name, album.isSmart(), album.manualSourceRaw, album.sort.has_value() };
        in.albums.push_back(entry);
        // An empty optional equals no id, so without an active album activeAlbum keeps its
        // default.
        if (session.activeAlbumID() == album.id)
            in.activeAlbum = entry;
    }
    return in;
}

// The active album is read when the entry is chosen, not when the menu was filled, so the album
// commands act on the album active at that moment.
void runSortEntry(CatalogueSession& session, const MenuEntry& entry, bool checked)
{
    Sorting& sorting = session.sorting();
    ManualOrdering& manual = session.manualOrdering();
    const std::optional<std::int64_t> albumID = session.activeAlbumID();
    switch (SortCommand(entry.command)) {
    case SortCommand::setSortField:
        if (checked) // turning the marked field off does nothing
            sorting.setSortField(Branwick::SortField(entry.argument));
        return;
    // The toggle state is not used: the sorting flips its own direction.
    case SortCommand::toggleSortAscending:
        sorting.toggleSortAscending();
        return;
    case SortCommand::useManualOrder:
        // The toggle reports the value chosen: on turns the manual order on, off returns to the sort.
        manual.useManualOrder(checked);
        return;
    case SortCommand::shuffle:
        sorting.shuffle();
        return;
    // This case and the next two differ only in the source they name: none here, then the library,
    // then the album whose id is the entry's argument. All three need an active album as the
    // target and do nothing without one.
    case SortCommand::useManualOrderFromThisAlbum:
        if (albumID)
            manual.useManualOrderFrom(std::nullopt, *albumID);
        return;
    case SortCommand::useManualOrderFromLibrary:
        if (albumID)
            manual.useManualOrderFrom(ManualOrderSource::library(), *albumID);
        return;
    case SortCommand::useManualOrderFromAlbum:
        if (albumID)
            manual.useManualOrderFrom(ManualOrderSource::album(entry.argument), *albumID);
        return;
    case SortCommand::useCatalogueSort:
        sorting.useCatalogueSort();
        return;
    case SortCommand::none:
        return;
    }
}

ThumbnailSizeInputs thumbnailSizeInputs(const CatalogueSession& session)
{
    ThumbnailSizeInputs in;
    in.tier = session.thumbnailTier();
    in.storedPixels = session.storedThumbnailPixel();
    in.hasItems = session.itemCount() > 0;
    in.isLocked = session.isLocked();
    return in;
}

// A tier entry acts only when it ends up checked; unchecked, it matches neither branch and changes
// nothing. Regenerating ignores the toggle state.
void runThumbnailSizeEntry(CatalogueSession& session, const MenuEntry& entry, bool checked)
{
    // The session refuses what a locked catalogue may not do (a larger tier, a regeneration).
    if (entry.command == int(ThumbnailSizeCommand::selectTier) && checked) {
        // The argument is a pixel size, and one that belongs to no tier is dropped.
        if (const std::optional<ThumbnailTier> tier = thumbnailTierFromPixels(entry.argument))
            session.thumbnailMaintenance().selectThumbnailTier(*tier);
    } else if (entry.command == int(ThumbnailSizeCommand::regenerate)) {
        session.thumbnailMaintenance().regenerateThumbnails();
    }
}

void runCellInfoEntry(CatalogueSession& session, const MenuEntry& entry)
{
    CellInfoLines& lines = session.cellInfoLines();
    switch (CellInfoCommand(entry.command)) {
    case CellInfoCommand::toggleField:
        // The argument is checked before it becomes an enum value. If there were 5 fields, 0 to 4
        // would pass, and -1 and 5 would be ignored.
        if (entry.argument >= 0 && entry.argument < std::int64_t(Branwick::allCellInfoFields.size()))
            lines.toggleCellInfoField(Branwick::CellInfoField(entry.argument));
        return;
    case CellInfoCommand::showNone:
        lines.setCellInfoFields({});
        return;
    case CellInfoCommand::none:
        return;
    }
}

// The menu's actions outlive neither the menu nor, through the guard, the session.
void fillSortMenu(QMenu& menu, CatalogueSession* session)
{
    // There is nothing to read inputs from, and entries left from an earlier fill must not stay.
    if (!session) {
        menu.clear();
        return;
    }
    QPointer<CatalogueSession> guarded(session);
    // The session is read here, during the fill; the callback tests the guard on each choice, as a
    // QPointer turns null when its object is destroyed.
    fillMenu(menu, sortMenuEntries(sortMenuInputs(*session)), [guarded](const MenuEntry& entry, bool checked) {
        if (guarded)
            runSortEntry(*guarded, entry, checked);
    });
}

void fillThumbnailSizeMenu(QMenu& menu, CatalogueSession* session)
{
    if (!session) {
        menu.clear();
        return;
    }
    QPointer<CatalogueSession> guarded(session);
    fillMenu(
        menu, thumbnailSizeMenuEntries(thumbnailSizeInputs(*session)), [guarded](const MenuEntry& entry, bool checked) {
            if (guarded)
                runThumbnailSizeEntry(*guarded, entry, checked);
        });
}

// Unlike the two menus above, this one is not cleared here without a session: the model still
// makes the entries and is told by its second argument that there is none.
void fillCellInfoMenu(QMenu& menu, CatalogueSession* session)
{
    // A named local, so that chosen can refer to it until the function ends.
    const std::vector<Branwick::CellInfoField> none;
    const auto& chosen = session ? session->cellInfoLines().cellInfoFields() : none;
    QPointer<CatalogueSession> guarded(session);
    fillMenu(menu, cellInfoMenuEntries(chosen, session != nullptr), [guarded](const MenuEntry& entry, bool) {
        if (guarded)
            runCellInfoEntry(*guarded, entry);
    });
}

// Takes the session non-const, unlike the other input readers, because the counts are reached
// through a non-const reference.
FilterMenuInputs filterMenuInputs(CatalogueSession& session)
{
    FilterMenuInputs in;
    in.hasSession = true;
    in.filters = session.displayList().filters();
    CatalogueCounts& counts = session.counts();
    in.tagCounts = counts.tagCounts();
    in.labelCounts = counts.labelCounts();
    in.ratingCounts = counts.ratingCounts();
    return in;
}

void fillFilterMenu(QMenu& menu, CatalogueSession* session)
{
    // Shared: every entry's action holds the choice.
    auto in = std::make_shared<FilterMenuInputs>();
    if (session)
        *in = filterMenuInputs(*session);
    QPointer<CatalogueSession> guarded(session);
    // The action gets the same inputs object the entries were made from, while the display list is
    // fetched from the session at the moment of choosing.
    fillMenu(menu, filterMenuEntries(*in), [guarded, in](const MenuEntry& entry, bool checked) {
        if (guarded)
            runFilterEntry(guarded->displayList(), *in, entry, checked);
    });
}

} // namespace Trovella
