#pragma once

// A rule query: a tree of rules and groups that describes a set of catalogue items. It is what the
// advanced search edits and what a smart album stores (as JSON text, QueryJSON.h); evaluation is
// CompiledQuery.h. Plain values: copying a query copies the whole tree and an edit changes only
// the copy it is applied to. Equality is member-wise, identifiers included; texts compare by
// canonical equivalence, numbers and dates exactly.

#include "Date.h"
#include "MediaKind.h"
#include "MediaOrientation.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace Branwick {

enum class QueryOperator {
    contains,
    notContains,
    is,
    isNot,
    beginsWith,
    endsWith,
    equals,
    notEquals,
    less,
    lessOrEqual,
    greater,
    greaterOrEqual,
    between,
    before,
    after,
    on,
    withinLast,
    exists,
    notExists,
};

inline constexpr std::array<QueryOperator, 19> allQueryOperators { QueryOperator::contains, QueryOperator::notContains,
    QueryOperator::is, QueryOperator::isNot, QueryOperator::beginsWith, QueryOperator::endsWith, QueryOperator::equals,
    QueryOperator::notEquals, QueryOperator::less, QueryOperator::lessOrEqual, QueryOperator::greater,
    QueryOperator::greaterOrEqual, QueryOperator::between, QueryOperator::before, QueryOperator::after,
    QueryOperator::on, QueryOperator::withinLast, QueryOperator::exists, QueryOperator::notExists };

// The case name: "contains", "notContains" …
QString rawValue(QueryOperator op);
// Only the exact case names (letter case matters).
std::optional<QueryOperator> queryOperatorFromRaw(QStringView raw);
// False only for the presence tests exists and notExists.
inline bool takesValue(QueryOperator op)
{
    return op != QueryOperator::exists && op != QueryOperator::notExists;
}

enum class PeriodUnit { days, weeks, months, years };

inline constexpr std::array<PeriodUnit, 4> allPeriodUnits { PeriodUnit::days, PeriodUnit::weeks, PeriodUnit::months,
    PeriodUnit::years };

QString rawValue(PeriodUnit unit);
std::optional<PeriodUnit> periodUnitFromRaw(QStringView raw);

// What a rule reads from the item. The case names are the JSON keys.
struct QueryField {
    enum class Case {
        name,
        filePath,
        fileExtension,
        kind,
        orientation,
        fileSize,
        pixelWidth,
        pixelHeight,
        duration,
        captureDate,
        createdDate,
        modifiedDate,
        tagName,
        label,
        rating,
        albumID,
        isMissing,
        geolocation,
        metadata,
    };

    Case fieldCase = Case::name;
    QString metadataKey; // only for metadata

    QueryField() = default;
    // Requires: fieldCase is not metadata.
    QueryField(Case fieldCase)
        : fieldCase(fieldCase)
    {
    }
    static QueryField metadata(QString key);

    // "Annotation.": metadata keys with it stand for the item's annotation and term values.
    static QString annotationKeyPrefix() { return QStringLiteral("Annotation."); }

    bool operator==(const QueryField& other) const;
};

// The 18 cases without payload, in declaration order, then metadata.
inline constexpr std::array<QueryField::Case, 19> allQueryFieldCases { QueryField::Case::name,
    QueryField::Case::filePath, QueryField::Case::fileExtension, QueryField::Case::kind, QueryField::Case::orientation,
    QueryField::Case::fileSize, QueryField::Case::pixelWidth, QueryField::Case::pixelHeight, QueryField::Case::duration,
    QueryField::Case::captureDate, QueryField::Case::createdDate, QueryField::Case::modifiedDate,
    QueryField::Case::tagName, QueryField::Case::label, QueryField::Case::rating, QueryField::Case::albumID,
    QueryField::Case::isMissing, QueryField::Case::geolocation, QueryField::Case::metadata };

// The case name: "name", "filePath" … "metadata".
QString rawValue(QueryField::Case fieldCase);
std::optional<QueryField::Case> queryFieldCaseFromRaw(QStringView raw);

struct QueryPeriod {
    std::int64_t count = 0;
    PeriodUnit unit = PeriodUnit::days;

    bool operator==(const QueryPeriod&) const = default;
};

// The operand of a rule.
class QueryValue {
public:
    enum class Case { string, number, date, period, kind, orientation, albumID, none };

    QueryValue() = default; // none
    static QueryValue string(QString text) { return make<QString>(std::move(text)); }
    static QueryValue number(double value) { return make<double>(value); }
    // Dates are kept as seconds since 2001-01-01 00:00:00 UTC, their stored form, so that writing
    // and reading a query never moves one by a rounding step.
    static QueryValue date(Date instant) { return make<ReferenceSeconds>({ instant.secondsSinceReferenceDate() }); }
    static QueryValue dateSinceReferenceDate(double seconds) { return make<ReferenceSeconds>({ seconds }); }
    static QueryValue period(std::int64_t count, PeriodUnit unit)
    {
        return make<QueryPeriod>(QueryPeriod { count, unit });
    }
    static QueryValue kind(MediaKind kind) { return make<MediaKind>(kind); }
    static QueryValue orientation(MediaOrientation orientation) { return make<MediaOrientation>(orientation); }
    static QueryValue albumID(std::int64_t id) { return make<AlbumRef>(AlbumRef { id }); }
    static QueryValue none() { return QueryValue(); }

    Case valueCase() const { return Case(m_value.index()); }
    // The payload when the value is of that case, else null.
    const QString* asString() const { return std::get_if<QString>(&m_value); }
    const double* asNumber() const { return std::get_if<double>(&m_value); }
    std::optional<Date> asDate() const
    {
        const ReferenceSeconds* date = std::get_if<ReferenceSeconds>(&m_value);
        return date ? std::optional<Date>(Date::fromSecondsSinceReferenceDate(date->seconds)) : std::nullopt;
    }
    const double* asSecondsSinceReferenceDate() const
    {
        const ReferenceSeconds* date = std::get_if<ReferenceSeconds>(&m_value);
        return date ? &date->seconds : nullptr;
    }
    const QueryPeriod* asPeriod() const { return std::get_if<QueryPeriod>(&m_value); }
    const MediaKind* asKind() const { return std::get_if<MediaKind>(&m_value); }
    const MediaOrientation* asOrientation() const { return std::get_if<MediaOrientation>(&m_value); }
    const std::int64_t* asAlbumID() const
    {
        const AlbumRef* ref = std::get_if<AlbumRef>(&m_value);
        return ref ? &ref->id : nullptr;
    }

    bool operator==(const QueryValue& other) const;

private:
    struct ReferenceSeconds {
        double seconds = 0;
        bool operator==(const ReferenceSeconds&) const = default;
    };
    struct AlbumRef {
        std::int64_t id = 0;
        bool operator==(const AlbumRef&) const = default;
    };
    // In the order of Case.
    using Storage = std::variant<QString, double, ReferenceSeconds, QueryPeriod, MediaKind, MediaOrientation, AlbumRef,
        std::monostate>;

    template <class T> static QueryValue make(T payload)
    {
        QueryValue value;
        value.m_value.emplace<T>(std::move(payload));
        return value;
    }

    Storage m_value { std::monostate {} };
};

// The case name: "string", "number" … "none".
QString rawValue(QueryValue::Case valueCase);
std::optional<QueryValue::Case> queryValueCaseFromRaw(QStringView raw);

struct QueryRule {
    QUuid id = QUuid::createUuid();
    QueryField field;
    QueryOperator op = QueryOperator::contains;
    QueryValue value = QueryValue::string({});
    std::optional<QueryValue> secondValue; // the upper bound of between

    // A new rule: a fresh identifier, name contains "".
    QueryRule() = default;
    QueryRule(QUuid id, QueryField field, QueryOperator op, QueryValue value,
        std::optional<QueryValue> secondValue = std::nullopt);

    // True when the rule constrains nothing: not a presence test, not on isMissing, and a value of
    // none or a text that is empty once leading and trailing spaces and tabs are removed.
    bool isBlank() const;

    bool operator==(const QueryRule&) const = default;
};

struct QueryNode;

struct QueryGroup {
    // How deep below the root a query read from a catalogue may nest groups, and how deep
    // evaluation goes; the editor itself nests at most two levels.
    static constexpr int maximumDepth = 32;

    QUuid id = QUuid::createUuid();
    bool matchAll = true; // all nodes must match; false: any node
    std::vector<QueryNode> nodes;

    // A fresh identifier, all, no nodes.
    QueryGroup();
    QueryGroup(QUuid id, bool matchAll, std::vector<QueryNode> nodes);

    // Predicates over the whole tree below this group.
    bool isBlank() const; // no rule constrains; an empty group is blank
    int ruleCount() const; // constraining rules at every depth
    bool usesMetadata() const; // a geolocation or metadata rule
    bool usesAlbumMembership() const; // an albumID rule
    bool usesAnnotationFields() const; // a metadata rule whose key begins with "Annotation."

    // Sets the value of every metadata rule with exactly that key whose text value equals
    // oldValue ignoring case to the text newValue; true when some rule changed.
    bool replaceMetadataValue(const QString& key, const QString& oldValue, const QString& newValue);

    // Edits by identifier. Those returning a Boolean report whether they found their target and
    // leave the tree unchanged otherwise.
    std::optional<QueryRule> rule(const QUuid& ruleID) const;
    bool updateRule(const QueryRule& rule);
    bool removeNode(const QUuid& nodeID); // never the receiver itself
    void pruneEmptyGroups(); // nested groups left without nodes; the receiver stays
    bool insertAfter(QueryNode node, const QUuid& nodeID);
    bool insertAtStart(QueryNode node, const QUuid& groupID);
    bool setMatchAll(bool matchAll, const QUuid& groupID);
    // 0 for the receiver, 1 for its nested groups …; none when not found.
    std::optional<int> depthOfGroup(const QUuid& groupID) const;
    // The depth of the group that directly holds the node; none when not found (also for the
    // receiver's own identifier).
    std::optional<int> depthOfNode(const QUuid& nodeID) const;

    bool operator==(const QueryGroup& other) const;
};

// A rule or a nested group.
struct QueryNode {
    std::variant<QueryRule, QueryGroup> payload;

    QueryNode(QueryRule rule)
        : payload(std::move(rule))
    {
    }
    QueryNode(QueryGroup group)
        : payload(std::move(group))
    {
    }

    const QueryRule* rule() const { return std::get_if<QueryRule>(&payload); }
    QueryRule* rule() { return std::get_if<QueryRule>(&payload); }
    const QueryGroup* group() const { return std::get_if<QueryGroup>(&payload); }
    QueryGroup* group() { return std::get_if<QueryGroup>(&payload); }
    const QUuid& id() const;

    bool isBlank() const;
    int ruleCount() const;
    bool usesMetadata() const;
    bool usesAlbumMembership() const;
    bool usesAnnotationFields() const;

    bool operator==(const QueryNode&) const = default;
};

struct MediaQuery {
    std::int64_t version = 1; // kept as read; nothing depends on it
    QueryGroup root;

    // The default query: version 1, a root that matches all of one new rule.
    MediaQuery();
    MediaQuery(std::int64_t version, QueryGroup root);

    bool isBlank() const { return root.isBlank(); }
    int ruleCount() const { return root.ruleCount(); }
    bool usesMetadata() const { return root.usesMetadata(); }
    bool usesAlbumMembership() const { return root.usesAlbumMembership(); }
    bool usesAnnotationFields() const { return root.usesAnnotationFields(); }

    bool operator==(const MediaQuery&) const = default;
};

size_t qHash(const QueryValue& value, size_t seed = 0);
size_t qHash(const QueryRule& rule, size_t seed = 0);
size_t qHash(const QueryGroup& group, size_t seed = 0);
size_t qHash(const MediaQuery& query, size_t seed = 0);

} // namespace Branwick
