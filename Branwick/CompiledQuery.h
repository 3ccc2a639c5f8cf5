#pragma once

// Deciding whether an item belongs to the set a rule query describes.
//
// A pass compiles the query once (blank rules and groups dropped), binds it once to the pass's
// context (the instant withinLast counts back from, the calendar, album membership, metadata) and
// then asks BoundQuery::matches for every item. Items are read through MediaItemProtocol, so the
// item library answers from its columns by row; matching allocates nothing per item. An item that
// can also give its name already folded, as UTF-8 (foldedNameUtf8(), none when it cannot), has
// its name and extension rules compared as bytes, with the same answers.
//
// A rule that cannot be evaluated (an operand of the wrong kind, an absent item value, an
// operator its field does not handle) does not match, also for the negative operators; only the
// list rules (tag names, metadata text lists) let notContains and isNot match when no element
// satisfies the comparison.
//
// CompiledQuery, QueryContext and BoundQuery are immutable once built; one of each may be used
// from several threads at once.

#include "CaseFold.h"
#include "DoubleText.h"
#include "MediaItemProtocol.h"
#include "MediaQuery.h"
#include "MetadataSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Branwick {

// What evaluation needs beyond the item. Built by the caller once per pass.
struct QueryContext {
    Date now = Date::now(); // withinLast counts back from it; fixed for the pass
    Calendar calendar = Calendar::current(); // days, weeks, months and years are reckoned in it
    // Manual album id → its member item ids, ascending. Shared with the catalogue's own lists: a
    // pass reads them on any thread, and an edit made meanwhile changes a copy.
    std::map<std::int64_t, std::shared_ptr<const std::vector<std::int64_t>>> albumMembership;
    // The items' metadata by key; unset: no metadata for any item.
    std::shared_ptr<const MetadataSource> metadata;
};

namespace QueryEvaluation {
struct Program;
struct CompiledRule;
struct RuleBinding;
} // namespace QueryEvaluation

class BoundQuery;

class CompiledQuery {
public:
    explicit CompiledQuery(const MediaQuery& query);

    // The query's root with every blank rule and blank group removed; a blank query gives a root
    // without nodes, which matches every item.
    const QueryGroup& root() const;

    BoundQuery bind(const QueryContext& context) const;

    // Binds for one item; passes over many items bind once instead.
    template <MediaItemProtocol Item> bool matches(const Item& item, const QueryContext& context) const;

private:
    std::shared_ptr<const QueryEvaluation::Program> m_program;
};

class BoundQuery {
public:
    BoundQuery(std::shared_ptr<const QueryEvaluation::Program> program, QueryContext context);
    ~BoundQuery();
    BoundQuery(const BoundQuery&);
    BoundQuery& operator=(const BoundQuery&);
    BoundQuery(BoundQuery&&) noexcept;
    BoundQuery& operator=(BoundQuery&&) noexcept;

    template <MediaItemProtocol Item> bool matches(const Item& item) const;

    // Parts of the query an item must each match for the query to match it: the root's members
    // when the root matches all, else the root itself; the rules that read one value come first.
    // A pass over many items may narrow them one part at a time, reading one field at a time.
    std::vector<std::uint32_t> conjuncts() const;
    template <MediaItemProtocol Item> bool matchesPart(std::uint32_t part, const Item& item) const;
    // The part's rule and what it is bound to, for callers that compare a whole column with it
    // (through the comparisons below); null for a group.
    const QueryEvaluation::CompiledRule* partRule(std::uint32_t part) const;
    const QueryEvaluation::RuleBinding* partBinding(std::uint32_t part) const;

    const QueryContext& context() const { return m_context; }

private:
    template <MediaItemProtocol Item> bool matchesGroup(std::uint32_t step, const Item& item) const;
    template <MediaItemProtocol Item> bool matchesRule(std::uint32_t rule, const Item& item) const;

    std::shared_ptr<const QueryEvaluation::Program> m_program;
    QueryContext m_context;
    std::vector<QueryEvaluation::RuleBinding> m_bindings; // one per compiled rule
};

// Compiles, binds and evaluates in one call.
template <MediaItemProtocol Item> bool matches(const MediaQuery& query, const Item& item, const QueryContext& context)
{
    return CompiledQuery(query).matches(item, context);
}

// ---- Evaluation (templates over the item type) ----

namespace QueryEvaluation {
// The tree in preorder: a group is followed by its subtree and knows where that ends.
struct Step {
    enum class Kind : std::uint8_t { group, rule, never } kind = Kind::group;
    bool matchAll = true;
    std::uint32_t end = 0; // the step after this one's subtree
    std::uint32_t rule = 0; // for a rule: its index in Program::rules
};

// A rule with what every evaluation would otherwise work out again.
struct CompiledRule {
    QueryField::Case field = QueryField::Case::name;
    QueryOperator op = QueryOperator::contains;
    QueryValue value;
    std::optional<QueryValue> secondValue;
    QString metadataKey;
    std::optional<Date> date; // the value and the second value as instants
    std::optional<Date> secondDate;
    bool isText = false; // the value is a string, folded below
    std::u32string folded;
    std::string foldedUtf8; // the same, as UTF-8
    // A label operand with its fraction dropped; none when it is no finite number within the
    // 64-bit range, which no label can be.
    std::optional<std::int64_t> label;
};

struct Program {
    QueryGroup root;
    std::vector<Step> steps; // steps[0] is the root
    std::vector<CompiledRule> rules;
};

// What a rule needs of the context, worked out once per pass.
struct RuleBinding {
    std::optional<std::pair<Date, Date>> day; // on: the operand's day in the context calendar
    std::optional<Date> withinStart; // withinLast: the earliest instant that matches
    std::shared_ptr<const std::vector<std::int64_t>> members; // albumID: the album's members, ascending
    MetadataKeyRef metadataKey = 0; // metadata: the rule's key; geolocation: the latitude's
};

inline bool matchesText(const CompiledRule& rule, const auto& text)
{
    if (!rule.isText)
        return false;
    switch (rule.op) {
    case QueryOperator::contains:
        return CaseFold::containsFolded(text, rule.folded);
    case QueryOperator::notContains:
        return !CaseFold::containsFolded(text, rule.folded);
    case QueryOperator::is:
        return CaseFold::equalsFolded(text, rule.folded);
    case QueryOperator::isNot:
        return !CaseFold::equalsFolded(text, rule.folded);
    case QueryOperator::beginsWith:
        return CaseFold::hasPrefixFolded(text, rule.folded);
    case QueryOperator::endsWith:
        return CaseFold::hasSuffixFolded(text, rule.folded);
    default:
        return false;
    }
}

// The same comparisons over folded UTF-8, whose bytes compare as its scalars do.
inline bool matchesFoldedUtf8(const CompiledRule& rule, std::string_view folded)
{
    switch (rule.op) {
    case QueryOperator::exists:
        return !folded.empty();
    case QueryOperator::notExists:
        return folded.empty();
    default:
        break;
    }
    if (!rule.isText)
        return false;
    switch (rule.op) {
    case QueryOperator::contains:
        return folded.find(rule.foldedUtf8) != std::string_view::npos;
    case QueryOperator::notContains:
        return folded.find(rule.foldedUtf8) == std::string_view::npos;
    case QueryOperator::is:
        return folded == rule.foldedUtf8;
    case QueryOperator::isNot:
        return folded != rule.foldedUtf8;
    case QueryOperator::beginsWith:
        return folded.starts_with(rule.foldedUtf8);
    case QueryOperator::endsWith:
        return folded.ends_with(rule.foldedUtf8);
    default:
        return false;
    }
}

// The item's folded name as UTF-8, when it can give one.
template <class Item> std::optional<std::string_view> foldedNameOf(const Item& item)
{
    if constexpr (requires {
                      {
                          item.foldedNameUtf8()
                          } -> std::same_as<std::optional<std::string_view>>;
                  })
        return item.foldedNameUtf8();
    else
        return std::nullopt;
}

// Text fields offer the presence tests too: present means not empty.
inline bool matchesTextField(const CompiledRule& rule, const auto& text)
{
    if (rule.op == QueryOperator::exists)
        return !text.isEmpty();
    if (rule.op == QueryOperator::notExists)
        return text.isEmpty();
    return matchesText(rule, text);
}

inline bool matchesNumber(const CompiledRule& rule, std::optional<double> x)
{
    const double* v = rule.value.asNumber();
    if (!x || !v)
        return false;
    switch (rule.op) {
    case QueryOperator::equals:
        return *x == *v;
    case QueryOperator::notEquals:
        return *x != *v;
    case QueryOperator::less:
        return *x < *v;
    case QueryOperator::lessOrEqual:
        return *x <= *v;
    case QueryOperator::greater:
        return *x > *v;
    case QueryOperator::greaterOrEqual:
        return *x >= *v;
    case QueryOperator::between: {
        const double* w = rule.secondValue ? rule.secondValue->asNumber() : nullptr;
        return w && *v <= *x && *x <= *w;
    }
    default:
        return false;
    }
}

// A number field (size, pixel sides, duration): present or not, else compared.
inline bool matchesNumberField(const CompiledRule& rule, std::optional<double> x)
{
    if (rule.op == QueryOperator::exists)
        return x.has_value();
    if (rule.op == QueryOperator::notExists)
        return !x;
    return matchesNumber(rule, x);
}

// The rating: present means above 0.
inline bool matchesRating(const CompiledRule& rule, int rating)
{
    if (rule.op == QueryOperator::exists)
        return rating > 0;
    if (rule.op == QueryOperator::notExists)
        return rating == 0;
    return matchesNumber(rule, double(rating));
}

inline std::optional<double> asDouble(std::optional<std::int64_t> value)
{
    return value ? std::optional<double>(double(*value)) : std::nullopt;
}

// fixedOffset: the seconds east of GMT of a capture calendar; none for the context calendar.
inline bool matchesDate(const CompiledRule& rule, const RuleBinding& binding, std::optional<Date> d,
    std::optional<std::int64_t> fixedOffset)
{
    if (rule.op == QueryOperator::notExists)
        return !d;
    if (rule.op == QueryOperator::exists)
        return d.has_value();
    if (!d)
        return false;
    const std::optional<Date>& a = rule.date;
    switch (rule.op) {
    case QueryOperator::before:
        return a && *d < *a;
    case QueryOperator::after:
        return a && *d > *a;
    case QueryOperator::on:
        if (!a)
            return false;
        if (fixedOffset) {
            // A fixed offset has no daylight saving time: every day is 86400 seconds long.
            const double offset = double(*fixedOffset);
            return std::floor((d->secondsSince1970 + offset) / 86400)
                == std::floor((a->secondsSince1970 + offset) / 86400);
        }
        return binding.day && binding.day->first <= *d && *d < binding.day->second;
    case QueryOperator::between: {
        const std::optional<Date>& b = rule.secondDate;
        return a && b && *a <= *d && *d <= *b;
    }
    case QueryOperator::withinLast:
        return binding.withinStart && *d >= *binding.withinStart;
    default:
        return false;
    }
}

// A list of texts (tag names, a metadata list): notContains and isNot match when no element
// satisfies contains or is; the positive operators when one does.
inline bool matchesList(const CompiledRule& rule, qsizetype count, const auto& element)
{
    const auto any = [&](QueryOperator op) {
        if (!rule.isText)
            return false;
        for (qsizetype index = 0; index < count; ++index) {
            const QStringView text = element(index);
            const bool satisfied = op == QueryOperator::contains ? CaseFold::containsFolded(text, rule.folded)
                : op == QueryOperator::is                        ? CaseFold::equalsFolded(text, rule.folded)
                : op == QueryOperator::beginsWith                ? CaseFold::hasPrefixFolded(text, rule.folded)
                                                                 : CaseFold::hasSuffixFolded(text, rule.folded);
            if (satisfied)
                return true;
        }
        return false;
    };
    switch (rule.op) {
    case QueryOperator::contains:
    case QueryOperator::is:
    case QueryOperator::beginsWith:
    case QueryOperator::endsWith:
        return any(rule.op);
    case QueryOperator::notContains:
        return !any(QueryOperator::contains);
    case QueryOperator::isNot:
        return !any(QueryOperator::is);
    default:
        return false;
    }
}

inline bool matchesEquality(QueryOperator op, bool same)
{
    switch (op) {
    case QueryOperator::is:
    case QueryOperator::equals:
        return same;
    case QueryOperator::isNot:
    case QueryOperator::notEquals:
        return !same;
    default:
        return false;
    }
}

inline QStringView extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot + 1);
}

// The same in a folded name as UTF-8: no scalar but the full stop folds to one, and no byte of a
// longer sequence is one.
inline std::string_view foldedExtensionOf(std::string_view folded)
{
    const std::size_t dot = folded.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : folded.substr(dot + 1);
}

inline std::optional<std::int64_t> acceptedOffset(std::optional<std::int64_t> offset)
{
    if (offset && *offset >= QTimeZone::MinUtcOffsetSecs && *offset <= QTimeZone::MaxUtcOffsetSecs)
        return offset;
    return std::nullopt;
}

bool matchesMetadata(const CompiledRule& rule, const MetadataLookup& found);
} // namespace QueryEvaluation

template <MediaItemProtocol Item> bool CompiledQuery::matches(const Item& item, const QueryContext& context) const
{
    return bind(context).matches(item);
}

template <MediaItemProtocol Item> bool BoundQuery::matches(const Item& item) const
{
    return matchesGroup(0, item);
}

template <MediaItemProtocol Item> bool BoundQuery::matchesPart(std::uint32_t part, const Item& item) const
{
    using QueryEvaluation::Step;
    const Step& step = m_program->steps[part];
    return step.kind == Step::Kind::group ? matchesGroup(part, item)
        : step.kind == Step::Kind::rule   ? matchesRule(step.rule, item)
                                          : false;
}

template <MediaItemProtocol Item> bool BoundQuery::matchesGroup(std::uint32_t index, const Item& item) const
{
    using QueryEvaluation::Step;
    const std::vector<Step>& steps = m_program->steps;
    const Step& group = steps[index];
    for (std::uint32_t child = index + 1; child < group.end; child = steps[child].end) {
        const Step& step = steps[child];
        const bool matched = step.kind == Step::Kind::group ? matchesGroup(child, item)
            : step.kind == Step::Kind::rule                 ? matchesRule(step.rule, item)
                                                            : false;
        if (matched != group.matchAll)
            return matched;
    }
    // All matched, or none matched; an empty group matches either way.
    return group.matchAll || group.end == index + 1;
}

template <MediaItemProtocol Item> bool BoundQuery::matchesRule(std::uint32_t index, const Item& item) const
{
    using namespace QueryEvaluation;
    using Case = QueryField::Case;
    const CompiledRule& rule = m_program->rules[index];
    const RuleBinding& binding = m_bindings[index];
    const QueryOperator op = rule.op;
    switch (rule.field) {
    case Case::name:
        if (const std::optional<std::string_view> folded = foldedNameOf(item))
            return matchesFoldedUtf8(rule, *folded);
        return matchesTextField(rule, QStringView(item.name()));
    case Case::filePath: {
        if (QStringView(item.rootPath()).isEmpty())
            return false;
        return matchesTextField(rule, Items::fullPathParts(item));
    }
    case Case::fileExtension:
        if (const std::optional<std::string_view> folded = foldedNameOf(item))
            return matchesFoldedUtf8(rule, foldedExtensionOf(*folded));
        return matchesTextField(rule, extensionOf(item.name()));
    case Case::kind: {
        const MediaKind* kind = rule.value.asKind();
        return kind && matchesEquality(op, MediaKind(item.kind()) == *kind);
    }
    case Case::orientation: {
        const std::optional<MediaOrientation> orientation = Items::orientation(item);
        if (op == QueryOperator::exists)
            return orientation.has_value();
        if (op == QueryOperator::notExists)
            return !orientation;
        const MediaOrientation* wanted = rule.value.asOrientation();
        return wanted && orientation && matchesEquality(op, *orientation == *wanted);
    }
    case Case::fileSize:
    case Case::pixelWidth:
    case Case::pixelHeight:
    case Case::duration: {
        const std::optional<double> x = rule.field == Case::fileSize ? asDouble(item.fileSize())
            : rule.field == Case::pixelWidth                         ? asDouble(item.pixelWidth())
            : rule.field == Case::pixelHeight                        ? asDouble(item.pixelHeight())
                                                                     : std::optional<double>(item.duration());
        return matchesNumberField(rule, x);
    }
    case Case::captureDate:
        return matchesDate(rule, binding, item.captureDate(), acceptedOffset(item.captureOffset()));
    case Case::createdDate:
        return matchesDate(rule, binding, item.createdAt(), std::nullopt);
    case Case::modifiedDate:
        return matchesDate(rule, binding, item.modifiedAt(), std::nullopt);
    case Case::tagName: {
        const qsizetype count = item.tagCount();
        if (op == QueryOperator::exists)
            return count > 0;
        if (op == QueryOperator::notExists)
            return count == 0;
        return matchesList(rule, count, [&item](qsizetype at) { return QStringView(item.tagName(at)); });
    }
    case Case::label:
        if (op == QueryOperator::exists)
            return bool(item.hasLabels());
        if (op == QueryOperator::notExists)
            return !item.hasLabels();
        return rule.label && matchesEquality(op, bool(item.hasLabel(*rule.label)));
    case Case::rating:
        return matchesRating(rule, item.rating());
    case Case::albumID:
        return rule.value.asAlbumID()
            && matchesEquality(op,
                binding.members
                    && std::binary_search(binding.members->begin(), binding.members->end(), std::int64_t(item.id())));
    case Case::isMissing:
        return matchesEquality(op, bool(item.isMissing()));
    case Case::geolocation: {
        if (!m_context.metadata || (op != QueryOperator::exists && op != QueryOperator::notExists))
            return false;
        // Located: a latitude under its key, whatever its kind.
        const MetadataLookup found = m_context.metadata->find(std::int64_t(item.id()), binding.metadataKey);
        if (!found.known)
            return false;
        return found.value.has_value() == (op == QueryOperator::exists);
    }
    case Case::metadata:
        if (!m_context.metadata)
            return false;
        return matchesMetadata(rule, m_context.metadata->find(std::int64_t(item.id()), binding.metadataKey));
    }
    return false;
}

} // namespace Branwick
