/*
 * Turns item counts and paths into the flat, depth-first list of rows of a folder outline. build()
 * sums the entries into one tree of counted folders per source, then merges the paths of the
 * sources into a single scaffold tree, so that sources with common parent folders share those
 * nodes. Emitter walks the scaffold and splices in a source's folders where its path ends. Rows
 * name their parent by index, which works because a row is appended before those below it and is
 * not moved afterwards. rootPathNodes() makes path nodes of the type that build() takes as
 * scaffolds.
 */
#include "FolderTree.h"

#include "FinderCollator.h"
#include "PathForm.h"
#include "SourceReachability.h"

#include <QStorageInfo>
#include <QSysInfo>

#include <algorithm>
#include <memory>

namespace Branwick {

// Built on first use and kept until the program ends, so callers may hold on to the reference.
const FolderTree& FolderTree::empty()
{
    static const FolderTree tree;
    return tree;
}

QString FolderTreeBuilder::looseGroupLabel()
{
    return QStringLiteral("Individual Files");
}

QString startupVolumeName()
{
    // Worked out once per process: a volume label or host name changed later is not picked up.
    static const QString name = [] {
        const QString label = QStorageInfo::root().name();
        if (!label.isEmpty())
            return label;
        const QString host = QSysInfo::machineHostName();
        return host.isEmpty() ? QStringLiteral("Computer") : host;
    }();
    return name;
}

std::vector<FolderTree::PathNode> rootPathNodes(const QString& path)
{
    QString canonical = PathForm::canonicalPath(path);
    while (canonical.size() > 1 && canonical.endsWith(u'/'))
        canonical.chop(1);
    const QStringList components = canonical.split(u'/', Qt::SkipEmptyParts);
    std::vector<FolderTree::PathNode> nodes;
    if (components.isEmpty()) {
        nodes.push_back({ QStringLiteral("/"), startupVolumeName() });
        return nodes;
    }
    // A source on a mounted volume starts at the volume: the first folder below the deepest
    // mount root that holds the path.
    qsizetype volumeAt = -1;
    std::vector<QString> roots = SourceReachability::mountRoots(qEnvironmentVariable("USER"));
    roots.push_back(QStringLiteral("/Volumes"));
    for (const QString& root : roots) {
        // The deepest root with a folder below it wins. For "/Volumes/Disk/Photos" and the root
        // "/Volumes", depth is 1, so component 1, "Disk", becomes the first node and "Photos" the
        // second. The added slash keeps a path under "/Volumes2" from matching.
        const qsizetype depth = root.split(u'/', Qt::SkipEmptyParts).size();
        if (depth < components.size() && depth > volumeAt && (canonical.startsWith(root + u'/')))
            volumeAt = depth;
    }
    // Starts empty and not as "/", so that the first step below gives "/home" and not "//home".
    QString prefix;
    qsizetype next = 0;
    if (volumeAt >= 0) {
        prefix = QStringLiteral("/") + components.mid(0, volumeAt + 1).join(u'/');
        nodes.push_back({ prefix, components[volumeAt] });
        next = volumeAt + 1;
    } else {
        nodes.push_back({ QStringLiteral("/"), startupVolumeName() });
    }
    for (qsizetype i = next; i < components.size(); ++i) {
        prefix += u'/' + components[i];
        nodes.push_back({ prefix, components[i] });
    }
    return nodes;
}

namespace {

// A folder within a source, or the source itself at the top; count takes in the items at any depth
// below it.
struct Node {
    int count = 0;
    std::map<QString, std::unique_ptr<Node>> children;
};

// One step of the merged source paths. rootID is set where a source's path ends; such a node can
// still have children when another source lies inside it.
struct ScaffoldNode {
    QString label;
    std::map<QString, std::unique_ptr<ScaffoldNode>> children;
    std::optional<std::int64_t> rootID;
};

class Emitter {
public:
    // Keeps references to both containers, so they must outlive the emitter.
    Emitter(const std::map<std::int64_t, std::unique_ptr<Node>>& sources, const std::set<std::int64_t>& offline)
        : m_sources(sources)
        , m_offline(offline)
        , m_collator(FinderCollator::forThisThread())
    {
    }

    void scaffoldChildren(const ScaffoldNode& parent, int depth, std::optional<int> parentIndex)
    {
        std::vector<std::pair<const QString*, const ScaffoldNode*>> children;
        for (const auto& [key, child] : parent.children)
            children.emplace_back(&key, child.get());
        // Labels that collate as equal are ordered by key, which is unique among siblings, so the
        // result does not vary between builds.
        std::sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
            const int order = m_collator.compare(a.second->label, b.second->label);
            return order != 0 ? order < 0 : *a.first < *b.first;
        });
        for (const auto& [key, child] : children) {
            // Taken before the push, so it is the position of this row and the parentIndex of its
            // direct children.
            const int index = int(rows.size());
            // A node without a source, or whose source has no entry in m_sources, ends up as a
            // scaffold row.
            const auto source = child->rootID ? m_sources.find(*child->rootID) : m_sources.end();
            if (source != m_sources.end()) {
                FolderTree::Row row;
                row.term = FolderTerm { *child->rootID, QString() };
                row.label = child->label;
                row.count = source->second->count;
                row.depth = depth;
                row.parentIndex = parentIndex;
                row.hasChildren = !source->second->children.empty() || !child->children.empty();
                row.isOffline = m_offline.contains(*child->rootID);
                rows.push_back(std::move(row));
                // The source's own folders come first, then the scaffold nodes nested in it, both
                // one level deeper under the same parent row.
                folders(*source->second, *child->rootID, QString(), depth + 1, index);
                scaffoldChildren(*child, depth + 1, index);
            } else {
                FolderTree::Row row;
                row.term = FolderTerm { FolderTreeBuilder::scaffoldRootID, *key };
                row.label = child->label;
                row.depth = depth;
                row.parentIndex = parentIndex;
                // Only the folder of a source left without items has nothing below it.
                row.hasChildren = !child->children.empty();
                row.isPathScaffold = true;
                rows.push_back(std::move(row));
                scaffoldChildren(*child, depth + 1, index);
            }
        }
    }

    void folders(const Node& node, std::int64_t rootID, const QString& prefix, int depth, int parentIndex)
    {
        std::vector<std::pair<const QString*, const Node*>> children;
        for (const auto& [name, child] : node.children)
            children.emplace_back(&name, child.get());
        std::sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
            const int order = m_collator.compare(*a.first, *b.first);
            return order != 0 ? order < 0 : *a.first < *b.first;
        });
        for (const auto& [name, child] : children) {
            const int index = int(rows.size());
            // The empty prefix of the top level must not add a slash: the path grows as "Trips",
            // then "Trips/2024", the form FolderTerm requires.
            const QString path = prefix.isEmpty() ? *name : prefix + u'/' + *name;
            FolderTree::Row row;
            row.term = FolderTerm { rootID, path };
            row.label = *name;
            row.count = child->count;
            row.depth = depth;
            row.parentIndex = parentIndex;
            row.hasChildren = !child->children.empty();
            rows.push_back(std::move(row));
            folders(*child, rootID, path, depth + 1, index);
        }
    }

    std::vector<FolderTree::Row> rows;

private:
    const std::map<std::int64_t, std::unique_ptr<Node>>& m_sources;
    const std::set<std::int64_t>& m_offline;
    const FinderCollator& m_collator;
};

} // namespace

FolderTree FolderTreeBuilder::build(const std::vector<Entry>& entries,
    const std::map<std::int64_t, std::vector<FolderTree::PathNode>>& scaffolds,
    const std::set<std::int64_t>& looseRootIDs, const std::set<std::int64_t>& offlineRootIDs,
    const std::set<std::int64_t>& extraRootIDs)
{
    std::map<std::int64_t, std::unique_ptr<Node>> sources;
    // An empty node up front gives these sources a proper source row with count 0, even when no
    // entry names them.
    for (std::int64_t id : extraRootIDs)
        sources.emplace(id, std::make_unique<Node>());
    int loose = 0;
    for (const Entry& entry : entries) {
        // Loose entries only add to the total of the group row; their paths are not looked at.
        if (looseRootIDs.contains(entry.rootID)) {
            loose += entry.count;
            continue;
        }
        std::unique_ptr<Node>& source = sources[entry.rootID];
        if (!source)
            source = std::make_unique<Node>();
        source->count += entry.count;
        const qsizetype slash = entry.relativePath.lastIndexOf(u'/');
        if (slash < 0)
            continue;
        Node* node = source.get();
        // The last component is the item's own name and is left out: "Trips/2024/a.jpg" with count
        // 1 adds 1 to "Trips" and to its child "2024", after the source itself was raised above.
        for (QStringView name : QStringView(entry.relativePath).left(slash).split(u'/', Qt::SkipEmptyParts)) {
            std::unique_ptr<Node>& child = node->children[name.toString()];
            if (!child)
                child = std::make_unique<Node>();
            child->count += entry.count;
            node = child.get();
        }
    }

    // Every folder source has its place in the scaffold; one none of whose items is among the
    // entries stays there as a scaffold row, so it does not vanish from the outline.
    std::set<std::int64_t> placed;
    for (const auto& [id, node] : sources)
        placed.insert(id);
    for (const auto& [id, path] : scaffolds) {
        if (!looseRootIDs.contains(id) && !path.empty())
            placed.insert(id);
    }
    ScaffoldNode root;
    for (const std::int64_t id : placed) {
        std::vector<FolderTree::PathNode> path;
        if (const auto found = scaffolds.find(id); found != scaffolds.end() && !found->second.empty())
            path = found->second;
        else
            path = { { QStringLiteral("root:") + QString::number(id), QStringLiteral("Source") } };
        ScaffoldNode* at = &root;
        for (const FolderTree::PathNode& step : path) {
            std::unique_ptr<ScaffoldNode>& child = at->children[step.key];
            // The first path to reach a key creates the node and sets its label; later paths with
            // that key pass through the same node.
            if (!child) {
                child = std::make_unique<ScaffoldNode>();
                child->label = step.label;
            }
            at = child.get();
        }
        at->rootID = id;
    }

    Emitter emitter(sources, offlineRootIDs);
    emitter.scaffoldChildren(root, 0, std::nullopt);
    FolderTree tree;
    tree.rows = std::move(emitter.rows);
    // Appended after the sorted rows, so the parent indexes already given out stay valid; a total
    // of 0 gives no group row.
    if (loose > 0) {
        FolderTree::Row row;
        row.term = FolderTerm { looseGroupRootID, QString() };
        row.label = looseGroupLabel();
        row.count = loose;
        row.isLooseGroup = true;
        tree.rows.push_back(std::move(row));
    }
    return tree;
}

} // namespace Branwick
