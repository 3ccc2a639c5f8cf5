#include "SharedAnnotations.h"

#include "ItemSelection.h"

#include <algorithm>
#include <map>

namespace Trovella {

namespace {

// Takes each target's entry (or null for a target without one) in any order and with repeats of
// null: only distinct values are gathered.
class Gathering {
public:
    void annotations(const ItemAnnotations* entry)
    {
        // Two distinct values already say "mixed": past that a field gathers nothing more.
        for (AnnotationField field : allAnnotationFields) {
            auto& distinct = m_texts[std::size_t(field)];
            if (distinct.size() < 2)
                distinct.insert(entry ? entry->text(field) : std::nullopt);
        }
        if (m_dates.size() < 2)
            m_dates.insert(entry ? entry->eventDate : std::nullopt);
    }

    // Values leave the shared set and never come back, so once some target has a value another
    // lacks, the union no longer needs to grow.
    void terms(const ItemTerms& entry)
    {
        for (TermField field : allTermFields) {
            const TermValues set = entry.values(field);
            Field& gathered = m_terms[std::size_t(field)];
            if (gathered.first)
                gathered.shared = set.toSet();
            else if (!gathered.shared.empty())
                std::erase_if(gathered.shared, [&](const QString& value) { return !set.contains(value); });
            if (!gathered.unshared) {
                gathered.all.insert(set.begin(), set.end());
                gathered.unshared = gathered.all.size() > gathered.shared.size();
            }
            gathered.first = false;
        }
    }

    SharedAnnotations result() &&
    {
        SharedAnnotations shared;
        for (AnnotationField field : allAnnotationFields) {
            const auto& distinct = m_texts[std::size_t(field)];
            SharedAnnotations::Text& text = shared.texts[std::size_t(field)];
            text.mixed = distinct.size() >= 2;
            if (distinct.size() == 1 && *distinct.begin())
                text.value = **distinct.begin();
        }
        shared.eventDateMixed = m_dates.size() >= 2;
        if (m_dates.size() == 1)
            shared.eventDate = *m_dates.begin();
        for (TermField field : allTermFields) {
            Field& gathered = m_terms[std::size_t(field)];
            shared.terms[std::size_t(field)] = { std::move(gathered.shared), gathered.unshared };
        }
        return shared;
    }

private:
    struct Field {
        std::set<QString> shared;
        std::set<QString> all;
        bool first = true;
        bool unshared = false;
    };
    std::array<std::set<std::optional<QString>>, allAnnotationFields.size()> m_texts;
    std::set<std::optional<Branwick::Date>> m_dates;
    std::array<Field, allTermFields.size()> m_terms;
};

const ItemAnnotations* asEntry(const ItemAnnotations& entry)
{
    return &entry;
}

const ItemTerms& asEntry(const ItemTerms& entry)
{
    return entry;
}

const ItemAnnotations* entryOf(const AnnotationsByID& entries, ItemID id)
{
    const auto found = entries.find(id);
    return found == entries.end() ? nullptr : &found->second;
}

ItemTerms entryOf(const TermsByID& entries, ItemID id)
{
    return entries.of(id);
}

// Visits the entry of each target, and no entry (null, an empty item) once for the targets
// without one. Where the entries are the fewer, each is tested with isTarget, in ascending id
// order; otherwise each target is looked up.
template <class Map, class Targets, class IsTarget, class Visit>
void forEachTargetEntry(const Map& entries, const Targets& targets, IsTarget isTarget, Visit visit)
{
    if (entries.size() < targets.size()) {
        std::size_t matched = 0;
        for (const auto& [id, entry] : entries) {
            if (isTarget(id)) {
                ++matched;
                visit(asEntry(entry));
            }
        }
        if (matched < targets.size())
            visit(decltype(entryOf(entries, ItemID())) {});
        return;
    }
    for (ItemID id : targets)
        visit(entryOf(entries, id));
}

// Tests ids asked in ascending order against sorted targets, moving forward through them and
// galloping over the runs of targets between two ids.
class SortedTargetCursor {
public:
    explicit SortedTargetCursor(std::span<const ItemID> targets)
        : m_targets(targets)
        , m_at(targets.begin())
    {
    }

    bool operator()(ItemID id)
    {
        std::size_t step = 1;
        while (m_at + std::ptrdiff_t(step) < m_targets.end() && m_at[std::ptrdiff_t(step)] < id)
            step *= 2;
        const auto last = m_at + std::ptrdiff_t(std::min<std::size_t>(step + 1, std::size_t(m_targets.end() - m_at)));
        m_at = std::lower_bound(m_at, last, id);
        return m_at != m_targets.end() && *m_at == id;
    }

private:
    std::span<const ItemID> m_targets;
    std::span<const ItemID>::iterator m_at;
};

// makeIsTarget gives a fresh test for each of the two walks.
template <class Targets, class MakeIsTarget>
SharedAnnotations gathered(
    const AnnotationsByID& annotations, const TermsByID& terms, const Targets& targets, MakeIsTarget makeIsTarget)
{
    Gathering gathering;
    forEachTargetEntry(
        annotations, targets, makeIsTarget(), [&](const ItemAnnotations* entry) { gathering.annotations(entry); });
    forEachTargetEntry(terms, targets, makeIsTarget(), [&](const ItemTerms& entry) { gathering.terms(entry); });
    return std::move(gathering).result();
}

} // namespace

SharedAnnotations sharedAnnotations(
    const AnnotationsByID& annotations, const TermsByID& terms, const ItemSelection& targets)
{
    return gathered(annotations, terms, targets, [&] { return [&](ItemID id) { return targets.contains(id); }; });
}

SharedAnnotations sharedAnnotations(
    const AnnotationsByID& annotations, const TermsByID& terms, std::span<const ItemID> sortedTargets)
{
    return gathered(annotations, terms, sortedTargets, [&] { return SortedTargetCursor(sortedTargets); });
}

} // namespace Trovella
