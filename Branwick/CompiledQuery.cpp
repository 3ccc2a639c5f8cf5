/*
 * Flattens a query tree into a preorder list of steps plus a list of rules, then works out what
 * each rule needs from one pass's context. Compiling comes first and fills a Program, which is
 * constant afterwards and shared by the compiled query and its bound queries. Binding adds one
 * RuleBinding per rule at the same index, so a step's rule number finds both. The matching
 * templates in the header walk the steps by jumping to each step's end, so those ends must be
 * exact.
 */
#include "CompiledQuery.h"

#include <limits>

namespace Branwick {

namespace QueryEvaluation {

namespace {
std::optional<std::int64_t> labelOperand(const QueryValue& value)
{
    const double* number = value.asNumber();
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. In the range test -2^63
    // passes and 2^63 does not, as only the first fits in 64 bits.
    const double whole = std::trunc(*number);
    // The conversion below is defined only within the range.
    if (whole < -0x1.0p63 || whole >= 0x1.0p63)
        return std::nullopt;
    return std::int64_t(whole);
}

// Works out all that depends on the rule alone; what also needs the context is left to bindRule.
CompiledRule compileRule(const QueryRule& rule)
{
    CompiledRule compiled;
    compiled.field = rule.field.fieldCase;
    compiled.op = rule.op;
    compiled.value = rule.value;
    compiled.secondValue = rule.secondValue;
    compiled.metadataKey = rule.field.metadataKey;
    compiled.date = rule.value.asDate();
    if (rule.secondValue)
        compiled.secondDate = rule.secondValue->asDate();
    // The UTF-8 form is made from the folded form, so both kinds of text comparison see the same
    // operand. For another kind of operand isText stays false, and matchesText then refuses every
    // operator.
    if (const QString* text = rule.value.asString()) {
        compiled.isText = true;
        compiled.folded = CaseFold::fold(*text);
        compiled.foldedUtf8 = CaseFold::foldedUtf8(compiled.folded);
    }
    if (compiled.field == QueryField::Case::label)
        compiled.label = labelOperand(rule.value);
    return compiled;
}

// Rules that read one number or date of the item: far cheaper than texts, lists, metadata or a
// nested group.
bool readsOneValue(const QueryRule& rule)
{
    using Case = QueryField::Case;
    switch (rule.field.fieldCase) {
    case Case::kind:
    case Case::orientation:
    case Case::fileSize:
    case Case::pixelWidth:
    case Case::pixelHeight:
    case Case::duration:
    case Case::captureDate:
    case Case::createdDate:
    case Case::modifiedDate:
    case Case::label:
    case Case::rating:
    case Case::isMissing:
        return true;
    default:
        return false;
    }
}

// Reads both sizes before pushing, so they are the indices of the new entries. With 3 steps and 1
// rule present, the new step is number 3, ends at 4 and points to rule 1.
void appendRule(const QueryRule& rule, Program& program)
{
    const auto position = std::uint32_t(program.steps.size());
    program.steps.push_back(Step { Step::Kind::rule, true, position + 1, std::uint32_t(program.rules.size()) });
    program.rules.push_back(compileRule(rule));
}

// Appends the group's steps; groups nested beyond the limit never match, so evaluation never
// recurses deeper than that. Within a group, the rules that read one value come first: a group's
// answer does not depend on the order of its members, and the cheap ones decide most items early.
QueryGroup compileGroup(const QueryGroup& group, int depth, Program& program)
{
    // Kept as an index, not a reference, because later pushes may move the vector's storage. The
    // end stays 0 until the subtree has been written.
    const size_t index = program.steps.size();
    program.steps.push_back(Step { Step::Kind::group, group.matchAll, 0, 0 });
    QueryGroup compiled(group.id, group.matchAll, {});
    for (const QueryNode& node : group.nodes) {
        const QueryRule* rule = node.rule();
        if (rule && !rule->isBlank() && readsOneValue(*rule))
            appendRule(*rule, program);
    }
    // The second pass appends the remaining steps but copies every kept member, so the returned
    // group keeps the query's order. Members name, rating, group become the steps rating, name,
    // group.
    for (const QueryNode& node : group.nodes) {
        if (const QueryRule* rule = node.rule()) {
            if (rule->isBlank())
                continue;
            if (!readsOneValue(*rule))
                appendRule(*rule, program);
            compiled.nodes.emplace_back(*rule);
            continue;
        }
        const QueryGroup& nested = *node.group();
        // An empty group matches every item, so keeping a blank one would make a match-any parent
        // match everything.
        if (nested.isBlank())
            continue;
        // The root has depth 0, so a group at maximumDepth itself is still compiled. The never
        // step fails a match-all parent and adds nothing to a match-any one.
        if (depth + 1 > QueryGroup::maximumDepth) {
            const auto position = std::uint32_t(program.steps.size());
            program.steps.push_back(Step { Step::Kind::never, true, position + 1, 0 });
            compiled.nodes.emplace_back(nested);
            continue;
        }
        compiled.nodes.emplace_back(compileGroup(nested, depth + 1, program));
    }
    // A group without steps gets index + 1, which is how matchesGroup and conjuncts recognise an
    // empty one.
    program.steps[index].end = std::uint32_t(program.steps.size());
    return compiled;
}

CalendarUnit calendarUnit(PeriodUnit unit)
{
    switch (unit) {
    case PeriodUnit::days:
        return CalendarUnit::day;
    case PeriodUnit::weeks:
        return CalendarUnit::weekOfYear;
    case PeriodUnit::months:
        return CalendarUnit::month;
    case PeriodUnit::years:
        return CalendarUnit::year;
    }
    return CalendarUnit::day;
}

// The fields that matchesRule passes to matchesDate, the one reader of day and withinStart.
bool isDateField(QueryField::Case field)
{
    return field == QueryField::Case::captureDate || field == QueryField::Case::createdDate
        || field == QueryField::Case::modifiedDate;
}

RuleBinding bindRule(const CompiledRule& rule, const QueryContext& context)
{
    RuleBinding binding;
    if (isDateField(rule.field)) {
        // matchesDate takes these bounds as half-open, the second one excluded. It uses them only
        // for dates without an accepted capture offset; with one it computes the day itself.
        if (rule.op == QueryOperator::on) {
            if (rule.date)
                binding.day = context.calendar.dayBounds(*rule.date);
        } else if (rule.op == QueryOperator::withinLast) {
            const QueryPeriod* period = rule.value.asPeriod();
            // The most negative count has no negation: no start, so nothing matches.
            if (period && period->count != std::numeric_limits<std::int64_t>::min())
                binding.withinStart = context.calendar.adding(calendarUnit(period->unit), -period->count, context.now);
        }
    }
    // An album missing from the context leaves members null, which counts as having no members: is
    // matches no item and isNot matches every one.
    if (rule.field == QueryField::Case::albumID) {
        if (const std::int64_t* album = rule.value.asAlbumID()) {
            if (const auto found = context.albumMembership.find(*album); found != context.albumMembership.end())
                binding.members = found->second;
        }
    }
    // Resolved once here so that each item's lookup takes the key reference instead of a text.
    // Without metadata the reference stays 0 and is not used, since matchesRule answers false
    // first.
    if (context.metadata) {
        if (rule.field == QueryField::Case::metadata)
            binding.metadataKey = context.metadata->keyRef(rule.metadataKey);
        else if (rule.field == QueryField::Case::geolocation)
            binding.metadataKey = context.metadata->keyRef(u"GPS.Latitude");
    }
    return binding;
}
} // namespace

bool matchesMetadata(const CompiledRule& rule, const MetadataLookup& found)
{
    // Fails even notExists, so an item whose metadata is not known differs from a known one that
    // lacks the key.
    if (!found.known)
        return false;
    const std::optional<MetadataValueView>& value = found.value;
    const bool present = value.has_value();
    const bool list = present && value->kind() == MetadataValueView::Kind::list;
    // Only lists are tested for being empty; an empty text counts as present here, unlike in
    // fields such as the name.
    if (rule.op == QueryOperator::exists)
        return present && (!list || value->listSize() > 0);
    if (rule.op == QueryOperator::notExists)
        return !present || (list && value->listSize() == 0);
    // An absent value fails isNot and notContains too, while an empty list goes on to matchesList,
    // where both match for a text operand.
    if (!present)
        return false;
    switch (value->kind()) {
    case MetadataValueView::Kind::list:
        return matchesList(rule, value->listSize(), [&value](qsizetype at) { return value->listElement(at); });
    case MetadataValueView::Kind::text:
        return matchesText(rule, value->text());
    case MetadataValueView::Kind::boolean:
        // The operand is not read: is and equals match true, isNot and notEquals match false.
        return matchesEquality(rule.op, value->boolean());
    case MetadataValueView::Kind::number:
        break;
    }
    const double number = value->number();
    if (!rule.isText)
        return matchesNumber(rule, number);
    // A number against a text operand is compared as its standard text ("24.0").
    char ascii[doubleTextCapacity];
    // Written to the stack and widened character by character, so no string is allocated per item.
    // The number 24 is compared as "24.0": beginsWith "24" matches, is "24" does not.
    const int length = writeDoubleText(number, ascii);
    char16_t wide[doubleTextCapacity];
    for (int index = 0; index < length; ++index)
        wide[index] = char16_t(ascii[index]);
    return matchesText(rule, QStringView(wide, length));
}

} // namespace QueryEvaluation

CompiledQuery::CompiledQuery(const MediaQuery& query)
{
    auto program = std::make_shared<QueryEvaluation::Program>();
    // The root group is written first, even for a blank query, so steps[0] exists for matches and
    // conjuncts.
    program->root = QueryEvaluation::compileGroup(query.root, 0, *program);
    m_program = std::move(program);
}

const QueryGroup& CompiledQuery::root() const
{
    return m_program->root;
}

BoundQuery CompiledQuery::bind(const QueryContext& context) const
{
    return BoundQuery(m_program, context);
}

BoundQuery::BoundQuery(std::shared_ptr<const QueryEvaluation::Program> program, QueryContext context)
    : m_program(std::move(program))
    , m_context(std::move(context))
{
    // Reads the members, since the parameters have been moved from by now.
    m_bindings.reserve(m_program->rules.size());
    for (const QueryEvaluation::CompiledRule& rule : m_program->rules)
        m_bindings.push_back(QueryEvaluation::bindRule(rule, m_context));
}

// Defaulted here, like the copies and moves below, because RuleBinding is still incomplete where
// the header defines the class.
BoundQuery::~BoundQuery() = default;
std::vector<std::uint32_t> BoundQuery::conjuncts() const
{
    using QueryEvaluation::Step;
    const std::vector<Step>& steps = m_program->steps;
    const Step& root = steps[0];
    // A group that matches any member, or has none, answers as a whole.
    if (!root.matchAll || root.end == 1)
        return { 0 };
    std::vector<std::uint32_t> parts;
    // Jumping to a child's end skips its subtree. With a rule at 1, a group from 2 to 5 and a rule
    // at 5, the parts are 1, 2 and 5.
    for (std::uint32_t child = 1; child < root.end; child = steps[child].end)
        parts.push_back(child);
    return parts;
}

// Null for a never step as well; a part beyond the steps throws std::out_of_range. The pointer
// leads into the shared program.
const QueryEvaluation::CompiledRule* BoundQuery::partRule(std::uint32_t part) const
{
    const QueryEvaluation::Step& step = m_program->steps.at(part);
    return step.kind == QueryEvaluation::Step::Kind::rule ? &m_program->rules[step.rule] : nullptr;
}

// Points into this object's own bindings, so it must not be used after the object is destroyed or
// assigned to.
const QueryEvaluation::RuleBinding* BoundQuery::partBinding(std::uint32_t part) const
{
    const QueryEvaluation::Step& step = m_program->steps.at(part);
    return step.kind == QueryEvaluation::Step::Kind::rule ? &m_bindings[step.rule] : nullptr;
}

BoundQuery::BoundQuery(const BoundQuery&) = default;
BoundQuery& BoundQuery::operator=(const BoundQuery&) = default;
BoundQuery::BoundQuery(BoundQuery&&) noexcept = default;
BoundQuery& BoundQuery::operator=(BoundQuery&&) noexcept = default;

} // namespace Branwick
