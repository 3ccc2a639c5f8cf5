/*
 * Exercises the query model: a tree in which groups hold rules and further groups, wrapped in a
 * versioned query. The helpers build nodes with random identifiers, so a test keeps the node it
 * built and uses its id to find, change or remove it inside the tree. Groups hold their nodes by
 * value, so editing a tree leaves the fixture's separate nodes, and copies made before the edit,
 * as they were. Edits aimed at an identifier or a value report through their result whether they
 * found a target.
 */
#include "Branwick/MediaQuery.h"

#include <gtest/gtest.h>

using namespace Branwick;
using Field = QueryField::Case;
using Op = QueryOperator;

namespace {

// Each call makes a new identifier, and identifiers count in comparisons, so two rules made from
// the same arguments are not equal.
QueryRule makeRule(QueryField field, Op op, QueryValue value, std::optional<QueryValue> second = std::nullopt)
{
    return QueryRule(QUuid::createUuid(), std::move(field), op, std::move(value), std::move(second));
}

QueryRule nameContains(const QString& text)
{
    return makeRule(Field::name, Op::contains, QueryValue::string(text));
}

QueryGroup group(std::vector<QueryNode> nodes, bool matchAll = true)
{
    return QueryGroup(QUuid::createUuid(), matchAll, std::move(nodes));
}

struct BlankCase {
    const char* label;
    QueryRule rule;
    bool blank;
};

// The rule is judged alone and again as the only node of a query, since a query is blank when its
// rules are and the count leaves blank ones out.
void checkRuleBlank(const BlankCase& param)
{
    const QueryRule& rule = param.rule;
    EXPECT_EQ(rule.isBlank(), param.blank) << param.label;
    const MediaQuery query(1, group({ rule }));
    EXPECT_EQ(query.isBlank(), param.blank) << param.label;
    EXPECT_EQ(query.ruleCount(), param.blank ? 0 : 1) << param.label;
}

TEST(MediaQuery, DecidesWhetherTheRuleConstrains)
{
    // A rule is blank when its value cannot constrain anything: the none value, or text made up of
    // spaces, tabs and their Unicode relatives. A line break counts as text. Fields and operators
    // that need no value, such as isMissing and exists, make a rule count whatever its value is.
    // Zero is a real value, be it a number, a period or an album.
    const BlankCase cases[] = { BlankCase { "new rule", QueryRule(), true },
        BlankCase { "two spaces", nameContains(QStringLiteral("  ")), true },
        BlankCase { "tab and no-break space", nameContains(QStringLiteral("\t\u00A0\u3000")), true },
        BlankCase { "a line break is text", nameContains(QStringLiteral("\n")), false },
        BlankCase { "text between spaces", nameContains(QStringLiteral(" a ")), false },
        BlankCase { "isMissing ignores its none value", makeRule(Field::isMissing, Op::is, QueryValue::none()), false },
        BlankCase { "kind with none", makeRule(Field::kind, Op::is, QueryValue::none()), true },
        BlankCase { "exists with none", makeRule(Field::tagName, Op::exists, QueryValue::none()), false },
        BlankCase { "notExists with blank text", makeRule(Field::name, Op::notExists, QueryValue::string({})), false },
        BlankCase { "number zero", makeRule(Field::fileSize, Op::equals, QueryValue::number(0)), false },
        BlankCase { "date", makeRule(Field::captureDate, Op::before, QueryValue::date(Date {})), false },
        BlankCase {
            "period", makeRule(Field::captureDate, Op::withinLast, QueryValue::period(0, PeriodUnit::days)), false },
        BlankCase { "kind", makeRule(Field::kind, Op::is, QueryValue::kind(MediaKind::video)), false },
        BlankCase { "album", makeRule(Field::albumID, Op::is, QueryValue::albumID(0)), false } };
    for (const BlankCase& param : cases) {
        SCOPED_TRACE(param.label);
        checkRuleBlank(param);
    }
}

TEST(MediaQuery, DefaultQueryIsOneNewRuleAndBlank)
{
    const MediaQuery query;
    EXPECT_EQ(query.version, 1);
    EXPECT_TRUE(query.root.matchAll);
    ASSERT_EQ(query.root.nodes.size(), 1u);
    // Null if the node were a group, hence the assertion before it is read.
    const QueryRule* rule = query.root.nodes[0].rule();
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->field, QueryField(Field::name));
    EXPECT_EQ(rule->op, Op::contains);
    EXPECT_EQ(rule->value, QueryValue::string({}));
    EXPECT_FALSE(rule->secondValue);
    EXPECT_TRUE(query.isBlank());
    EXPECT_EQ(query.ruleCount(), 0);
    EXPECT_NE(query, MediaQuery()); // fresh identifiers
    const MediaQuery copy = query;
    EXPECT_EQ(copy, query);
}

TEST(MediaQuery, RuleCountSkipsBlankRulesAtEveryDepth)
{
    // The counted rules are a, b and c. The second node holds two new rules at different depths
    // and is blank as a whole; the third counts b and c whatever its match mode.
    const MediaQuery query(1,
        group({ nameContains(QStringLiteral("a")), group({ QueryRule(), group({ QueryRule() }) }),
            group({ QueryRule(), nameContains(QStringLiteral("b")), group({ nameContains(QStringLiteral("c")) }) },
                false) }));
    EXPECT_EQ(query.ruleCount(), 3);
    EXPECT_FALSE(query.isBlank());
    EXPECT_TRUE(query.root.nodes[1].isBlank());
    EXPECT_EQ(query.root.nodes[2].ruleCount(), 2);
    EXPECT_TRUE(group({}).isBlank());
}

TEST(MediaQuery, UsesPredicatesLookThroughNestedGroups)
{
    // Buries the rule three groups down, behind a blank sibling, so a predicate that looked at
    // direct children or at the first node only would miss it.
    const auto deep = [](QueryRule rule) {
        return MediaQuery(1, group({ QueryRule(), group({ group({ std::move(rule) }) }) }));
    };
    const MediaQuery location = deep(makeRule(Field::geolocation, Op::exists, QueryValue::none()));
    const MediaQuery exif
        = deep(makeRule(QueryField::metadata(QStringLiteral("EXIF.ISO")), Op::equals, QueryValue::number(1)));
    const MediaQuery annotation = deep(
        makeRule(QueryField::metadata(QStringLiteral("Annotation.Keywords")), Op::contains, QueryValue::string("x")));
    const MediaQuery lowerPrefix = deep(
        makeRule(QueryField::metadata(QStringLiteral("annotation.Keywords")), Op::contains, QueryValue::string("x")));
    const MediaQuery album = deep(makeRule(Field::albumID, Op::is, QueryValue::albumID(3)));

    EXPECT_TRUE(location.usesMetadata());
    EXPECT_FALSE(location.usesAnnotationFields());
    EXPECT_TRUE(exif.usesMetadata());
    EXPECT_FALSE(exif.usesAnnotationFields());
    EXPECT_TRUE(annotation.usesAnnotationFields());
    EXPECT_FALSE(lowerPrefix.usesAnnotationFields()); // the prefix is case-sensitive
    EXPECT_TRUE(album.usesAlbumMembership());
    EXPECT_FALSE(album.usesMetadata());
    EXPECT_FALSE(MediaQuery().usesAlbumMembership());
}

TEST(MediaQuery, ReplaceMetadataValueVisitsEveryRuleIgnoringCaseOfTheValueOnly)
{
    // The key must match exactly, and the old value as a whole but without regard to case: "beach"
    // and "BEACH" are replaced, while "beaches", the number, the rule with the lower-case key and
    // the name rule stay.
    const QString key = QStringLiteral("Annotation.Keywords");
    const QueryRule a = makeRule(QueryField::metadata(key), Op::contains, QueryValue::string(QStringLiteral("beach")));
    // Carries a second value to show that only the first is replaced.
    const QueryRule b = makeRule(
        QueryField::metadata(key), Op::is, QueryValue::string(QStringLiteral("BEACH")), QueryValue::number(1));
    const QueryRule otherKey = makeRule(QueryField::metadata(QStringLiteral("annotation.keywords")), Op::is,
        QueryValue::string(QStringLiteral("beach")));
    const QueryRule number = makeRule(QueryField::metadata(key), Op::equals, QueryValue::number(5));
    const QueryRule other = makeRule(QueryField::metadata(key), Op::is, QueryValue::string(QStringLiteral("beaches")));
    const QueryRule name = nameContains(QStringLiteral("beach"));
    QueryGroup root = group({ a, otherKey, group({ number, b, other }), name });

    EXPECT_TRUE(root.replaceMetadataValue(key, QStringLiteral("Beach"), QStringLiteral("Shore")));
    QueryRule expectedA = a;
    expectedA.value = QueryValue::string(QStringLiteral("Shore"));
    QueryRule expectedB = b;
    expectedB.value = QueryValue::string(QStringLiteral("Shore"));
    EXPECT_EQ(root.rule(a.id), expectedA);
    EXPECT_EQ(root.rule(b.id), expectedB); // identifier, operator and second value stay
    EXPECT_EQ(root.rule(otherKey.id), otherKey);
    EXPECT_EQ(root.rule(number.id), number);
    EXPECT_EQ(root.rule(other.id), other);
    EXPECT_EQ(root.rule(name.id), name);
    // Nothing holds the old value under this key any more, so the second run reports no change.
    EXPECT_FALSE(root.replaceMetadataValue(key, QStringLiteral("Beach"), QStringLiteral("Shore")));
}

// root { r1, g1 { r2, g2 { r3 } }, r4 }
class QueryEdits : public testing::Test {
protected:
    // Members are built in the order they are declared, so rules must come before the groups that
    // copy them, and inner groups before outer ones.
    QueryRule r1 = nameContains(QStringLiteral("1"));
    QueryRule r2 = nameContains(QStringLiteral("2"));
    QueryRule r3 = nameContains(QStringLiteral("3"));
    QueryRule r4 = nameContains(QStringLiteral("4"));
    QueryGroup g2 = group({ r3 });
    QueryGroup g1 = group({ r2, g2 }, false);
    QueryGroup root = group({ r1, g1, r4 });

    std::vector<QUuid> ids(const QueryGroup& from) const
    {
        std::vector<QUuid> result;
        for (const QueryNode& node : from.nodes)
            result.push_back(node.id());
        return result;
    }
};

TEST_F(QueryEdits, FindAndUpdateRulesAtAnyDepth)
{
    EXPECT_EQ(root.rule(r3.id), r3);
    EXPECT_FALSE(root.rule(g1.id)); // a group is no rule
    QueryRule changed = r3;
    changed.op = Op::beginsWith;
    const QueryGroup before = root;
    EXPECT_TRUE(root.updateRule(changed));
    EXPECT_EQ(root.rule(r3.id), changed);
    QueryRule unknown = changed;
    unknown.id = QUuid::createUuid();
    QueryGroup untouched = root;
    EXPECT_FALSE(untouched.updateRule(unknown));
    EXPECT_EQ(untouched, root);
    EXPECT_NE(before, root);
}

TEST_F(QueryEdits, SearchOrdersDifferBetweenFindingAndRemoving)
{
    // The same identifier inside a nested group and later as a direct child: finding goes depth
    // first, removing and inserting try the direct children first.
    QueryRule nested = r2;
    // Both rules share one identifier and differ in their value, which tells which of them a
    // search reached.
    QueryRule direct = r2;
    direct.value = QueryValue::string(QStringLiteral("direct"));
    QueryGroup tree = group({ group({ nested }), direct });
    EXPECT_EQ(tree.rule(r2.id), nested);

    QueryGroup removing = tree;
    EXPECT_TRUE(removing.removeNode(r2.id));
    ASSERT_EQ(removing.nodes.size(), 1u);
    // The nested rule is still there, so the direct child was the one removed.
    EXPECT_EQ(removing.nodes[0].group()->nodes.size(), 1u);

    QueryGroup inserting = tree;
    EXPECT_TRUE(inserting.insertAfter(r4, r2.id));
    ASSERT_EQ(inserting.nodes.size(), 3u);
    // The new node sits at the end of the root, after the direct child. Had the nested rule been
    // the target, the root would still have two nodes.
    EXPECT_EQ(inserting.nodes[2].id(), r4.id);
}

TEST_F(QueryEdits, RemoveNodeTakesSubtreeButNeverTheRoot)
{
    EXPECT_TRUE(root.removeNode(g2.id));
    EXPECT_FALSE(root.rule(r3.id));
    // The root is no group's child, so it cannot be removed through itself.
    EXPECT_FALSE(root.removeNode(root.id));
    EXPECT_FALSE(root.removeNode(QUuid::createUuid()));
    EXPECT_EQ(ids(root), (std::vector<QUuid> { r1.id, g1.id, r4.id }));
}

TEST_F(QueryEdits, PruneRemovesGroupsEmptiedByPruning)
{
    // Pruning has to work from the inside out. The second node holds only empty groups, at two
    // depths, and vanishes whole once they are gone; the third keeps r2 and loses its empty group.
    QueryGroup tree = group({ r1, group({ group({}), group({ group({}) }) }), group({ r2, group({}) }) });
    tree.pruneEmptyGroups();
    ASSERT_EQ(tree.nodes.size(), 2u);
    EXPECT_EQ(tree.nodes[0].id(), r1.id);
    EXPECT_EQ(ids(*tree.nodes[1].group()), (std::vector<QUuid> { r2.id }));

    // With r3 gone g2 is empty and pruning takes it; g1 stays because it still holds r2.
    EXPECT_TRUE(root.removeNode(r3.id));
    root.pruneEmptyGroups();
    EXPECT_FALSE(root.depthOfGroup(g2.id));
    EXPECT_TRUE(root.removeNode(r1.id) && root.removeNode(g1.id) && root.removeNode(r4.id));
    root.pruneEmptyGroups();
    EXPECT_TRUE(root.nodes.empty()); // the root stays, empty
}

TEST_F(QueryEdits, InsertsAndMatchAll)
{
    const QueryRule added = nameContains(QStringLiteral("new"));
    EXPECT_TRUE(root.insertAtStart(added, root.id));
    EXPECT_EQ(ids(root).front(), added.id);

    const QueryRule inner = nameContains(QStringLiteral("inner"));
    EXPECT_TRUE(root.insertAtStart(inner, g2.id));
    EXPECT_EQ(root.depthOfNode(inner.id), 2);
    EXPECT_TRUE(root.insertAfter(QueryNode(group({})), r2.id));
    // The insertion at the start moved g1 from index 1 to 2, where it now holds r2, the empty
    // group and g2.
    EXPECT_EQ(ids(*root.nodes[2].group()).size(), 3u);
    EXPECT_FALSE(root.insertAfter(added, QUuid::createUuid()));
    EXPECT_FALSE(root.insertAtStart(added, r1.id)); // a rule is no group

    EXPECT_TRUE(root.setMatchAll(true, g1.id));
    EXPECT_TRUE(root.nodes[2].group()->matchAll);
    EXPECT_TRUE(root.setMatchAll(false, root.id));
    EXPECT_FALSE(root.matchAll);
    EXPECT_FALSE(root.setMatchAll(true, r1.id));
}

TEST_F(QueryEdits, Depths)
{
    // A group's depth counts the steps from the root, while a node's depth is that of the group
    // holding it. So g1 is at depth 1 as a group and 0 as a node, and the root has no depth as a
    // node.
    EXPECT_EQ(root.depthOfGroup(root.id), 0);
    EXPECT_EQ(root.depthOfGroup(g1.id), 1);
    EXPECT_EQ(root.depthOfGroup(g2.id), 2);
    EXPECT_FALSE(root.depthOfGroup(r1.id));
    EXPECT_EQ(root.depthOfNode(r1.id), 0);
    EXPECT_EQ(root.depthOfNode(g1.id), 0);
    EXPECT_EQ(root.depthOfNode(r2.id), 1);
    EXPECT_EQ(root.depthOfNode(r3.id), 2);
    EXPECT_FALSE(root.depthOfNode(root.id));
}

TEST(MediaQuery, EqualityIsCanonicalForTextsAndExactForEverythingElse)
{
    const QUuid id = QUuid::createUuid();
    const auto rule
        = [&](QueryField field, QueryValue value) { return QueryRule(id, std::move(field), Op::is, std::move(value)); };
    // The same text in two Unicode spellings: one code point for the accented letter, or the plain
    // letter followed by a combining accent. The two rules must compare equal, and equal rules
    // must hash alike, or a hash container would keep both.
    const QueryRule precomposed
        = rule(QueryField::metadata(QStringLiteral("Caf\u00E9")), QueryValue::string(QStringLiteral("\u00E9t\u00E9")));
    const QueryRule decomposed = rule(
        QueryField::metadata(QStringLiteral("Cafe\u0301")), QueryValue::string(QStringLiteral("e\u0301te\u0301")));
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(qHash(precomposed), qHash(decomposed));
    EXPECT_NE(rule(Field::name, QueryValue::string(QStringLiteral("A"))),
        rule(Field::name, QueryValue::string(QStringLiteral("a"))));
    // The second number is the next double above 1, so no tolerance is allowed.
    EXPECT_NE(
        rule(Field::fileSize, QueryValue::number(1)), rule(Field::fileSize, QueryValue::number(1.0000000000000002)));
    EXPECT_NE(rule(Field::albumID, QueryValue::albumID(1)), rule(Field::albumID, QueryValue::number(1)));
    EXPECT_NE(MediaQuery(1, QueryGroup(id, true, {})), MediaQuery(7, QueryGroup(id, true, {})));
    EXPECT_EQ(MediaQuery(7, QueryGroup(id, true, {})), MediaQuery(7, QueryGroup(id, true, {})));
}

TEST(MediaQuery, RawNamesAreExact)
{
    // Each operator must come back from its own raw name; letter case matters.
    for (QueryOperator op : allQueryOperators)
        EXPECT_EQ(queryOperatorFromRaw(rawValue(op)), op);
    EXPECT_FALSE(queryOperatorFromRaw(u"Contains"));
    EXPECT_FALSE(takesValue(Op::exists));
    EXPECT_FALSE(takesValue(Op::notExists));
    EXPECT_TRUE(takesValue(Op::between));
    EXPECT_EQ(rawValue(Op::greaterOrEqual), QStringLiteral("greaterOrEqual"));
    EXPECT_EQ(periodUnitFromRaw(u"weeks"), PeriodUnit::weeks);
    EXPECT_FALSE(periodUnitFromRaw(u"Weeks"));
    EXPECT_EQ(queryFieldCaseFromRaw(u"albumID"), Field::albumID);
}

} // namespace
