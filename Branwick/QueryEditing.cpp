/*
 * Changes the tree of the MediaQuery it is given and reports through the result whether the target
 * was found. Edits of the root return true whatever a lookup says, while the rest pass on what the
 * QueryGroup search by identifier answers. The add functions choose rule or group before the tree
 * is touched.
 */
#include "QueryEditing.h"

namespace Branwick::QueryEditing {

namespace {
QueryNode newNode(bool group)
{
    if (group)
        return QueryNode(newNestedGroup());
    return QueryNode(QueryRule());
}

// An absent depth passes, which leaves a missing target to the insert that follows. With
// deepestNewGroup at 2, depth 1 still allows a group and depth 2 gives a plain rule.
bool belowLimit(std::optional<int> depth)
{
    return !depth || *depth < deepestNewGroup;
}
} // namespace

QueryGroup newNestedGroup()
{
    return QueryGroup(QUuid::createUuid(), true, { QueryNode(QueryRule()) });
}

bool setRootMatchAll(MediaQuery& query, bool matchAll)
{
    query.root.matchAll = matchAll;
    return true;
}

bool setGroupMatchAll(MediaQuery& query, const QUuid& groupID, bool matchAll)
{
    return query.root.setMatchAll(matchAll, groupID);
}

bool addAtTop(MediaQuery& query, bool option)
{
    query.root.insertAtStart(newNode(option), query.root.id);
    return true;
}

bool addInGroup(MediaQuery& query, const QUuid& groupID, bool option)
{
    const bool group = option && belowLimit(query.root.depthOfGroup(groupID));
    return query.root.insertAtStart(newNode(group), groupID);
}

bool addAfterRule(MediaQuery& query, const QUuid& ruleID, bool option)
{
    const bool group = option && belowLimit(query.root.depthOfNode(ruleID));
    return query.root.insertAfter(newNode(group), ruleID);
}

bool removeNode(MediaQuery& query, const QUuid& nodeID)
{
    if (!query.root.removeNode(nodeID))
        return false;
    // Pruning can leave the root itself empty, so the check for a replacement rule has to follow
    // it.
    query.root.pruneEmptyGroups();
    if (query.root.nodes.empty())
        query.root.nodes.emplace_back(QueryRule());
    return true;
}

bool updateRule(MediaQuery& query, const QueryRule& rule)
{
    return query.root.updateRule(rule);
}

QueryRule ruleOrNew(const MediaQuery& query, const QUuid& ruleID)
{
    if (std::optional<QueryRule> rule = query.root.rule(ruleID))
        return *rule;
    return QueryRule();
}

bool isSingleSeededState(const MediaQuery& query)
{
    return query.root.nodes.size() == 1 && query.root.nodes.front().rule() != nullptr;
}

} // namespace Branwick::QueryEditing
