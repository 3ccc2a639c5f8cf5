/*
 * Counts the filtered items per source and folder and turns the counts into the sidebar's folder
 * tree. rebuild() gathers everything the build needs into one Inputs object on the GUI thread,
 * then runs buildTree either right there or on the pool, depending on the size of the catalogue.
 * buildTree gets its counts from entries() and passes them to the tree builder; setTree stores the
 * result and signals a difference. The shared number m_request ties these together: whoever raises
 * it makes a background build in progress stale, which both stops its row loop and keeps its
 * result from being stored.
 */
#include "FolderOutline.h"

#include "BackgroundTask.h"
#include "CatalogueCounts.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "OrganizePanel.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include <string_view>
#include <unordered_map>

namespace Trovella {

namespace {
// Every 8192 rows: often enough to stop soon, seldom enough that the check does not weigh on the
// loop.
constexpr std::size_t outlineRowsPerStopCheck = 1 << 13;

// The view points into the library's own path storage, so a key is valid only while the library
// does not change. That spares a string copy per row.
struct FolderKey {
    std::int64_t rootID;
    std::string_view folder;
    bool operator==(const FolderKey&) const = default;
};
struct FolderKeyHash {
    std::size_t operator()(const FolderKey& key) const
    {
        // The source id takes part in the hash so that folders of the same name in different
        // sources, such as "2023" in sources 1 and 2, do not all fall on one value.
        return std::hash<std::string_view>()(key.folder) ^ (std::hash<std::int64_t>()(key.rootID) * 31);
    }
};

// Shared by pointer with the background build, so it outlives rebuild(). After the hand-over only
// the build touches it, filling rows from scope.
struct Inputs {
    std::shared_ptr<const ItemLibrary> library;
    std::vector<Row> rows;
    std::function<std::vector<Row>()> scope; // gives rows where the build runs, when set
    std::shared_ptr<const ItemPredicate> predicate;
    std::map<std::int64_t, std::vector<Branwick::FolderTree::PathNode>> scaffolds;
    std::set<std::int64_t> looseRootIDs;
    std::set<std::int64_t> offlineRootIDs;
};

// None only when stop() ended the count; without a stop function there is always a tree.
std::optional<Branwick::FolderTree> buildTree(const Inputs& inputs, const std::function<bool()>& stop)
{
    auto entries = FolderOutline::entries(*inputs.library, inputs.rows, *inputs.predicate, stop);
    if (!entries)
        return std::nullopt;
    return Branwick::FolderTreeBuilder::build(*entries, inputs.scaffolds, inputs.looseRootIDs, inputs.offlineRootIDs);
}
} // namespace

FolderOutline::FolderOutline(const SessionState& state, const DisplayList& display, const OrganizePanel& panel,
    CatalogueCounts& counts, const SourceAccess& access, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_panel(panel)
    , m_counts(counts)
    , m_access(access)
{
    connect(&display, &DisplayList::rebuilt, this, &FolderOutline::displayRebuilt);
}

FolderOutline::~FolderOutline()
{
    // Ends a background build still running. The counter is held by shared_ptr, so the build can
    // go on reading it after this object is gone.
    m_request->fetch_add(1);
}

std::optional<std::vector<Branwick::FolderTreeBuilder::Entry>> FolderOutline::entries(const ItemLibrary& library,
    const std::vector<Row>& rows, const ItemPredicate& predicate, const std::function<bool()>& stop)
{
    // Items are counted by source and folder, so the builder sees one entry per folder.
    std::unordered_map<FolderKey, int, FolderKeyHash> counts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row 0 is checked too, so a build already out of date when it gets its turn ends before
        // counting anything.
        if (i % outlineRowsPerStopCheck == 0 && stop && stop())
            return std::nullopt;
        const Row row = rows[i];
        const FilterVerdict verdict = predicate.verdict(row);
        // A row counts only if it passes every part of the verdict.
        if (!verdict.base || !verdict.label || !verdict.rating || verdict.failingFacets != 0)
            continue;
        const auto parts = library.relativePathUtf8(row);
        // Either folder, "/", name, or the whole path alone.
        std::string_view folder;
        // Parts "a/b" and "x.jpg" give folder "a/b". The single part "a/b/x.jpg" is cut at its
        // last slash to the same "a/b", and "x.jpg" alone leaves the folder empty, which stands
        // for the top of the source.
        if (!parts[1].empty()) {
            folder = parts[0];
        } else if (const std::size_t slash = parts[0].rfind('/'); slash != std::string_view::npos) {
            folder = parts[0].substr(0, slash);
        }
        ++counts[FolderKey { library.rootIDs()[row], folder }];
    }
    std::vector<Branwick::FolderTreeBuilder::Entry> entries;
    entries.reserve(counts.size());
    // The hash map gives the entries in no particular order.
    for (const auto& [key, count] : counts) {
        QString path = QString::fromUtf8(key.folder.data(), qsizetype(key.folder.size()));
        // Folder paths end in a slash ("a/b/"), except the top of the source, which stays empty.
        if (!path.isEmpty())
            path += u'/';
        entries.push_back({ key.rootID, std::move(path), count });
    }
    return entries;
}

void FolderOutline::displayRebuilt()
{
    if (m_state.isImporting())
        return;
    if (m_panel.sidebarMode() == Branwick::SidebarMode::sources) {
        rebuild();
        return;
    }
    // Leaving the sources mode makes a running build stale first; otherwise its result could fill
    // the tree again after it was emptied.
    m_request->fetch_add(1);
    m_building = false;
    setTree(Branwick::FolderTree {});
}

void FolderOutline::setTree(Branwick::FolderTree tree)
{
    // Many display changes leave the counts as they were; the comparison spares the listeners a
    // signal for those.
    if (tree == m_tree)
        return;
    m_tree = std::move(tree);
    Q_EMIT folderTreeChanged();
}

void FolderOutline::rebuild()
{
    const DisplayList& display = m_display;
    auto inputs = std::make_shared<Inputs>();
    inputs->library = m_state.sharedLibrary();
    // Every filter but the folder selection.
    ItemFilters filters = display.filters();
    filters.folderFilter.clear();
    inputs->predicate = std::make_shared<const ItemPredicate>(display.predicateFor(filters));
    for (const auto& [id, root] : m_state.rootsByID())
        inputs->scaffolds.emplace(id, Branwick::rootPathNodes(root.path));
    inputs->looseRootIDs = m_counts.looseRootIDs();
    inputs->offlineRootIDs = m_access.offlineRootIDs();

    // fetch_add returns the old number: from 4 it goes to 5, and 5 is this build's own. It is
    // raised for small builds as well, so that an older background build cannot overwrite their
    // result.
    const std::uint64_t request = m_request->fetch_add(1) + 1;
    // The scope is never larger than the catalogue: a small catalogue is built here.
    if (m_state.itemCount() < backgroundBuildThreshold) {
        m_building = false;
        inputs->rows = display.scopedRows();
        // Dereferenced without a check because an empty stop function never ends the count early.
        setTree(*buildTree(*inputs, {}));
        return;
    }
    m_building = true;
    // The scope's rows are found by the build's own thread.
    inputs->scope = display.scopedRowsPass();
    // Taken on the GUI thread together with the filters and the scope. The build compares it again
    // under the read lock, since rows chosen for an older state of the library could point at
    // other items or none.
    const std::uint64_t changes = inputs->library->changeCount();
    runDetached<std::optional<Branwick::FolderTree>>(
        this,
        [inputs, changes, current = m_request, request]() -> std::optional<Branwick::FolderTree> {
            const auto lock = inputs->library->lockForReading();
            if (inputs->library->changeCount() != changes)
                return std::nullopt;
            inputs->rows = inputs->scope();
            // Relaxed order is enough: only the number itself matters, no other data is handed
            // over through it.
            return buildTree(*inputs, [&] { return current->load(std::memory_order_relaxed) != request; });
        },
        [this, request](std::future<std::optional<Branwick::FolderTree>> result) {
            // Comes before m_building is cleared: when a newer request exists, the flag belongs to
            // that one and must be left alone.
            if (m_request->load() != request)
                return;
            m_building = false;
            // None: the items changed under the build; the display change that followed asks again.
            if (std::optional<Branwick::FolderTree> tree = result.get())
                setTree(std::move(*tree));
        });
}

} // namespace Trovella
