#pragma once

// The content of the Sort By menu (toolbar and View menu): the sort fields, the direction, the
// manual order, the shuffle and, inside an album, whose manual order a manual album follows and
// the way back to the catalogue sort. Built from plain values of the session each time the menu
// is shown. A toggle runs its command only when the user turns it on, except "Ascending" and
// "Shuffle", which run whichever way they were clicked. Any thread.

#include "MenuEntry.h"

#include "Branwick/SortComparator.h"

#include <optional>
#include <vector>

namespace Trovella {

enum class SortCommand {
    none,
    setSortField, // argument: the SortField
    toggleSortAscending,
    useManualOrder, // on or off as the toggle was left
    shuffle,
    useManualOrderFromThisAlbum,
    useManualOrderFromLibrary,
    useManualOrderFromAlbum, // argument: the source album's id
    useCatalogueSort,
};

struct SortMenuAlbum {
    std::int64_t id = 0;
    QString name;
    bool isSmart = false;
    std::optional<QString> manualSourceRaw; // "library", "album:ID" or anything else
    bool hasOwnSort = false;
};

struct SortMenuInputs {
    std::optional<Branwick::SortComparator> firstComparator; // none: the sort order is empty
    bool manualSortActive = false;
    bool shuffled = false;
    bool isLocked = false;
    std::vector<SortMenuAlbum> albums;
    std::optional<SortMenuAlbum> activeAlbum;
};

// "Name", "Kind", "Size", "Capture Date", "Date Modified", "Duration", "Label", "Rating", "Path".
QString sortFieldTitle(Branwick::SortField field);
std::vector<MenuEntry> sortMenuEntries(const SortMenuInputs& inputs);
// Following the manual sources from candidate, one album after the other, leads back to album.
bool wouldCreateCycle(const std::vector<SortMenuAlbum>& albums, std::int64_t album, std::int64_t candidate);
// The album a stored source names, or none for the library, no source or an unreadable one.
std::optional<std::int64_t> sourceAlbumID(const std::optional<QString>& raw);

} // namespace Trovella
