/*
 * Collects the distinct values that items use in each term and annotation field, and renames or
 * deletes such a value wherever it is used. Lists and counts are computed on first request and
 * kept until clearVocabularyCaches drops them. A rename changes items, then smart album rules,
 * then the current search, all inside one undo group. Handlers for rules and search register their
 * own opposite when they run, which gives redo. A display batch, held in m_stepBatch while a step
 * is undone or redone, spans the handlers between its start and its end.
 */
#include "Vocabularies.h"

#include "AlbumTree.h"
#include "AnnotationEdits.h"
#include "DisplayList.h"
#include "ParallelMapWork.h"
#include "SmartAlbums.h"
#include "TextOrder.h"
#include "UndoManager.h"

#include "Branwick/Facet.h"
#include "Branwick/QueryJSON.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>
#include <thread>

namespace Trovella {

using Branwick::FacetKind;
using Branwick::FacetTerm;

namespace {

// The stored text of rules, as the advanced search stores them; none when they cannot be written.
std::optional<QString> queryText(const Branwick::MediaQuery& query)
{
    const std::optional<QByteArray> text = Branwick::QueryJSON::write(query);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(*text);
}

// Counts what a reader sees as characters, not UTF-16 units: an "e" followed by a combining accent
// is 1, though the string holds 2. The finder starts at 0 and returns -1 past the end, so empty
// text gives 0.
int vocabularyCharacterCount(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

// The set has already removed exact duplicates, but its order is by code unit; the sort replaces
// that with the order shown to users.
QStringList sortedVocabulary(const std::set<QString>& values)
{
    QStringList list(values.begin(), values.end());
    TextOrder::sortForVocabulary(list);
    return list;
}

FacetKind facetKindOf(TermField field)
{
    switch (field) {
    case TermField::keywords:
        return FacetKind::keyword;
    case TermField::people:
        return FacetKind::person;
    case TermField::categories:
        break;
    }
    return FacetKind::category;
}

} // namespace

Vocabularies::Vocabularies(
    ItemEditContext context, AnnotationEdits& edits, AlbumTree& albums, SmartAlbums& smartAlbums, QObject* parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_edits(edits)
    , m_albums(albums)
    , m_smartAlbums(smartAlbums)
{
}

void Vocabularies::refreshSmartMembership()
{
    // Renamed values change the rules of albums reading annotations: those are walked again.
    m_smartAlbums.updateSmartMembership({}, std::nullopt, true);
}

// --- Vocabularies ---

void Vocabularies::clearVocabularyCaches()
{
    m_termVocabularyCache.clear();
    m_annotationVocabularyCache.clear();
    m_entryCache.clear();
}

// The result refers into the cache, so it must not be used after clearVocabularyCaches.
const QStringList& Vocabularies::termVocabulary(TermField field)
{
    if (const auto cached = m_termVocabularyCache.find(field); cached != m_termVocabularyCache.end())
        return cached->second;
    std::set<QString> values;
    for (const auto& [id, sets] : m_context.terms()) {
        // Held in a local so that begin and end belong to the same object.
        const TermValues set = sets.values(field);
        values.insert(set.begin(), set.end());
    }
    return m_termVocabularyCache[field] = sortedVocabulary(values);
}

const QStringList& Vocabularies::annotationVocabulary(AnnotationField field)
{
    if (const auto cached = m_annotationVocabularyCache.find(field); cached != m_annotationVocabularyCache.end())
        return cached->second;
    std::set<QString> values;
    for (const auto& [id, annotations] : m_context.annotations()) {
        const std::optional<QString>& value = annotations.text(field);
        // An absent value and an empty one are both left out, here as in vocabularyEntries, so
        // list and counts hold the same values.
        if (value && !value->isEmpty())
            values.insert(*value);
    }
    return m_annotationVocabularyCache[field] = sortedVocabulary(values);
}

const QStringList& Vocabularies::vocabulary(VocabularyField field)
{
    return field.kind == VocabularyField::Kind::term ? termVocabulary(field.term)
                                                     : annotationVocabulary(field.annotation);
}

// Finds the field whose identity equals the key, terms before annotations. An unknown key gives an
// empty list.
QStringList Vocabularies::vocabularySuggestions(const QString& key)
{
    for (TermField field : allTermFields) {
        if (VocabularyField::of(field).identity() == key)
            return termVocabulary(field);
    }
    for (AnnotationField field : allAnnotationFields) {
        if (VocabularyField::of(field).identity() == key)
            return annotationVocabulary(field);
    }
    return {};
}

std::vector<Vocabularies::Suggestion> Vocabularies::searchSuggestions(const QString& text, int limit)
{
    const QString typed = text.trimmed();
    std::vector<Suggestion> suggestions;
    // Measured after trimming and in visible characters, so a single letter with spaces around it
    // suggests nothing.
    if (vocabularyCharacterCount(typed) < 2)
        return suggestions;
    std::set<QString> seen;
    for (const VocabularyField& field : VocabularyField::allCases()) {
        const QString title = field.title();
        for (const QString& value : vocabulary(field)) {
            // The limit covers all fields together, so earlier fields can use it up and later ones
            // are then not read. A limit of 0 gives nothing.
            if (int(suggestions.size()) >= limit)
                return suggestions;
            // A value that equals the typed text apart from case would complete nothing.
            if (!TextOrder::containsIgnoringCase(value, typed) || TextOrder::equalIgnoringCase(value, typed))
                continue;
            // The control character keeps title and value apart in the key. "Paris" and "paris" in
            // one field give one suggestion, in the spelling that comes first; the same word under
            // two field titles gives two.
            if (seen.insert(title + QChar(0x0001) + value.toLower()).second)
                suggestions.push_back({ value, title });
        }
    }
    return suggestions;
}

// --- Counts ---

std::vector<Vocabularies::Entry> Vocabularies::vocabularyEntries(VocabularyField field) const
{
    // The cache is filled from this const method, and callers get a copy, which outlives a
    // clearing of the cache.
    if (const auto cached = m_entryCache.find(field.identity()); cached != m_entryCache.end())
        return cached->second;
    std::map<QString, int> counts;
    if (field.kind == VocabularyField::Kind::term) {
        for (const auto& [id, sets] : m_context.terms()) {
            // An item with two values in the field adds one to the count of each.
            for (const QString& value : sets.values(field.term))
                ++counts[value];
        }
    } else {
        for (const auto& [id, annotations] : m_context.annotations()) {
            const std::optional<QString>& value = annotations.text(field.annotation);
            if (value && !value->isEmpty())
                ++counts[*value];
        }
    }
    QStringList values;
    for (const auto& entry : counts)
        values.push_back(entry.first);
    // The map is ordered by code unit, so its keys are sorted again as text and each count is then
    // looked up by value.
    TextOrder::sortForVocabulary(values);
    std::vector<Entry> entries;
    entries.reserve(std::size_t(values.size()));
    for (const QString& value : values)
        entries.push_back({ value, counts[value] });
    m_entryCache[field.identity()] = entries;
    return entries;
}

// --- Rename and delete ---

void Vocabularies::renameVocabularyValue(VocabularyField field, const QString& oldValue, const QString& newValue)
{
    const QString renamed = newValue.trimmed();
    // Compared after trimming, so "Rome" to " Rome " does nothing, while a change of case alone,
    // "rome" to "Rome", goes through.
    if (m_context.isLocked() || renamed.isEmpty() || renamed == oldValue)
        return;
    // Items, albums and search each rebuild the display: once, at the end.
    const DisplayList::RebuildBatch batch(*m_context.display);
    UndoManager& undo = *m_context.undo;
    undo.beginUndoGrouping();
    // Must be the first registration of the group, as registerStepBatchStart must be the last:
    // undo runs them in reverse, and handlers outside this pair would run without the batch.
    registerStepBatchEnd();
    replaceVocabularyValueOnItems(oldValue, renamed, field);
    replaceVocabularyValueInSmartAlbums(field, oldValue, renamed);
    replaceVocabularyValueInSearch(field, oldValue, renamed);
    // The values are passed swapped, since this handler runs on undo. The undo stack can outlive
    // this object; the pointer is then null and the handler does nothing.
    undo.registerUndo([self = QPointer<Vocabularies>(this), field, renamed, oldValue] {
        if (self)
            self->rewriteSearchVocabularyValue(field, renamed, oldValue);
    });
    // Runs after both the items and the rules have changed, so that membership is computed from
    // the new state of each.
    refreshSmartMembership();
    registerStepBatchStart();
    // Named after all edits of the group, because the last name set wins.
    undo.setActionName(QStringLiteral("Rename ") + field.singularTitle());
    undo.endUndoGrouping();
}

// Removes the value from the items and from the facet filter. Smart album rules and the advanced
// query are not rewritten and go on naming it.
void Vocabularies::deleteVocabularyValueEverywhere(VocabularyField field, const QString& value)
{
    if (m_context.isLocked())
        return;
    const DisplayList::RebuildBatch batch(*m_context.display);
    UndoManager& undo = *m_context.undo;
    undo.beginUndoGrouping();
    registerStepBatchEnd();
    replaceVocabularyValueOnItems(value, std::nullopt, field);
    replaceVocabularyValueInSearch(field, value, std::nullopt);
    registerStepBatchStart();
    undo.setActionName(QStringLiteral("Delete ") + field.singularTitle());
    undo.endUndoGrouping();
}

// Undo runs a step's handlers in reverse: the one registered last opens the batch, the one
// registered first closes it, and each registers the other for the opposite direction.
void Vocabularies::registerStepBatchEnd()
{
    m_context.undo->registerUndo([self = QPointer<Vocabularies>(this)] {
        if (!self)
            return;
        // The batch lives in a member because it must last across several handlers; a local one
        // would end with the handler that made it.
        self->m_stepBatch.reset();
        self->registerStepBatchStart();
    });
}

void Vocabularies::registerStepBatchStart()
{
    m_context.undo->registerUndo([self = QPointer<Vocabularies>(this)] {
        if (!self)
            return;
        // On undo this handler runs first and registers the end first; the end handler runs last
        // and registers the start last. Redo, again in reverse, therefore opens with the start
        // once more.
        self->m_stepBatch = std::make_unique<DisplayList::RebuildBatch>(*self->m_context.display);
        self->registerStepBatchEnd();
    });
}

// Gathers the full old and new state of each item that carries the value, then hands everything
// over in one commit. Without a new value the old one is removed.
void Vocabularies::replaceVocabularyValueOnItems(
    const QString& oldValue, const std::optional<QString>& newValue, VocabularyField field)
{
    AnnotationEdits::AnnotationChanges annotationEdits;
    AnnotationEdits::AnnotationChanges previousAnnotations;
    AnnotationEdits::TermChanges termEdits;
    AnnotationEdits::TermChanges previousTerms;
    // The items carrying the value, found and copied in parallel slices.
    if (field.kind == VocabularyField::Kind::term) {
        struct Found {
            ItemID id;
            AnnotationEdits::TermSets changed;
            AnnotationEdits::TermSets previous;
        };
        // The callback can run on several threads at once, so it only reads what it captures and
        // writes only to the list it is given.
        auto found
            = scanInParallel<Found>(m_context.terms(), [&](ItemID id, const ItemTerms& sets, std::vector<Found>& kept) {
                  if (!sets.values(field.term).contains(oldValue))
                      return;
                  AnnotationEdits::TermSets previous = sets.toSets();
                  AnnotationEdits::TermSets changed = previous;
                  std::set<QString>& values = changed[field.term];
                  // Being a set, the values merge: renaming "Roma" to "Rome" on an item that has
                  // both leaves one "Rome".
                  values.erase(oldValue);
                  if (newValue)
                      values.insert(*newValue);
                  kept.push_back({ id, std::move(changed), std::move(previous) });
              });
        for (Found& item : found) {
            // The end hint is cheap when the items come in ascending ID order; in another order
            // the map still places them correctly.
            previousTerms.emplace_hint(previousTerms.end(), item.id, std::move(item.previous));
            termEdits.emplace_hint(termEdits.end(), item.id, std::move(item.changed));
        }
    } else {
        struct Found {
            ItemID id;
            ItemAnnotations changed;
            ItemAnnotations previous;
        };
        auto found = scanInParallel<Found>(
            m_context.annotations(), [&](ItemID id, const ItemAnnotations& annotations, std::vector<Found>& kept) {
                // The match is exact, including case, and an item without a value never equals the
                // old one.
                if (annotations.text(field.annotation) != oldValue)
                    return;
                ItemAnnotations changed = annotations;
                changed.text(field.annotation) = newValue;
                kept.push_back({ id, std::move(changed), annotations });
            });
        for (Found& item : found) {
            previousAnnotations.emplace_hint(previousAnnotations.end(), item.id, std::move(item.previous));
            annotationEdits.emplace_hint(annotationEdits.end(), item.id, std::move(item.changed));
        }
    }
    m_edits.commitAnnotationEdits(std::move(annotationEdits), std::move(termEdits), std::move(previousAnnotations),
        std::move(previousTerms), QStringLiteral("Edit Vocabulary"));
}

// Rewrites the rules of each album whose query names the old value and keeps the previous rules in
// one record, so a single handler restores them all.
void Vocabularies::replaceVocabularyValueInSmartAlbums(
    VocabularyField field, const QString& oldValue, const QString& newValue)
{
    const QString key = field.identity();
    SmartAlbumRecord record;
    // A copy: setting a query changes the list.
    const std::vector<Album> albums = m_albums.albums();
    for (const Album& album : albums) {
        if (!album.query)
            continue;
        Branwick::MediaQuery query = *album.query;
        if (!query.root.replaceMetadataValue(key, oldValue, newValue))
            continue;
        // Written before anything is changed: rules that cannot be stored leave the album as it
        // was and out of the record.
        const std::optional<QString> text = queryText(query);
        if (!text)
            continue;
        // The stored text is kept beside the parsed query, so undo puts back that very text
        // instead of writing the query anew.
        record.emplace(album.id, std::make_pair(album.queryJSON, album.query));
        m_albums.setAlbumQuery(album.id, text, query);
    }
    if (record.empty())
        return;
    m_context.undo->registerUndo([self = QPointer<Vocabularies>(this), record] {
        if (self)
            self->restoreSmartAlbumQueries(record);
    });
}

// Puts recorded rules back and registers itself with the rules it replaced, so undo and redo
// alternate through this one method. An album deleted in the meantime is skipped and also missing
// from the next record.
void Vocabularies::restoreSmartAlbumQueries(const SmartAlbumRecord& record)
{
    SmartAlbumRecord opposite;
    const std::vector<Album> albums = m_albums.albums();
    for (const auto& [albumID, rules] : record) {
        const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == albumID; });
        if (album == albums.end())
            continue;
        // Must read the current rules before setAlbumQuery replaces them, though the copied list
        // would still hold them.
        opposite.emplace(albumID, std::make_pair(album->queryJSON, album->query));
        m_albums.setAlbumQuery(albumID, rules.first, rules.second);
    }
    refreshSmartMembership();
    if (opposite.empty())
        return;
    m_context.undo->registerUndo([self = QPointer<Vocabularies>(this), opposite] {
        if (self)
            self->restoreSmartAlbumQueries(opposite);
    });
}

// Changes the facet filter first and then, for a rename only, the advanced query. Among
// annotations only country and city have a facet here; other fields go straight to the query.
void Vocabularies::replaceVocabularyValueInSearch(
    VocabularyField field, const QString& oldValue, const std::optional<QString>& newValue)
{
    DisplayList& display = *m_context.display;
    if (field.kind == VocabularyField::Kind::annotation) {
        const bool country = field.annotation == AnnotationField::country;
        if (country || field.annotation == AnnotationField::city) {
            // A place facet is text of the form country/city. Renaming the city "Roma" to "Rome"
            // turns "Italy/Roma" into "Italy/Rome"; deleting that city drops the whole facet.
            const qsizetype component = country ? 0 : 1;
            // A copy takes the changes, because erasing from the set being walked would invalidate
            // the loop.
            std::set<FacetTerm> terms = display.filters().facetFilter;
            bool changed = false;
            for (const FacetTerm& term : display.filters().facetFilter) {
                if (term.kind != FacetKind::place)
                    continue;
                QStringList parts = term.value.split(QLatin1Char('/'));
                // A facet with a country alone splits into one part, so a city change, component
                // 1, passes over it.
                if (component >= parts.size() || parts[component] != oldValue)
                    continue;
                terms.erase(term);
                if (newValue) {
                    parts[component] = *newValue;
                    terms.insert(FacetTerm { FacetKind::place, parts.join(QLatin1Char('/')) });
                }
                changed = true;
            }
            if (changed)
                display.setFacetFilter(std::move(terms));
        }
    } else {
        const FacetKind kind = facetKindOf(field.term);
        std::set<FacetTerm> terms = display.filters().facetFilter;
        // The filter is set only if the old value was selected. If the new one was selected too,
        // the set keeps a single term.
        if (terms.erase(FacetTerm { kind, oldValue }) > 0) {
            if (newValue)
                terms.insert(FacetTerm { kind, *newValue });
            display.setFacetFilter(std::move(terms));
        }
    }
    if (!newValue)
        return;
    if (const std::optional<Branwick::MediaQuery>& query = display.filters().advancedQuery) {
        // The replacement works on a copy, and the display gets it only when some rule named the
        // old value.
        Branwick::MediaQuery changed = *query;
        if (changed.root.replaceMetadataValue(field.identity(), oldValue, *newValue))
            display.setAdvancedQuery(std::move(changed));
    }
}

// The undo and redo handler for the search: after a rename from A to B, undo calls it with B to A
// and it registers A to B for redo. It registers even when the search did not hold the value, so
// the chain goes on.
void Vocabularies::rewriteSearchVocabularyValue(VocabularyField field, const QString& from, const QString& to)
{
    replaceVocabularyValueInSearch(field, from, to);
    m_context.undo->registerUndo([self = QPointer<Vocabularies>(this), field, from, to] {
        if (self)
            self->rewriteSearchVocabularyValue(field, to, from);
    });
}

} // namespace Trovella
