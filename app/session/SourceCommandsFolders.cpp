// The folder actions of the sources outline: filter, select, title, reveal, and the items of a folder.

#include "SourceCommands.h"

#include "CatalogueCounts.h"
#include "DisplayList.h"
#include "ItemChanges.h"
#include "ItemLibrary.h"
#include "Revealer.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include "Branwick/PathForm.h"

#include <QUrl>

namespace Trovella {

namespace {

// The term's test over library rows, with the items of single-file sources under the group's id.
template <class Rows, class Take>
void forEachInFolder(const ItemLibrary& library, const std::set<std::int64_t>& loose, const Rows& rows,
    const Branwick::FolderTerm& term, bool includeSubfolders, Take take)
{
    // The rows index the library's packed columns, so the same walk serves the displayed rows and
    // the whole library; the caller's choice decides whether filtered items are seen.
    for (Row row : rows) {
        std::int64_t rootID = library.rootIDs()[row];
        // The swap comes before the comparison, so a single-file source answers only to the
        // group's id. With source 7 in loose, a term for root 7 matches none of its rows.
        if (loose.contains(rootID))
            rootID = Branwick::FolderTerm::looseGroupRootID;
        if (rootID != term.rootID)
            continue;
        if (term.matches(rootID, library.relativePath(row), includeSubfolders))
            take(row);
    }
}

} // namespace

void SourceCommands::applyFolderFilter(std::int64_t rootID, const QString& relativePath, bool extending)
{
    const Branwick::FolderTerm term { rootID, relativePath };
    DisplayList& display = m_parts.display;
    // Works on a copy, so the display gets the finished set in one call.
    std::set<Branwick::FolderTerm> filter = display.filters().folderFilter;
    if (extending) {
        // erase returns how many entries went, so 0 means the folder was not in the set and has to
        // be added.
        if (!filter.erase(term))
            filter.insert(term);
    } else {
        // The whole set is compared, not just membership: with A and B chosen, a plain click on A
        // leaves A alone, and a second click on A empties the set.
        filter = filter == std::set<Branwick::FolderTerm> { term } ? std::set<Branwick::FolderTerm>()
                                                                   : std::set<Branwick::FolderTerm> { term };
    }
    display.setFolderFilter(std::move(filter));
}

void SourceCommands::selectItemsInFolder(std::int64_t rootID, const QString& relativePath)
{
    ItemSelection selection = m_state.emptySelection();
    std::optional<ItemID> first;
    const ItemLibrary& library = m_state.library();
    // Walks the displayed rows in their order, so items held back by the filters stay unselected
    // and the focus lands on the topmost match.
    forEachInFolder(m_state.library(), m_parts.counts.looseRootIDs(), m_parts.display.rows(), { rootID, relativePath },
        m_parts.display.filters().folderFilterIncludesSubfolders, [&](Row row) {
            selection.insertRow(row);
            if (!first)
                first = library.ids()[row];
        });
    // A folder without displayed items leaves the present selection and focus as they were.
    if (!first)
        return;
    m_state.replaceSelection(std::move(selection));
    m_state.setFocusedItemID(first);
}

QString SourceCommands::folderTermTitle(std::int64_t rootID, const QString& relativePath) const
{
    // Tested first, so the group gets this title whatever path comes with it.
    if (rootID == Branwick::FolderTerm::looseGroupRootID)
        return QStringLiteral("Individual Files");
    if (!relativePath.isEmpty()) {
        const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Keeps the last two components: "2023/Trips/Rome" becomes "Trips/Rome". The max holds the
        // start at 0 for a single component, so "Rome" stays "Rome".
        return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char('/'));
    }
    const auto root = m_state.rootsByID().find(rootID);
    if (root == m_state.rootsByID().end())
        return QStringLiteral("Source");
    const QStringList parts = root->second.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path of "/" alone splits into no parts, and the path itself is then the title.
    return parts.isEmpty() ? root->second.path : parts.last();
}

void SourceCommands::revealSourceInFinder(std::int64_t rootID, const QString& relativePath)
{
    if (!m_services.revealer || !m_state.rootsByID().contains(rootID))
        return;
    // The access gives a plain path or nothing; without a path there is nothing to reveal.
    if (const std::optional<QString> path = m_access.fileURL(rootID, relativePath))
        m_services.revealer->reveal({ QUrl::fromLocalFile(*path) });
}

void SourceCommands::revealPath(const QString& path)
{
    // Relative and empty paths are dropped here, as there is no source to resolve them against.
    if (m_services.revealer && path.startsWith(QLatin1Char('/')))
        m_services.revealer->reveal({ QUrl::fromLocalFile(path) });
}

ItemIDSet SourceCommands::itemIDsInFolder(std::int64_t rootID, const QString& relativePath) const
{
    ItemIDSet ids;
    const ItemLibrary& library = m_state.library();
    // Subfolders are in whatever the filter's flag says. The removal commands take this set as the
    // items to delete, so narrowing it to displayed rows would leave hidden items behind.
    forEachInFolder(m_state.library(), m_parts.counts.looseRootIDs(), m_state.itemRows(), { rootID, relativePath },
        true, [&](Row row) { ids.insert(library.ids()[row]); });
    return ids;
}

} // namespace Trovella
