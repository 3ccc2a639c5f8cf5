/*
 * Turns the chosen fields into text lines per item and keeps the results in two caches, one for
 * items with lines and one for ids that gave none. A view's request goes through lines(), which
 * answers from the caches or calls makeLines and stores the outcome. Signals from the session
 * state drop entries, selectively when the changed rows are known, otherwise all at once. m_fields
 * holds the current choice and m_cachedFields the one the caches were built with; refreshCellInfo
 * must run to bring the second up to the first.
 */
#include "CellInfoLines.h"

#include "DisplayList.h"
#include "ItemFilters.h"
#include "ItemLibrary.h"
#include "SessionState.h"
#include "TermsByID.h"

#include "Branwick/SortComparator.h"

#include <QSettings>

#include <algorithm>

namespace Trovella {

using Branwick::CellInfoField;

namespace {
// Null means the field is not one of these plain texts, while a pointer to an empty optional means
// the item has no value for it. The pointer refers into the given annotations and must not outlive
// them.
const std::optional<QString>* annotationText(const ItemAnnotations& annotations, CellInfoField field)
{
    switch (field) {
    case CellInfoField::event:
        return &annotations.event;
    case CellInfoField::creator:
        return &annotations.creator;
    case CellInfoField::copyright:
        return &annotations.copyright;
    case CellInfoField::location:
        return &annotations.location;
    case CellInfoField::city:
        return &annotations.city;
    case CellInfoField::country:
        return &annotations.country;
    default:
        return nullptr;
    }
}

std::optional<TermField> termField(CellInfoField field)
{
    switch (field) {
    case CellInfoField::keywords:
        return TermField::keywords;
    case CellInfoField::people:
        return TermField::people;
    case CellInfoField::categories:
        return TermField::categories;
    default:
        return std::nullopt;
    }
}
} // namespace

CellInfoLines::CellInfoLines(
    const SessionState& state, const DisplayList& display, QSettings* preferences, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_preferences(preferences)
{
    if (preferences) {
        // Without a stored key the list stays empty. Only m_fields is set here, so lines() returns
        // nothing until a display rebuild or a changed choice runs refreshCellInfo.
        const QString key = QString::fromLatin1(Branwick::cellInfoFieldsKey);
        if (preferences->contains(key))
            m_fields = Branwick::parseCellInfoFields(preferences->value(key).toString());
    }
    connect(&state, &SessionState::itemsChanged, this, &CellInfoLines::itemsChanged);
    connect(&state, &SessionState::annotationsChanged, this, &CellInfoLines::annotationsReplaced);
    connect(&state, &SessionState::termsChanged, this, &CellInfoLines::annotationsReplaced);
    connect(&display, &DisplayList::rebuilt, this, &CellInfoLines::refreshCellInfo);
}

void CellInfoLines::setCellInfoFields(std::vector<CellInfoField> fields)
{
    if (fields == m_fields)
        return;
    m_fields = std::move(fields);
    if (m_preferences)
        m_preferences->setValue(QString::fromLatin1(Branwick::cellInfoFieldsKey), Branwick::storageString(m_fields));
    refreshCellInfo();
}

void CellInfoLines::toggleCellInfoField(CellInfoField field)
{
    // Works on a copy, because setCellInfoFields compares against m_fields to detect a change.
    // With fields A, B, C, toggling B gives A, C; toggling it again gives A, C, B.
    std::vector<CellInfoField> fields = m_fields;
    const auto found = std::find(fields.begin(), fields.end(), field);
    if (found != fields.end())
        fields.erase(found);
    else
        fields.push_back(field);
    setCellInfoFields(std::move(fields));
}

// Returns whether anything was dropped, so callers can signal only then. It leaves m_cachedFields
// alone, so lines can be made again at once for the same fields.
bool CellInfoLines::clearCaches()
{
    const bool dropped = !m_lineCache.empty() || !m_emptyIDs.empty();
    m_lineCache.clear();
    m_emptyIDs.clear();
    return dropped;
}

void CellInfoLines::refreshCellInfo()
{
    // The result of clearCaches can be ignored here: caches fill only while m_cachedFields is not
    // empty, and then fieldCount is not zero either, so the check below announces the change.
    if (m_fields.empty()) {
        clearCaches();
        m_cachedFields.clear();
        if (m_model.fieldCount != 0) {
            m_model = {};
            Q_EMIT cellInfoChanged();
        }
        return;
    }
    bool changed = false;
    // The order of fields counts too, since cached lines are stored in that order. Swapping two
    // fields leaves the count at 2, say, but still empties the caches.
    if (m_fields != m_cachedFields) {
        changed = clearCaches();
        m_cachedFields = m_fields;
    }
    const int count = int(m_fields.size());
    if (m_model.fieldCount != count) {
        m_model.fieldCount = count;
        changed = true;
    }
    if (changed)
        Q_EMIT cellInfoChanged();
}

void CellInfoLines::invalidateCellInfo(const std::vector<ItemID>& ids)
{
    if (m_lineCache.empty() && m_emptyIDs.empty())
        return;
    bool dropped = false;
    for (ItemID id : ids) {
        // The erase stands before the || so that it runs for each id; with dropped first, erasing
        // would stop after the first hit.
        dropped = m_lineCache.erase(id) > 0 || dropped;
        dropped = m_emptyIDs.erase(id) > 0 || dropped;
    }
    if (dropped)
        Q_EMIT cellInfoChanged();
}

void CellInfoLines::invalidateCellInfoOf(const ItemChange& change)
{
    const ItemLibrary& library = m_state.library();
    // A removed row is no longer indexed; an inserted or updated one is looked for in the sorted lists.
    const auto changed = [&](ItemID id) {
        const Row row = library.rowOf(id);
        return row == noRow || std::binary_search(change.updated.begin(), change.updated.end(), row)
            || std::binary_search(change.inserted.begin(), change.inserted.end(), row);
    };
    // Both erasures only shrink the caches, so comparing the combined size before and after shows
    // whether any entry went.
    const std::size_t before = m_lineCache.size() + m_emptyIDs.size();
    std::erase_if(m_lineCache, [&](const auto& entry) { return changed(entry.first); });
    std::erase_if(m_emptyIDs, changed);
    if (m_lineCache.size() + m_emptyIDs.size() != before)
        Q_EMIT cellInfoChanged();
}

void CellInfoLines::invalidateCellInfo()
{
    if (clearCaches())
        Q_EMIT cellInfoChanged();
}

QStringList CellInfoLines::lines(ItemID id)
{
    // The fields the caches hold lines for; a change of the chosen fields reaches them through
    // refreshCellInfo, so a paint in between shows the fields as they were.
    if (m_cachedFields.empty())
        return {};
    if (const auto found = m_lineCache.find(id); found != m_lineCache.end())
        return found->second;
    // An id known to give no lines is answered here, which spares makeLines a repeated run for it.
    if (m_emptyIDs.contains(id))
        return {};
    const ItemLibrary& library = m_state.library();
    const Row row = library.rowOf(id);
    if (row == noRow)
        return {};
    // Entries made from another library object must not mix with new ones. The change count is
    // stored with the pointer so that itemsChanged can later tell whether the library's content
    // moved on.
    if (m_library != &library) {
        clearCaches();
        m_library = &library;
        m_libraryChanges = library.changeCount();
    }
    // The limit covers both caches together: with 200000 ids held, the next new item empties both
    // and becomes the only entry. Callers keep their lines, as they receive them by value.
    if (m_lineCache.size() + m_emptyIDs.size() >= maxCachedItems)
        clearCaches();
    QStringList made = makeLines(row);
    if (made.isEmpty())
        m_emptyIDs.insert(id);
    else
        m_lineCache.emplace(id, made);
    return made;
}

// Uses m_cachedFields, not m_fields, so that all cached entries follow one field list. Each field
// adds at most one line, and a field without a value adds none, so a line's position does not tell
// its field.
QStringList CellInfoLines::makeLines(Row row) const
{
    const ItemLibrary& library = m_state.library();
    const ItemID id = library.ids()[row];
    const auto& annotationsByID = m_state.annotationsByID();
    const auto annotations = annotationsByID.find(id);
    const ItemTerms terms = m_state.termsByID().of(id);
    const LibraryItemView item(library, row);

    QStringList made;
    for (CellInfoField field : m_cachedFields) {
        // Rating is excepted because its text comes from the item view like the fields of the item
        // itself, although isAnnotationOrTerm may count it with the others.
        if (!Branwick::isAnnotationOrTerm(field) || field == CellInfoField::rating) {
            if (std::optional<QString> text = Branwick::cellInfoText(field, item))
                made.append(std::move(*text));
            continue;
        }
        if (field == CellInfoField::eventDate) {
            if (annotations != annotationsByID.end()) {
                if (std::optional<QString> text = Branwick::MediaFormat::localDate(annotations->second.eventDate))
                    made.append(std::move(*text));
            }
            continue;
        }
        if (const std::optional<TermField> term = termField(field)) {
            const TermValues values = terms.values(*term);
            if (values.empty())
                continue;
            // Sorted in a copy, leaving the shared terms untouched. Keywords Sea and Beach become
            // the single line "Beach, Sea" if finderCompare puts Beach first.
            QStringList sorted(values.begin(), values.end());
            std::sort(sorted.begin(), sorted.end(),
                [](const QString& a, const QString& b) { return Branwick::finderCompare(a, b) < 0; });
            made.append(sorted.join(QStringLiteral(", ")));
            continue;
        }
        if (annotations == annotationsByID.end())
            continue;
        if (const std::optional<QString>* text = annotationText(annotations->second, field); text && *text)
            made.append(**text);
    }
    return made;
}

void CellInfoLines::itemsChanged()
{
    const ItemLibrary& library = m_state.library();
    if (const ItemChange* change = m_state.currentItemChange()) {
        const std::size_t changed = change->inserted.size() + change->updated.size() + change->removed.size();
        // With 3 cached ids and 5000 changed rows, testing the 3 by binary search is cheaper than
        // collecting 5000 ids. At equal sizes the id list below is used.
        if (changed > m_lineCache.size() + m_emptyIDs.size()) {
            // A change larger than the caches (a removal of half the catalogue): the cached ids are
            // tested against it instead of each changed id against the caches.
            invalidateCellInfoOf(*change);
            m_library = &library;
            m_libraryChanges = library.changeCount();
            return;
        }
        std::vector<ItemID> ids;
        ids.reserve(change->inserted.size() + change->updated.size() + change->removed.size());
        for (const std::vector<Row>* rows : { &change->inserted, &change->updated, &change->removed }) {
            // Removed rows are also turned into ids through ids(), so their entries leave the
            // caches although rowOf no longer finds them.
            for (Row row : *rows)
                ids.push_back(library.ids()[row]);
        }
        invalidateCellInfo(ids);
    } else if (m_library != &library || m_libraryChanges != library.changeCount()) {
        // A library read anew: its items, annotations and terms may all differ.
        invalidateCellInfo();
    }
    // Recorded even when nothing was dropped, so that a later signal without a change description
    // is compared with the present state and a mere reorder keeps the caches.
    m_library = &library;
    m_libraryChanges = library.changeCount();
}

void CellInfoLines::annotationsReplaced()
{
    // Tests the fields the lines were made with. If they all come from the item itself, rating
    // included, replaced annotations or terms cannot alter a cached line and the caches stay.
    const bool readsThem = std::any_of(m_cachedFields.begin(), m_cachedFields.end(),
        [](CellInfoField field) { return Branwick::isAnnotationOrTerm(field) && field != CellInfoField::rating; });
    if (readsThem)
        invalidateCellInfo();
}

} // namespace Trovella
