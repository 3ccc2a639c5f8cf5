/*
 * Builds the Filter menu as a flat list of entries and applies a chosen one to a DisplayList. An
 * entry carries a FilterCommand and, where needed, an integer argument that runFilterEntry turns
 * back into a kind, orientation, tag row, label or rating, so both functions must agree on its
 * meaning. Checks are drawn from the inputs' filters, but a change starts from the list's current
 * ones, so values switched since the menu was built are kept.
 */
#include "FilterMenuModel.h"

#include "app/session/DisplayList.h"

#include "Branwick/MediaKind.h"
#include "Branwick/MediaOrientation.h"

#include <QStringList>

#include <algorithm>

namespace Trovella {

namespace {

MenuEntry toggle(const QString& title, bool checked, FilterCommand command, std::int64_t argument = 0)
{
    MenuEntry entry = MenuEntry::make(MenuEntry::Kind::toggle, title);
    entry.checked = checked;
    entry.command = int(command);
    entry.argument = argument;
    return entry;
}

QString counted(const QString& name, int count)
{
    return name + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

// Works on its own copy, so the filter in force changes only when the result goes through a
// setter. Inserting a value already there, or erasing one that is not, leaves the set as it was;
// {1, 3} with 3 switched off gives {1}.
template <class Set, class Value> Set flipped(Set set, const Value& value, bool on)
{
    if (on)
        set.insert(value);
    else
        set.erase(value);
    return set;
}

} // namespace

QString matchingTitle(const QSet<Branwick::FinderTag>& tags)
{
    // A QSet has no fixed order, so without the sort the same tags could give differently worded
    // titles.
    QStringList names;
    for (const Branwick::FinderTag& tag : tags)
        names.append(tag.name);
    // By character code, unlike the tag rows: upper case before lower case.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return QStringLiteral("Matching: ") + names.join(QStringLiteral(", "));
}

std::vector<MenuEntry> filterMenuEntries(const FilterMenuInputs& in)
{
    const ItemFilters& f = in.filters;
    const bool session = in.hasSession;
    std::vector<MenuEntry> entries;
    // Built checked, since it exists only while the filter is set; choosing it can then only
    // switch the filter off.
    if (session && f.exactColorTagFilter) {
        entries.push_back(toggle(matchingTitle(*f.exactColorTagFilter), true, FilterCommand::dropExactColorTags));
        entries.push_back(MenuEntry::divider());
    }
    for (Branwick::MediaKind kind : Branwick::allMediaKinds) {
        entries.push_back(toggle(Branwick::title(kind), session && f.kindFilter.contains(kind),
            FilterCommand::toggleKind, Branwick::rawValue(kind)));
    }
    entries.push_back(MenuEntry::divider());
    for (Branwick::MediaOrientation orientation : Branwick::allMediaOrientations) {
        entries.push_back(toggle(Branwick::title(orientation), session && f.orientationFilter.contains(orientation),
            FilterCommand::toggleOrientation, int(orientation)));
    }
    if (session && !in.tagCounts.empty()) {
        entries.push_back(MenuEntry::divider());
        for (std::size_t index = 0; index < in.tagCounts.size(); ++index) {
            const TagCount& row = in.tagCounts[index];
            // A tag's name does not fit the integer argument, so its row number goes instead. The
            // check compares names alone, whatever the tag's colour.
            MenuEntry entry = toggle(counted(row.tag.name, row.count), f.tagNameFilter.contains(row.tag.name),
                FilterCommand::toggleTag, std::int64_t(index));
            entry.mark = MenuEntry::Mark::tagDot;
            entry.markIndex = int(row.tag.colorIndex);
            entries.push_back(std::move(entry));
        }
        entries.push_back(toggle(QStringLiteral("Untagged"), f.includeUntagged, FilterCommand::toggleUntagged));
    }
    if (session) {
        entries.push_back(MenuEntry::divider());
        entries.push_back(toggle(QStringLiteral("Any Label"), f.requiresAnyLabel, FilterCommand::toggleAnyLabel));
        // Labels are listed even at a count of zero, unlike the ratings below.
        for (const LabelCount& row : in.labelCounts) {
            MenuEntry entry = toggle(counted(row.definition.name, row.count), f.labelFilter.contains(row.label),
                FilterCommand::toggleLabel, row.label);
            entry.mark = MenuEntry::Mark::labelDot;
            entry.markIndex = row.definition.paletteIndex;
            entries.push_back(std::move(entry));
        }
    }
    if (session && !in.ratingCounts.empty()) {
        entries.push_back(MenuEntry::divider());
        entries.push_back(toggle(QStringLiteral("Any Rating"), f.requiresAnyRating, FilterCommand::toggleAnyRating));
        // Highest first. A rating that is missing or has no items is skipped: counts of 2 for
        // five, 0 for three and 4 for one give a five-star row with (2), then a one-star row with
        // (4).
        for (int rating = 5; rating >= 1; --rating) {
            const auto found = in.ratingCounts.find(rating);
            if (found == in.ratingCounts.end() || found->second <= 0)
                continue;
            MenuEntry entry = toggle(counted(QString(rating, QChar(0x2605)), found->second),
                f.ratingFilter.contains(rating), FilterCommand::toggleRating, rating);
            entry.mark = MenuEntry::Mark::star;
            entries.push_back(std::move(entry));
        }
    }
    entries.push_back(MenuEntry::divider());
    MenuEntry clear = MenuEntry::make(MenuEntry::Kind::action, QStringLiteral("Clear Filters"));
    clear.command = int(FilterCommand::clearFilters);
    clear.enabled = session && f.hasActiveFilters();
    entries.push_back(std::move(clear));
    return entries;
}

void runFilterEntry(DisplayList& list, const FilterMenuInputs& in, const MenuEntry& entry, bool checked)
{
    const ItemFilters& f = list.filters();
    switch (FilterCommand(entry.command)) {
    case FilterCommand::dropExactColorTags:
        // This command can only drop the filter; an entry reported as checked changes nothing.
        if (!checked)
            list.setExactColorTagFilter(std::nullopt);
        return;
    case FilterCommand::toggleKind:
        if (const auto kind = Branwick::mediaKindFromRaw(entry.argument))
            list.setKindFilter(flipped(f.kindFilter, *kind, checked));
        return;
    case FilterCommand::toggleOrientation:
        // The range is checked before the cast, as the argument is the enum's own value: with
        // three orientations, 0 to 2 would pass and 3 would be ignored.
        if (entry.argument >= 0 && entry.argument < std::int64_t(Branwick::allMediaOrientations.size()))
            list.setOrientationFilter(
                flipped(f.orientationFilter, Branwick::MediaOrientation(entry.argument), checked));
        return;
    case FilterCommand::toggleTag:
        // The check keeps the row inside the vector but cannot tell whether the rows were
        // reordered: given other counts than the entry was built from, a valid row may name a
        // different tag.
        if (entry.argument >= 0 && entry.argument < std::int64_t(in.tagCounts.size()))
            list.setTagNameFilter(
                flipped(f.tagNameFilter, in.tagCounts[std::size_t(entry.argument)].tag.name, checked));
        return;
    case FilterCommand::toggleUntagged:
        list.setIncludeUntagged(checked);
        return;
    case FilterCommand::toggleAnyLabel:
        list.setRequiresAnyLabel(checked);
        return;
    case FilterCommand::toggleLabel:
        list.setLabelFilter(flipped(f.labelFilter, int(entry.argument), checked));
        return;
    case FilterCommand::toggleAnyRating:
        list.setRequiresAnyRating(checked);
        return;
    case FilterCommand::toggleRating:
        list.setRatingFilter(flipped(f.ratingFilter, int(entry.argument), checked));
        return;
    case FilterCommand::clearFilters:
        list.clearFilters();
        return;
    case FilterCommand::none:
        return;
    }
}

} // namespace Trovella
