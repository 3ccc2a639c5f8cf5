#include "Branwick/QueryEditing.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Branwick;
using namespace Branwick::QueryEditing;
using Field = QueryField::Case;
using Op = QueryOperator;

namespace {

QueryRule textRule(const QString& text)
{
    return QueryRule(QUuid::createUuid(), QueryField(Field::name), Op::contains, QueryValue::string(text));
}

QueryGroup editedGroup(std::vector<QueryNode> nodes, bool matchAll = true)
{
    return QueryGroup(QUuid::createUuid(), matchAll, std::move(nodes));
}

bool isNewRule(const QueryNode& node)
{
    return node.rule() && node.rule()->field == QueryField(Field::name) && node.rule()->op == Op::contains
        && node.rule()->value == QueryValue::string({});
}

bool isNewGroup(const QueryNode& node)
{
    return node.group() && node.group()->matchAll && node.group()->nodes.size() == 1
        && isNewRule(node.group()->nodes.front());
}

// A root holding rule a, then a group g1 holding rule b and a group g2 holding rule c.
struct Tree {
    QueryRule a = textRule(QStringLiteral("a"));
    QueryRule b = textRule(QStringLiteral("b"));
    QueryRule c = textRule(QStringLiteral("c"));
    QueryGroup g2 = editedGroup({ c });
    QueryGroup g1 = editedGroup({ b, g2 });
    MediaQuery query { 1, editedGroup({ a, g1 }) };

    const QueryGroup& group1(const MediaQuery& q) const { return *q.root.nodes[1].group(); }
    const QueryGroup& group2(const MediaQuery& q) const { return *group1(q).nodes[1].group(); }
};

TEST(QueryEditing, AddsAtTheTopOfTheRoot)
{
    Tree tree;
    MediaQuery query = tree.query;
    EXPECT_TRUE(addAtTop(query, false));
    ASSERT_EQ(query.root.nodes.size(), 3u);
    EXPECT_TRUE(isNewRule(query.root.nodes[0]));
    EXPECT_EQ(query.root.nodes[1].id(), tree.a.id);

    EXPECT_TRUE(addAtTop(query, true));
    EXPECT_TRUE(isNewGroup(query.root.nodes[0]));
}

TEST(QueryEditing, AddsBelowARule)
{
    Tree tree;
    MediaQuery query = tree.query;
    EXPECT_TRUE(addAfterRule(query, tree.b.id, false));
    const QueryGroup& g1 = tree.group1(query);
    ASSERT_EQ(g1.nodes.size(), 3u);
    EXPECT_EQ(g1.nodes[0].id(), tree.b.id);
    EXPECT_TRUE(isNewRule(g1.nodes[1]));
}

TEST(QueryEditing, NestsGroupsAtMostTwoLevelsDown)
{
    Tree tree;
    // Next to a rule of the root (depth 0) and of a group of depth 1: a group.
    MediaQuery query = tree.query;
    EXPECT_TRUE(addAfterRule(query, tree.a.id, true));
    EXPECT_TRUE(isNewGroup(query.root.nodes[1]));
    query = tree.query;
    EXPECT_TRUE(addAfterRule(query, tree.b.id, true));
    EXPECT_TRUE(isNewGroup(tree.group1(query).nodes[1]));
    EXPECT_EQ(query.root.depthOfGroup(tree.group1(query).nodes[1].id()), 2);
    // Next to a rule in a group of depth 2: a rule.
    query = tree.query;
    EXPECT_TRUE(addAfterRule(query, tree.c.id, true));
    EXPECT_TRUE(isNewRule(tree.group2(query).nodes[1]));

    // Inside a group of depth 1: a group; of depth 2: a rule, first in the group.
    query = tree.query;
    EXPECT_TRUE(addInGroup(query, tree.g1.id, true));
    EXPECT_TRUE(isNewGroup(tree.group1(query).nodes[0]));
    query = tree.query;
    EXPECT_TRUE(addInGroup(query, tree.g2.id, true));
    const QueryGroup& g2 = *tree.group1(query).nodes[1].group();
    EXPECT_TRUE(isNewRule(g2.nodes[0]));
    EXPECT_EQ(g2.nodes[1].id(), tree.c.id);
}

TEST(QueryEditing, EditsOfAVanishedTargetAssignNothing)
{
    Tree tree;
    MediaQuery query = tree.query;
    const QUuid gone = QUuid::createUuid();
    EXPECT_FALSE(addAfterRule(query, gone, false));
    EXPECT_FALSE(addInGroup(query, gone, true));
    EXPECT_FALSE(setGroupMatchAll(query, gone, false));
    EXPECT_FALSE(removeNode(query, gone));
    QueryRule stranger = textRule(QStringLiteral("x"));
    EXPECT_FALSE(updateRule(query, stranger));
    EXPECT_EQ(query, tree.query);
    // Reading a vanished rule gives a new rule of its own.
    const QueryRule read = ruleOrNew(query, gone);
    EXPECT_NE(read.id, gone);
    EXPECT_TRUE(read.isBlank());
    EXPECT_EQ(ruleOrNew(query, tree.c.id), tree.c);
}

TEST(QueryEditing, RemovingPrunesEmptyGroupsAndReseedsAnEmptyRoot)
{
    Tree tree;
    // The only rule of g2 takes g2 with it.
    MediaQuery query = tree.query;
    EXPECT_TRUE(removeNode(query, tree.c.id));
    EXPECT_EQ(tree.group1(query).nodes.size(), 1u);

    // A group goes with everything in it.
    query = tree.query;
    EXPECT_TRUE(removeNode(query, tree.g1.id));
    ASSERT_EQ(query.root.nodes.size(), 1u);
    EXPECT_EQ(query.root.nodes[0].id(), tree.a.id);
    EXPECT_TRUE(isSingleSeededState(query));

    // The last node of the root: one new rule takes its place.
    EXPECT_TRUE(removeNode(query, tree.a.id));
    ASSERT_EQ(query.root.nodes.size(), 1u);
    EXPECT_TRUE(isNewRule(query.root.nodes[0]));
    EXPECT_NE(query.root.nodes[0].id(), tree.a.id);

    // A root with a single group: removing the group's last rule empties both.
    MediaQuery single(1, editedGroup({ editedGroup({ tree.b }) }));
    EXPECT_FALSE(isSingleSeededState(single));
    EXPECT_TRUE(removeNode(single, tree.b.id));
    ASSERT_EQ(single.root.nodes.size(), 1u);
    EXPECT_TRUE(isNewRule(single.root.nodes[0]));
}

TEST(QueryEditing, SetsMatchAllOfTheRootAndOfGroups)
{
    Tree tree;
    MediaQuery query = tree.query;
    // The root's choice is assigned even when nothing changes.
    EXPECT_TRUE(setRootMatchAll(query, true));
    EXPECT_EQ(query, tree.query);
    EXPECT_TRUE(setRootMatchAll(query, false));
    EXPECT_FALSE(query.root.matchAll);
    EXPECT_TRUE(setGroupMatchAll(query, tree.g2.id, false));
    EXPECT_FALSE(tree.group2(query).matchAll);
    EXPECT_TRUE(tree.group1(query).matchAll);
}

TEST(QueryEditing, UpdatesARuleByItsIdentifier)
{
    Tree tree;
    MediaQuery query = tree.query;
    QueryRule changed = tree.c;
    changed.value = QueryValue::string(QStringLiteral("changed"));
    EXPECT_TRUE(updateRule(query, changed));
    EXPECT_EQ(query.root.rule(tree.c.id), changed);
}

TEST(QueryEditing, CopesWithAStoredQueryNestedBeyondTheEditorsLimit)
{
    // A query read from a catalogue may nest as deep as the reader allows.
    QueryRule deepest = textRule(QStringLiteral("deep"));
    QueryGroup inner = editedGroup({ deepest });
    std::vector<QUuid> groupIDs { inner.id };
    for (int level = 1; level < QueryGroup::maximumDepth; ++level) {
        inner = editedGroup({ inner });
        groupIDs.push_back(inner.id);
    }
    MediaQuery query(1, editedGroup({ inner }));
    EXPECT_TRUE(addAfterRule(query, deepest.id, true));
    EXPECT_TRUE(query.root.rule(deepest.id).has_value());
    EXPECT_EQ(query.root.ruleCount(), 1);
    EXPECT_TRUE(addInGroup(query, groupIDs.front(), true));
    EXPECT_TRUE(removeNode(query, deepest.id));
    // Removing the remaining rules one by one empties the whole chain.
    while (!isSingleSeededState(query)) {
        std::optional<QUuid> someRule;
        std::function<void(const QueryGroup&)> find = [&](const QueryGroup& g) {
            for (const QueryNode& node : g.nodes) {
                if (someRule)
                    return;
                if (node.rule())
                    someRule = node.id();
                else
                    find(*node.group());
            }
        };
        find(query.root);
        ASSERT_TRUE(someRule);
        ASSERT_TRUE(removeNode(query, *someRule));
    }
    EXPECT_TRUE(isNewRule(query.root.nodes[0]));
}

} // namespace
