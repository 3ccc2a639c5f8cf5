/*
 * Builds the Sort By menu as a list of plain entries, each with its mark, its enabled state and a
 * command number with an optional argument; nothing is run or remembered here. The field,
 * direction, manual and shuffle entries come first, then the entries for an active album. An
 * album's manual source is a stored string: sourceAlbumID reads it, and wouldCreateCycle follows
 * such strings from album to album to grey out sources that would lead back to the shown one.
 */
#include "SortMenuModel.h"

#include <set>

namespace Trovella {

using Branwick::SortField;

QString sortFieldTitle(SortField field)
{
    // Without a default label, a compiler that checks enum switches can report a field that has no
    // title. A value outside the enum gets an empty string.
    switch (field) {
    case SortField::name:
        return QStringLiteral("Name");
    case SortField::kind:
        return QStringLiteral("Kind");
    case SortField::size:
        return QStringLiteral("Size");
    case SortField::captureDate:
        return QStringLiteral("Capture Date");
    case SortField::modifiedDate:
        return QStringLiteral("Date Modified");
    case SortField::duration:
        return QStringLiteral("Duration");
    case SortField::label:
        return QStringLiteral("Label");
    case SortField::rating:
        return QStringLiteral("Rating");
    case SortField::path:
        return QStringLiteral("Path");
    }
    return {};
}

std::optional<std::int64_t> sourceAlbumID(const std::optional<QString>& raw)
{
    if (!raw || !raw->startsWith(QStringLiteral("album:")))
        return std::nullopt;
    bool ok = false;
    // Skips the six characters of "album:", so "album:42" gives 42, while "album:" and "album:x"
    // fail to convert and give none.
    const qlonglong id = raw->mid(6).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// If album 1 follows 2 and 2 follows 3, asking whether 3 may follow 1 walks 1, 2, 3 and answers
// true. An album as its own candidate is true at once.
bool wouldCreateCycle(const std::vector<SortMenuAlbum>& albums, std::int64_t album, std::int64_t candidate)
{
    std::set<std::int64_t> seen;
    std::optional<std::int64_t> current = candidate;
    while (current) {
        if (*current == album)
            return true;
        // A cycle among the other albums must not hang the menu.
        if (!seen.insert(*current).second)
            return false;
        // Stays empty when the album is not in the list or its source is no album, which ends the
        // walk with false.
        std::optional<std::int64_t> next;
        for (const SortMenuAlbum& a : albums) {
            if (a.id == *current) {
                next = sourceAlbumID(a.manualSourceRaw);
                break;
            }
        }
        current = next;
    }
    return false;
}

namespace {
MenuEntry toggle(const QString& title, bool checked, bool enabled, SortCommand command, std::int64_t argument = 0)
{
    MenuEntry entry = MenuEntry::make(MenuEntry::Kind::toggle, title);
    entry.checked = checked;
    entry.enabled = enabled;
    entry.command = int(command);
    entry.argument = argument;
    return entry;
}
} // namespace

std::vector<MenuEntry> sortMenuEntries(const SortMenuInputs& in)
{
    // A smart album takes no manual order: even with manual sorting active, the sort field keeps
    // its mark and "Manual" is greyed out.
    const bool smart = in.activeAlbum && in.activeAlbum->isSmart;
    const bool manualApplies = in.manualSortActive && !smart;
    std::vector<MenuEntry> entries;
    for (SortField field : Branwick::allSortFields) {
        // Only the first comparator counts, and a manual or shuffled order takes the mark away
        // from the fields.
        const bool marked
            = !manualApplies && !in.shuffled && in.firstComparator && in.firstComparator->field() == field;
        entries.push_back(toggle(sortFieldTitle(field), marked, true, SortCommand::setSortField, int(field)));
    }
    entries.push_back(MenuEntry::divider());
    // An empty sort order counts as ascending. The entry keeps its mark while manual order or
    // shuffle greys it out.
    const bool ascending = !in.firstComparator || in.firstComparator->ascending;
    entries.push_back(toggle(
        QStringLiteral("Ascending"), ascending, !(manualApplies || in.shuffled), SortCommand::toggleSortAscending));
    entries.push_back(MenuEntry::divider());
    entries.push_back(
        toggle(QStringLiteral("Manual"), manualApplies && !in.shuffled, !smart, SortCommand::useManualOrder));
    entries.push_back(toggle(QStringLiteral("Shuffle"), in.shuffled, true, SortCommand::shuffle));

    if (in.activeAlbum && !in.activeAlbum->isSmart) {
        const SortMenuAlbum& shown = *in.activeAlbum;
        std::optional<QString> raw;
        bool found = false;
        // The source is read from the album list, not from activeAlbum; an album absent from the
        // list is treated as following itself.
        for (const SortMenuAlbum& a : in.albums) {
            if (a.id == shown.id) {
                raw = a.manualSourceRaw;
                found = true;
                break;
            }
        }
        const bool fromLibrary = found && raw == QStringLiteral("library");
        const std::optional<std::int64_t> fromAlbum = found ? sourceAlbumID(raw) : std::nullopt;
        MenuEntry submenu = MenuEntry::make(MenuEntry::Kind::submenu, QStringLiteral("Use Manual Order From"));
        submenu.enabled = !in.isLocked;
        // Marked whenever the source is neither the library nor a readable album id, so a missing
        // or garbled source lands here.
        submenu.children.push_back(toggle(
            QStringLiteral("This Album"), !fromLibrary && !fromAlbum, true, SortCommand::useManualOrderFromThisAlbum));
        submenu.children.push_back(
            toggle(QStringLiteral("Library"), fromLibrary, true, SortCommand::useManualOrderFromLibrary));
        std::vector<MenuEntry> others;
        for (const SortMenuAlbum& a : in.albums) {
            if (a.isSmart || a.id == shown.id)
                continue;
            // With album 1 shown and album 2 already following it, the entry for 2 is disabled,
            // since 2 leads back to 1. An empty fromAlbum equals no id, so nothing is marked then.
            others.push_back(toggle(a.name, fromAlbum == a.id, !wouldCreateCycle(in.albums, shown.id, a.id),
                SortCommand::useManualOrderFromAlbum, a.id));
        }
        if (!others.empty()) {
            submenu.children.push_back(MenuEntry::divider());
            submenu.children.insert(submenu.children.end(), others.begin(), others.end());
        }
        entries.push_back(std::move(submenu));
    }
    if (in.activeAlbum) {
        entries.push_back(MenuEntry::divider());
        // Offered for smart albums as well, unlike the submenu above.
        MenuEntry button = MenuEntry::make(MenuEntry::Kind::action, QStringLiteral("Use Catalogue Sort"));
        button.enabled = in.activeAlbum->hasOwnSort && !in.isLocked;
        button.command = int(SortCommand::useCatalogueSort);
        entries.push_back(std::move(button));
    }
    return entries;
}

} // namespace Trovella
