/*
 * Compares, hashes, searches and edits the tree of rules and groups that makes up a query, and
 * turns its enumerations into raw text and back. Work on a group walks its nodes, handling a rule
 * on the spot and a nested group by recursion, so a call on the root reaches the whole tree. Edits
 * by identifier change the tree in place and stop at the first match. Equality and hashing share
 * one notion of equal text and have to change together, or equal queries could hash differently.
 */
#include "MediaQuery.h"

#include <QHashFunctions>

#include <algorithm>

namespace Branwick {

namespace {
// Canonically equivalent texts are equal, as for every text the query holds.
bool sameText(const QString& a, const QString& b)
{
    // The plain comparison comes first because it spares two normalizations when the texts are
    // identical. Otherwise a precomposed "é" equals "e" followed by a combining accent, since both
    // decompose to the same sequence.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

size_t hashText(const QString& text, size_t seed)
{
    // Hashes the same decomposed form that sameText compares, so that texts it calls equal get
    // equal hashes.
    return qHash(text.normalized(QString::NormalizationForm_D), seed);
}

// Spaces, tabs and the other space separators; line breaks are not blank.
bool isBlankText(const QString& text)
{
    // An empty text passes too, as there is no character to fail the test. A text of a space and a
    // tab is blank, one holding a line feed is not.
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

// Reads a raw text by comparing it with rawValue of each listed value, so reading and writing
// cannot drift apart. A value left out of the list can be written but not read back.
template <class Names, class Enum> std::optional<Enum> fromRaw(const Names& all, QStringView raw)
{
    for (Enum value : all) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

// Depth-first search that ends at the first rule to pass the test; a tree without rules gives
// false. Blank rules are tested like the others, so a rule still being filled in already counts.
template <class Test> bool anyRule(const QueryGroup& group, const Test& test)
{
    return std::any_of(group.nodes.begin(), group.nodes.end(), [&](const QueryNode& node) {
        if (const QueryRule* rule = node.rule())
            return test(*rule);
        // A node holds either a rule or a group, so without a rule the group pointer is not null.
        return anyRule(*node.group(), test);
    });
}

// These three tests serve both the group and the node predicates, which keeps their answers the
// same for the same rule.
bool readsMetadata(const QueryRule& rule)
{
    return rule.field.fieldCase == QueryField::Case::geolocation || rule.field.fieldCase == QueryField::Case::metadata;
}
bool readsAlbums(const QueryRule& rule)
{
    return rule.field.fieldCase == QueryField::Case::albumID;
}
// A narrower case of readsMetadata: the key "Annotation.Note" passes, "annotation.Note" does not,
// and a geolocation rule never does.
bool readsAnnotations(const QueryRule& rule)
{
    return rule.field.fieldCase == QueryField::Case::metadata
        && rule.field.metadataKey.startsWith(QueryField::annotationKeyPrefix(), Qt::CaseSensitive);
}
} // namespace

QString rawValue(QueryOperator op)
{
    switch (op) {
    case QueryOperator::contains:
        return QStringLiteral("contains");
    case QueryOperator::notContains:
        return QStringLiteral("notContains");
    case QueryOperator::is:
        return QStringLiteral("is");
    case QueryOperator::isNot:
        return QStringLiteral("isNot");
    case QueryOperator::beginsWith:
        return QStringLiteral("beginsWith");
    case QueryOperator::endsWith:
        return QStringLiteral("endsWith");
    case QueryOperator::equals:
        return QStringLiteral("equals");
    case QueryOperator::notEquals:
        return QStringLiteral("notEquals");
    case QueryOperator::less:
        return QStringLiteral("less");
    case QueryOperator::lessOrEqual:
        return QStringLiteral("lessOrEqual");
    case QueryOperator::greater:
        return QStringLiteral("greater");
    case QueryOperator::greaterOrEqual:
        return QStringLiteral("greaterOrEqual");
    case QueryOperator::between:
        return QStringLiteral("between");
    case QueryOperator::before:
        return QStringLiteral("before");
    case QueryOperator::after:
        return QStringLiteral("after");
    case QueryOperator::on:
        return QStringLiteral("on");
    case QueryOperator::withinLast:
        return QStringLiteral("withinLast");
    case QueryOperator::exists:
        return QStringLiteral("exists");
    case QueryOperator::notExists:
        return QStringLiteral("notExists");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that check for unhandled enumerators can point out a new one.
    return {};
}

std::optional<QueryOperator> queryOperatorFromRaw(QStringView raw)
{
    return fromRaw<decltype(allQueryOperators), QueryOperator>(allQueryOperators, raw);
}

QString rawValue(PeriodUnit unit)
{
    switch (unit) {
    case PeriodUnit::days:
        return QStringLiteral("days");
    case PeriodUnit::weeks:
        return QStringLiteral("weeks");
    case PeriodUnit::months:
        return QStringLiteral("months");
    case PeriodUnit::years:
        return QStringLiteral("years");
    }
    return {};
}

std::optional<PeriodUnit> periodUnitFromRaw(QStringView raw)
{
    return fromRaw<decltype(allPeriodUnits), PeriodUnit>(allPeriodUnits, raw);
}

QString rawValue(QueryField::Case fieldCase)
{
    using Case = QueryField::Case;
    switch (fieldCase) {
    case Case::name:
        return QStringLiteral("name");
    case Case::filePath:
        return QStringLiteral("filePath");
    case Case::fileExtension:
        return QStringLiteral("fileExtension");
    case Case::kind:
        return QStringLiteral("kind");
    case Case::orientation:
        return QStringLiteral("orientation");
    case Case::fileSize:
        return QStringLiteral("fileSize");
    case Case::pixelWidth:
        return QStringLiteral("pixelWidth");
    case Case::pixelHeight:
        return QStringLiteral("pixelHeight");
    case Case::duration:
        return QStringLiteral("duration");
    case Case::captureDate:
        return QStringLiteral("captureDate");
    case Case::createdDate:
        return QStringLiteral("createdDate");
    case Case::modifiedDate:
        return QStringLiteral("modifiedDate");
    case Case::tagName:
        return QStringLiteral("tagName");
    case Case::label:
        return QStringLiteral("label");
    case Case::rating:
        return QStringLiteral("rating");
    case Case::albumID:
        return QStringLiteral("albumID");
    case Case::isMissing:
        return QStringLiteral("isMissing");
    case Case::geolocation:
        return QStringLiteral("geolocation");
    case Case::metadata:
        return QStringLiteral("metadata");
    }
    return {};
}

std::optional<QueryField::Case> queryFieldCaseFromRaw(QStringView raw)
{
    return fromRaw<decltype(allQueryFieldCases), QueryField::Case>(allQueryFieldCases, raw);
}

// Sets case and key together, as the constructor that takes a case leaves the key empty.
QueryField QueryField::metadata(QString key)
{
    QueryField field;
    field.fieldCase = Case::metadata;
    field.metadataKey = std::move(key);
    return field;
}

bool QueryField::operator==(const QueryField& other) const
{
    // The key counts only for metadata; a leftover key on another case does not make two fields
    // differ. The hash of a rule skips it under the same condition.
    return fieldCase == other.fieldCase && (fieldCase != Case::metadata || sameText(metadataKey, other.metadataKey));
}

QString rawValue(QueryValue::Case valueCase)
{
    using Case = QueryValue::Case;
    switch (valueCase) {
    case Case::string:
        return QStringLiteral("string");
    case Case::number:
        return QStringLiteral("number");
    case Case::date:
        return QStringLiteral("date");
    case Case::period:
        return QStringLiteral("period");
    case Case::kind:
        return QStringLiteral("kind");
    case Case::orientation:
        return QStringLiteral("orientation");
    case Case::albumID:
        return QStringLiteral("albumID");
    case Case::none:
        return QStringLiteral("none");
    }
    return {};
}

std::optional<QueryValue::Case> queryValueCaseFromRaw(QStringView raw)
{
    using Case = QueryValue::Case;
    // A new case has to be added here as well, or its raw text would be rejected on reading. The
    // order does not affect the lookup.
    constexpr std::array<Case, 8> all { Case::string, Case::number, Case::date, Case::period, Case::kind,
        Case::orientation, Case::albumID, Case::none };
    return fromRaw<decltype(all), Case>(all, raw);
}

bool QueryValue::operator==(const QueryValue& other) const
{
    // Text needs its own branch because the variant's comparison would tell canonically equivalent
    // texts apart. A text never equals a value of another case.
    if (const QString* text = asString()) {
        const QString* otherText = other.asString();
        return otherText && sameText(*text, *otherText);
    }
    // The variant compares the case first and then the payload, so the number 5 and the album 5
    // are different.
    return m_value == other.m_value;
}

QueryRule::QueryRule(
    QUuid id, QueryField field, QueryOperator op, QueryValue value, std::optional<QueryValue> secondValue)
    : id(id)
    , field(std::move(field))
    , op(op)
    , value(std::move(value))
    , secondValue(std::move(secondValue))
{
}

bool QueryRule::isBlank() const
{
    // Comes before any look at the value: presence tests and isMissing rules constrain the result
    // even when their value is none or empty text.
    if (!takesValue(op) || field.fieldCase == QueryField::Case::isMissing)
        return false;
    if (value.valueCase() == QueryValue::Case::none)
        return true;
    if (const QString* text = value.asString())
        return isBlankText(*text);
    // Numbers, dates, periods, kinds, orientations and albums count as constraints whatever they
    // hold, a number 0 included.
    return false;
}

// Defined here because the header declares the group before QueryNode is complete, and building
// the vector of nodes needs the complete type.
QueryGroup::QueryGroup() = default;

QueryGroup::QueryGroup(QUuid id, bool matchAll, std::vector<QueryNode> nodes)
    : id(id)
    , matchAll(matchAll)
    , nodes(std::move(nodes))
{
}

bool QueryGroup::operator==(const QueryGroup& other) const
{
    // The nodes compare in order, so the same rules in another order make a different group.
    return id == other.id && matchAll == other.matchAll && nodes == other.nodes;
}

bool QueryGroup::isBlank() const
{
    return std::all_of(nodes.begin(), nodes.end(), [](const QueryNode& node) { return node.isBlank(); });
}

int QueryGroup::ruleCount() const
{
    // With name contains "cat", a rule with blank text and a nested group holding one exists rule,
    // the sum is 1 + 0 + 1 = 2. The result is 0 exactly when isBlank is true.
    int count = 0;
    for (const QueryNode& node : nodes)
        count += node.ruleCount();
    return count;
}

bool QueryGroup::usesMetadata() const
{
    return anyRule(*this, readsMetadata);
}
bool QueryGroup::usesAlbumMembership() const
{
    return anyRule(*this, readsAlbums);
}
bool QueryGroup::usesAnnotationFields() const
{
    return anyRule(*this, readsAnnotations);
}

bool QueryGroup::replaceMetadataValue(const QString& key, const QString& oldValue, const QString& newValue)
{
    bool changed = false;
    for (QueryNode& node : nodes) {
        if (QueryGroup* group = node.group()) {
            // The recursive call stands left of the || on purpose: with changed first, a change
            // already made would skip the remaining groups.
            changed = group->replaceMetadataValue(key, oldValue, newValue) || changed;
            continue;
        }
        QueryRule& rule = *node.rule();
        const QString* text = rule.value.asString();
        // The key must match exactly and the value as a whole: for the old value "red", "Red" is
        // replaced but "dark red" is not. The operator plays no part, and a second value stays as
        // it is.
        if (rule.field.fieldCase == QueryField::Case::metadata && rule.field.metadataKey == key && text
            && text->compare(oldValue, Qt::CaseInsensitive) == 0) {
            rule.value = QueryValue::string(newValue);
            changed = true;
        }
    }
    return changed;
}

// Hands out a copy, so changing the result does not touch the tree; updateRule writes it back. The
// identifier of a group finds nothing.
std::optional<QueryRule> QueryGroup::rule(const QUuid& ruleID) const
{
    for (const QueryNode& node : nodes) {
        if (const QueryRule* rule = node.rule()) {
            if (rule->id == ruleID)
                return *rule;
        } else if (std::optional<QueryRule> found = node.group()->rule(ruleID)) {
            return found;
        }
    }
    return std::nullopt;
}

bool QueryGroup::updateRule(const QueryRule& updated)
{
    for (QueryNode& node : nodes) {
        if (QueryRule* rule = node.rule()) {
            // The identifier in the new rule selects the one to overwrite, so the rule keeps its
            // place among its siblings.
            if (rule->id == updated.id) {
                *rule = updated;
                return true;
            }
        } else if (node.group()->updateRule(updated)) {
            return true;
        }
    }
    return false;
}

bool QueryGroup::removeNode(const QUuid& nodeID)
{
    // Looks through the direct children before going deeper. Removing a group takes everything in
    // it along, while a parent left empty stays until pruneEmptyGroups runs.
    const auto found
        = std::find_if(nodes.begin(), nodes.end(), [&](const QueryNode& node) { return node.id() == nodeID; });
    if (found != nodes.end()) {
        nodes.erase(found);
        return true;
    }
    for (QueryNode& node : nodes) {
        if (QueryGroup* group = node.group(); group && group->removeNode(nodeID))
            return true;
    }
    return false;
}

void QueryGroup::pruneEmptyGroups()
{
    // Children are pruned before the empty ones are erased here. If A holds only an empty group B,
    // B goes first, which leaves A empty and lets this level drop it too.
    for (QueryNode& node : nodes) {
        if (QueryGroup* group = node.group())
            group->pruneEmptyGroups();
    }
    std::erase_if(nodes, [](const QueryNode& node) {
        const QueryGroup* group = node.group();
        return group && group->nodes.empty();
    });
}

bool QueryGroup::insertAfter(QueryNode node, const QUuid& nodeID)
{
    const auto found
        = std::find_if(nodes.begin(), nodes.end(), [&](const QueryNode& child) { return child.id() == nodeID; });
    if (found != nodes.end()) {
        // Inserting after the last child works as well, since found + 1 is then the end of the
        // vector.
        nodes.insert(found + 1, std::move(node));
        return true;
    }
    for (QueryNode& child : nodes) {
        // Passes a copy of the node, not a move: a group that does not hold the target would
        // otherwise use the node up before the next group is tried.
        if (QueryGroup* group = child.group(); group && group->insertAfter(node, nodeID))
            return true;
    }
    return false;
}

bool QueryGroup::insertAtStart(QueryNode node, const QUuid& groupID)
{
    // The receiver is a possible target, so the root's identifier puts the node at the front of
    // the whole query. The identifier of a rule finds nothing.
    if (id == groupID) {
        nodes.insert(nodes.begin(), std::move(node));
        return true;
    }
    for (QueryNode& child : nodes) {
        if (QueryGroup* group = child.group(); group && group->insertAtStart(node, groupID))
            return true;
    }
    return false;
}

// Returns true once the group is found, even if it already had that setting.
bool QueryGroup::setMatchAll(bool all, const QUuid& groupID)
{
    if (id == groupID) {
        matchAll = all;
        return true;
    }
    for (QueryNode& child : nodes) {
        if (QueryGroup* group = child.group(); group && group->setMatchAll(all, groupID))
            return true;
    }
    return false;
}

std::optional<int> QueryGroup::depthOfGroup(const QUuid& groupID) const
{
    if (id == groupID)
        return 0;
    for (const QueryNode& child : nodes) {
        if (const QueryGroup* group = child.group()) {
            // Each level on the way back adds one. For a group B inside A inside the receiver, B
            // gives 0, A gives 1 and the receiver gives 2.
            if (const std::optional<int> depth = group->depthOfGroup(groupID))
                return *depth + 1;
        }
    }
    return std::nullopt;
}

std::optional<int> QueryGroup::depthOfNode(const QUuid& nodeID) const
{
    // Counts from the holding group, so a group directly below the receiver gives 0 here but 1
    // from depthOfGroup.
    for (const QueryNode& child : nodes) {
        if (child.id() == nodeID)
            return 0;
    }
    for (const QueryNode& child : nodes) {
        if (const QueryGroup* group = child.group()) {
            if (const std::optional<int> depth = group->depthOfNode(nodeID))
                return *depth + 1;
        }
    }
    return std::nullopt;
}

const QUuid& QueryNode::id() const
{
    if (const QueryRule* r = rule())
        return r->id;
    return group()->id;
}

bool QueryNode::isBlank() const
{
    if (const QueryRule* r = rule())
        return r->isBlank();
    return group()->isBlank();
}

int QueryNode::ruleCount() const
{
    // Blank rules are left out here, which is what limits the count of a group to rules that
    // constrain.
    if (const QueryRule* r = rule())
        return r->isBlank() ? 0 : 1;
    return group()->ruleCount();
}

bool QueryNode::usesMetadata() const
{
    const QueryRule* r = rule();
    return r ? readsMetadata(*r) : group()->usesMetadata();
}

bool QueryNode::usesAlbumMembership() const
{
    const QueryRule* r = rule();
    return r ? readsAlbums(*r) : group()->usesAlbumMembership();
}

bool QueryNode::usesAnnotationFields() const
{
    const QueryRule* r = rule();
    return r ? readsAnnotations(*r) : group()->usesAnnotationFields();
}

// The only rule starts with empty text, so a new query is blank and its ruleCount is 0. Two new
// queries are not equal, because root and rule get fresh identifiers.
MediaQuery::MediaQuery()
    : root(QUuid::createUuid(), true, { QueryNode(QueryRule()) })
{
}

MediaQuery::MediaQuery(std::int64_t version, QueryGroup root)
    : version(version)
    , root(std::move(root))
{
}

size_t qHash(const QueryValue& value, size_t seed)
{
    // Mixing in the case first keeps equal payloads of different cases apart, such as a number and
    // a date with the same seconds. For none it is all there is to hash.
    seed = qHashMulti(seed, int(value.valueCase()));
    if (const QString* text = value.asString())
        return hashText(*text, seed);
    // The global qHash has to be named in full, as the overloads in this namespace hide it and a
    // plain double brings in no other scope.
    if (const double* number = value.asNumber())
        return ::qHash(*number, seed);
    if (const double* date = value.asSecondsSinceReferenceDate())
        return ::qHash(*date, seed);
    if (const QueryPeriod* period = value.asPeriod())
        return qHashMulti(seed, period->count, int(period->unit));
    if (const MediaKind* kind = value.asKind())
        return qHashMulti(seed, int(*kind));
    if (const MediaOrientation* orientation = value.asOrientation())
        return qHashMulti(seed, int(*orientation));
    if (const std::int64_t* album = value.asAlbumID())
        return qHashMulti(seed, *album);
    return seed;
}

size_t qHash(const QueryRule& rule, size_t seed)
{
    seed = qHashMulti(seed, rule.id, int(rule.field.fieldCase), int(rule.op));
    if (rule.field.fieldCase == QueryField::Case::metadata)
        seed = hashText(rule.field.metadataKey, seed);
    seed = qHash(rule.value, seed);
    return rule.secondValue ? qHash(*rule.secondValue, seed + 1) : seed;
}

size_t qHash(const QueryGroup& group, size_t seed)
{
    seed = qHashMulti(seed, group.id, group.matchAll);
    // Each node's hash seeds the next one, so the order of the nodes counts, as it does in
    // equality.
    for (const QueryNode& node : group.nodes)
        seed = node.rule() ? qHash(*node.rule(), seed) : qHash(*node.group(), seed);
    return seed;
}

size_t qHash(const MediaQuery& query, size_t seed)
{
    return qHash(query.root, qHashMulti(seed, query.version));
}

} // namespace Branwick
