/*
 * Decides which library rows pass the active filters. Constructing an ItemPredicate does the work
 * that is independent of single rows: masks, the folded search text, a verdict per tag list, and
 * row sets for terms and search texts. The stages can then be asked row by row, through
 * failingStage and verdict, or for a whole set through filter, which narrows it by bit operations
 * and column passes before it looks at single rows. Both routes must agree, so a change to a stage
 * usually touches both. LibraryItemView decodes the texts of its current row on demand.
 */
#include "ItemFilters.h"

#include "ItemFacets.h"

#include "Branwick/CaseFold.h"
#include "Branwick/PathForm.h"

#include <algorithm>

namespace Trovella {

namespace {
// Folded containment in UTF-8 text, as the library holds names: the same comparison as
// CaseFold::containsFolded, without decoding the name first. A malformed byte reads as a scalar
// that no folded operand holds.
bool containsFoldedUtf8(std::string_view text, std::u32string_view folded)
{
    if (folded.empty())
        return true;
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    // Reads one scalar and moves p past it. On a malformed sequence p moves past the lead byte
    // only, so the bytes after it are tried again as leads. The value returned then has its top
    // bit set, far above the last Unicode scalar, and so equals nothing in the folded operand.
    auto next = [end](const unsigned char*& p) -> char32_t {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            return Branwick::CaseFold::foldScalar(lead);
        // Number of continuation bytes the lead announces. Stray continuation bytes (0x80 to 0xBF)
        // and leads from 0xF8 up give 0 and count as malformed.
        const int length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (length == 0 || end - p < length)
            return 0x80000000u | lead;
        // Keeps the payload bits of the lead. For the bytes C3 A9 the length is 1 and the mask
        // 0x1F, which leaves 3; the continuation adds 0x29, giving 3 * 64 + 41 = 0xE9.
        char32_t scalar = lead & (0x3Fu >> length);
        for (int i = 0; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return 0x80000000u | lead;
            scalar = (scalar << 6) | (p[i] & 0x3Fu);
        }
        p += length;
        return Branwick::CaseFold::foldScalar(scalar);
    };
    // Bytes left bound the scalars left from above.
    while (std::size_t(end - at) >= folded.size()) {
        // Matching runs on a copy of the position, so a failed try resumes one scalar after its
        // own start and overlapping candidates are not missed.
        const unsigned char* probe = at;
        std::size_t matched = 0;
        while (matched < folded.size() && probe != end && next(probe) == folded[matched])
            ++matched;
        if (matched == folded.size())
            return true;
        next(at);
    }
    return false;
}

bool isTrimmed(QChar c)
{
    // Tabs are named because their Unicode category is control, not space separator. Line breaks
    // are control characters too and are therefore kept.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

QString trimmedSearchText(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start]))
        ++start;
    while (end > start && isTrimmed(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool ItemFilters::hasActiveFilters() const
{
    // A search of blanks alone does not count as a filter, matching the trim in ItemPredicate. An
    // exact colour filter counts even when its set is empty, since it then asks for items without
    // coloured tags.
    return !trimmedSearchText(searchText).isEmpty() || !tagNameFilter.empty() || includeUntagged || !kindFilter.empty()
        || !orientationFilter.empty() || exactColorTagFilter.has_value() || !labelFilter.empty() || requiresAnyLabel
        || !ratingFilter.empty() || requiresAnyRating || !facetFilter.empty() || !folderFilter.empty()
        || (advancedQuery && !advancedQuery->root.isBlank());
}

// --- LibraryItemView ---

QStringView LibraryItemView::decode(Buffer& buffer, std::initializer_list<std::string_view> pieces) const
{
    // The pieces are decoded one after another into a buffer that grows but does not shrink, so
    // most rows need no allocation. The view returned points into that buffer and holds only until
    // the buffer is decoded into again.
    qsizetype bytes = 0;
    for (std::string_view piece : pieces)
        bytes += qsizetype(piece.size());
    // UTF-16 never needs more code units than UTF-8 has bytes.
    if (buffer.text.size() < bytes)
        buffer.text.resize(bytes);
    QChar* const begin = buffer.text.data();
    QChar* end = begin;
    for (std::string_view piece : pieces)
        end = m_decoder.appendToBuffer(end, QByteArrayView(piece.data(), qsizetype(piece.size())));
    buffer.length = end - begin;
    return QStringView(begin, buffer.length);
}

QStringView LibraryItemView::name() const
{
    // The text is decoded at most once while the view stays on a row, however many stages or query
    // parts read it. relativePath and rootPath work the same way, each with its own buffer, so the
    // three views can be held side by side.
    if (m_nameRow != m_row) {
        decode(m_name, { m_library->nameUtf8(m_row) });
        m_nameRow = m_row;
    }
    return QStringView(m_name.text.constData(), m_name.length);
}

QStringView LibraryItemView::relativePath() const
{
    if (m_pathRow != m_row) {
        const auto parts = m_library->relativePathUtf8(m_row);
        decode(m_path, { parts[0], parts[1], parts[2] });
        m_pathRow = m_row;
    }
    return QStringView(m_path.text.constData(), m_path.length);
}

QStringView LibraryItemView::rootPath() const
{
    if (m_rootRow != m_row) {
        decode(m_root, { m_library->rootPathUtf8(m_row) });
        m_rootRow = m_row;
    }
    return QStringView(m_root.text.constData(), m_root.length);
}

std::optional<std::int64_t> LibraryItemView::captureOffset() const
{
    return optional(ItemFlag::hasCaptureOffset, m_library->captureOffsets()[m_row]);
}

// --- ItemPredicate ---

ItemPredicate::ItemPredicate(const ItemLibrary& library, const ItemFilters& filters, const AnnotationsByID& annotations,
    const TermsByID& terms, Branwick::QueryContext context, const std::set<std::int64_t>& looseRootIDs,
    const FacetSources* facets, std::shared_ptr<const SearchTexts> texts)
    : m_library(library)
    , m_view(library)
    , m_folders(filters.folderFilter.begin(), filters.folderFilter.end())
    , m_foldersIncludeSubfolders(filters.folderFilterIncludesSubfolders)
{
    if (!m_folders.empty())
        m_looseRootIDs = looseRootIDs;
    if (!filters.facetFilter.empty()) {
        std::set<Branwick::FacetTerm> others;
        std::map<Branwick::FacetKind, RowBits> termRows;
        for (const Branwick::FacetTerm& term : filters.facetFilter) {
            // With search texts at hand, term kinds become row sets here and cost one bit test per
            // row later. Other kinds, and every kind when no texts were passed, go to FacetTest
            // instead. The choice depends on the kind alone, so one kind is not split between the
            // two.
            const std::optional<TermField> field = texts ? facetTermField(term.kind) : std::nullopt;
            if (!field) {
                others.insert(term);
                continue;
            }
            // The set is created even if no item has the term, so a kind whose terms match nothing
            // rejects every row. Terms of the same kind add to one set, which makes them
            // alternatives.
            auto [entry, added] = termRows.try_emplace(term.kind, library.rowCount());
            const std::vector<ItemID>& ids = texts->itemsWithTerm(*field, term.value);
            std::vector<Row> rows(ids.size());
            library.rowsOf(ids.data(), ids.size(), rows.data());
            for (Row row : rows) {
                if (row != noRow)
                    entry->second.set(row);
            }
        }
        for (auto& [kind, rows] : termRows)
            m_termFacets.emplace_back(Branwick::facetBit(kind), std::move(rows));
        // The value tables are built only if some selected term still needs them.
        if (!others.empty())
            m_facets
                = std::make_unique<FacetTest>(library, others, annotations, terms, facets ? *facets : FacetSources {});
    }
    if (filters.advancedQuery && !filters.advancedQuery->root.isBlank())
        m_query = Branwick::CompiledQuery(*filters.advancedQuery).bind(context);
    // One bit per kind, so kinds 0 and 2 give binary 101. A mask of 0 means that the stage is off;
    // the orientation mask follows the same rule.
    for (Branwick::MediaKind kind : filters.kindFilter)
        m_kindMask = std::uint8_t(m_kindMask | (1u << Branwick::rawValue(kind)));
    for (Branwick::MediaOrientation orientation : filters.orientationFilter)
        m_orientationMask = std::uint8_t(m_orientationMask | (1u << int(orientation)));
    for (int label : filters.labelFilter) {
        if (label >= 1 && label <= 15)
            m_labelMask = std::uint16_t(m_labelMask | (1u << label));
    }
    // Kept apart from the mask because numbers outside 1 to 15 set no bit. A filter holding only
    // such numbers is still active and lets no row through, unless any label is required.
    m_labelsActive = !filters.labelFilter.empty();
    m_requiresAnyLabel = filters.requiresAnyLabel;
    m_ratings = filters.ratingFilter;
    m_requiresAnyRating = filters.requiresAnyRating;

    const QString search = trimmedSearchText(filters.searchText);
    if (!search.isEmpty()) {
        m_search = Branwick::CaseFold::fold(search);
        // Both forms are needed: the scalars for tag names and for the scan of unfolded names, the
        // UTF-8 bytes for the folded names and the search texts.
        m_searchUtf8 = Branwick::CaseFold::foldedUtf8(m_search);
        m_names = library.foldedNames();
    }
    m_exactActive = filters.exactColorTagFilter.has_value();
    m_tagsActive = !filters.tagNameFilter.empty() || filters.includeUntagged;

    // Everything the tag stages and the search read of an item's tags depends on its tag list
    // alone, and a catalogue has far fewer lists than items.
    if (m_exactActive || m_tagsActive || !m_search.empty()) {
        // Names are compared in composed form on both sides, so an accented letter matches whether
        // it is stored as one character or as a letter with a combining mark.
        std::set<QString> names;
        for (const QString& name : filters.tagNameFilter)
            names.insert(Branwick::PathForm::nfc(name));
        // One byte of result bits per tag list, indexed like the library's lists. A row then needs
        // only a lookup through tagBitsOf, however many tags it has.
        m_tagLists.resize(library.tagListCount());
        for (std::size_t index = 0; index < m_tagLists.size(); ++index) {
            const std::vector<Branwick::FinderTag>& tags = library.tagList(std::uint32_t(index));
            std::uint8_t bits = 0;
            if (m_tagsActive) {
                const bool named = std::any_of(tags.begin(), tags.end(),
                    [&](const Branwick::FinderTag& tag) { return names.contains(Branwick::PathForm::nfc(tag.name)); });
                if (named || (filters.includeUntagged && tags.empty()))
                    bits |= passesTags;
            }
            if (m_exactActive) {
                // Uncoloured tags are left out before the sets are compared. If the filter holds
                // one coloured tag, a list with that tag and an uncoloured one passes, while a
                // list with a second coloured tag does not.
                QSet<Branwick::FinderTag> coloured;
                for (const Branwick::FinderTag& tag : tags) {
                    if (tag.colorIndex > 0)
                        coloured.insert(tag);
                }
                if (coloured == *filters.exactColorTagFilter)
                    bits |= passesExact;
            }
            if (!m_search.empty() && std::any_of(tags.begin(), tags.end(), [&](const Branwick::FinderTag& tag) {
                    return Branwick::CaseFold::containsFolded(tag.name, m_search);
                })) {
                bits |= searchHit;
                // Lets filterBySearch skip the tag lookup for all rows when no list contains the
                // search text.
                m_anyTagListHit = true;
            }
            m_tagLists[index] = bits;
        }
    }

    // Terms and annotations are held for few items: search their folded texts once, by item, not
    // per row.
    if (!m_search.empty()) {
        // Built here only if the caller passed none. The facet part above has already made its
        // choice by then, so these texts serve the search alone.
        if (!texts)
            texts = SearchTexts::build(terms, annotations);
        std::vector<ItemID> ids;
        texts->forEachMatch(m_searchUtf8, [&](ItemID id) { ids.push_back(id); });
        std::vector<Row> rows(ids.size());
        library.rowsOf(ids.data(), ids.size(), rows.data());
        m_searchRows = RowBits(library.rowCount());
        for (Row row : rows) {
            // A matching item may have no row in this library; setting a bit for noRow would
            // address a row that does not exist.
            if (row != noRow)
                m_searchRows.set(row);
        }
    }
}

// Written out because m_facets is a unique_ptr and needs a deep copy; a member added to the class
// has to be added here too, or copies silently lose it. The const tests move m_view and use the
// facet state, so concurrent passes need a copy each. The facet tables themselves stay shared
// between copies.
ItemPredicate::ItemPredicate(const ItemPredicate& other)
    : m_library(other.m_library)
    , m_query(other.m_query)
    , m_view(other.m_view)
    , m_kindMask(other.m_kindMask)
    , m_orientationMask(other.m_orientationMask)
    , m_exactActive(other.m_exactActive)
    , m_tagsActive(other.m_tagsActive)
    , m_tagLists(other.m_tagLists)
    , m_search(other.m_search)
    , m_searchUtf8(other.m_searchUtf8)
    , m_names(other.m_names)
    , m_anyTagListHit(other.m_anyTagListHit)
    , m_searchRows(other.m_searchRows)
    , m_labelMask(other.m_labelMask)
    , m_labelsActive(other.m_labelsActive)
    , m_requiresAnyLabel(other.m_requiresAnyLabel)
    , m_ratings(other.m_ratings)
    , m_requiresAnyRating(other.m_requiresAnyRating)
    , m_folders(other.m_folders)
    , m_foldersIncludeSubfolders(other.m_foldersIncludeSubfolders)
    , m_looseRootIDs(other.m_looseRootIDs)
    , m_termFacets(other.m_termFacets)
    , m_facets(other.m_facets ? std::make_unique<FacetTest>(*other.m_facets) : nullptr)
{
}

// Defined here, where ItemFacets.h makes FacetTest complete, because destroying a unique_ptr to it
// needs the full type.
ItemPredicate::ItemPredicate(ItemPredicate&&) noexcept = default;
ItemPredicate::~ItemPredicate() = default;

bool ItemPredicate::queryPasses(Row row) const
{
    if (!m_query)
        return true;
    m_view.moveTo(row);
    return m_query->matches(m_view);
}

bool ItemPredicate::orientationPasses(Row row) const
{
    if (!m_orientationMask)
        return true;
    m_view.moveTo(row);
    const std::optional<Branwick::MediaOrientation> orientation = Branwick::Items::orientation(m_view);
    // With the filter on, an item whose orientation is unknown fails.
    return orientation && (m_orientationMask & (1u << int(*orientation)));
}

std::optional<FilterStage> ItemPredicate::tagStage(std::uint8_t tagBits) const
{
    // The exact colours are asked first, so a row that fails both tag filters is reported under
    // exactColorTags.
    if (m_exactActive && !(tagBits & passesExact))
        return FilterStage::exactColorTags;
    if (m_tagsActive && !(tagBits & passesTags))
        return FilterStage::tags;
    return std::nullopt;
}

bool ItemPredicate::searchPasses(Row row, std::uint8_t tagBits) const
{
    // An item passes if the text occurs in a tag, in its terms or annotations, or in its name. The
    // first two are answered by bits prepared in the constructor, so the name is read only when
    // both miss.
    if (m_search.empty() || (tagBits & searchHit) || m_searchRows.test(row))
        return true;
    // Without folded names the library's own UTF-8 is folded while it is scanned.
    return m_names ? m_names->contains(row, m_searchUtf8) : containsFoldedUtf8(m_library.nameUtf8(row), m_search);
}

// Stages run in a fixed order and the first failure is the one reported, so moving a stage changes
// the reported reason, though not whether the row passes.
std::optional<FilterStage> ItemPredicate::baseStage(Row row) const
{
    if (!queryPasses(row))
        return FilterStage::query;
    if (m_kindMask && !(m_kindMask & (1u << m_library.kinds()[row])))
        return FilterStage::kind;
    if (!orientationPasses(row))
        return FilterStage::orientation;
    const std::uint8_t tagBits = tagBitsOf(row);
    if (const std::optional<FilterStage> stage = tagStage(tagBits))
        return stage;
    if (!searchPasses(row, tagBits))
        return FilterStage::searchText;
    return std::nullopt;
}

bool ItemPredicate::labelPasses(Row row) const
{
    const std::uint16_t labels = m_library.labelMasks()[row];
    // Requiring any label makes the chosen numbers irrelevant. Otherwise an inactive filter passes
    // every row, and an active one needs at least one shared bit.
    return m_requiresAnyLabel ? (labels != 0 || (labels & m_labelMask)) : (!m_labelsActive || (labels & m_labelMask));
}

bool ItemPredicate::ratingPasses(int rating) const
{
    // Unlike labels, the chosen values still count when any rating is required: with 0 also
    // chosen, unrated items pass along with the rated ones.
    return m_requiresAnyRating ? (rating > 0 || m_ratings.contains(rating))
                               : (m_ratings.empty() || m_ratings.contains(rating));
}

std::uint8_t ItemPredicate::failingFacets(Row row) const
{
    // Joins the two halves of the facet filter, the values tested through FacetTest and the row
    // sets of the term kinds, into one mask of failing kinds.
    std::uint8_t failing = m_facets ? m_facets->failingKinds(row) : 0;
    for (const auto& [bit, rows] : m_termFacets) {
        if (!rows.test(row))
            failing = std::uint8_t(failing | bit);
    }
    return failing;
}

bool ItemPredicate::folderPasses(Row row) const
{
    if (m_folders.empty())
        return true;
    m_view.moveTo(row);
    const std::int64_t root = m_view.rootID();
    // Items of loose roots are all matched under one common group ID, so a single folder term can
    // stand for every loose root. The path is still the one relative to the item's own root.
    const std::int64_t itemRoot = m_looseRootIDs.contains(root) ? Branwick::FolderTerm::looseGroupRootID : root;
    const QStringView path = m_view.relativePath();
    return std::any_of(m_folders.begin(), m_folders.end(),
        [&](const Branwick::FolderTerm& term) { return term.matches(itemRoot, path, m_foldersIncludeSubfolders); });
}

std::optional<FilterStage> ItemPredicate::failingStage(Row row) const
{
    // Stops at the first failure, while verdict goes on to evaluate label, rating, folder and
    // facets separately once the base stages pass.
    if (const std::optional<FilterStage> stage = baseStage(row))
        return stage;
    if (!labelPasses(row))
        return FilterStage::label;
    if (!ratingPasses(m_library.ratings()[row]))
        return FilterStage::rating;
    if (!folderPasses(row))
        return FilterStage::folder;
    if (failingFacets(row) != 0)
        return FilterStage::facet;
    return std::nullopt;
}

FilterVerdict ItemPredicate::verdict(Row row) const
{
    FilterVerdict verdict;
    verdict.base = !baseStage(row);
    // The remaining fields keep their defaults here, so they say nothing about a row whose base is
    // false.
    if (!verdict.base)
        return verdict;
    verdict.label = labelPasses(row);
    verdict.rating = ratingPasses(m_library.ratings()[row]);
    verdict.folder = folderPasses(row);
    verdict.failingFacets = failingFacets(row);
    return verdict;
}

// Clears the bits of rows that fail and adds none, so the caller's starting set limits the result.
// The stages are all required, which makes their order a matter of cost: whole-word operations
// come first and leave fewer rows for the slower tests.
void ItemPredicate::filter(RowBits& rows) const
{
    const ItemLibrary& library = m_library;
    const std::size_t rowCount = library.rowCount();
    // The stages the value bits decide, 64 rows at a time.
    const auto keepAny = [&](auto&& bitsOf, auto&& wanted, int first, int last) {
        // The wanted values are joined in a separate set before rows is touched. Intersecting with
        // each value in turn would demand that a row have all of them.
        RowBits any(rowCount);
        for (int value = first; value <= last; ++value) {
            if (wanted(value))
                any |= bitsOf(value);
        }
        rows &= any;
    };
    if (m_kindMask) {
        keepAny([&](int kind) -> const RowBits& { return library.kindBits(std::uint8_t(kind)); },
            [&](int kind) { return (m_kindMask >> kind & 1u) != 0; }, 0, ItemLibrary::kindCount - 1);
    }
    if (m_requiresAnyLabel || m_labelsActive) {
        // With any label required, the numbers asked for add nothing.
        keepAny([&](int label) -> const RowBits& { return library.labelBits(label); },
            [&](int label) { return m_requiresAnyLabel || (m_labelMask >> label & 1u) != 0; }, 1, 15);
    }
    if (m_requiresAnyRating || !m_ratings.empty()) {
        RowBits rated(rowCount);
        for (int rating = 0; rating <= ItemLibrary::maxIndexedRating; ++rating) {
            if (ratingPasses(rating))
                rated |= library.ratingBits(rating);
        }
        // Ratings outside the range 0 to maxIndexedRating have no bit set of their own, so their
        // rows are tested one by one.
        library.otherRatingBits().forEach([&](Row row) {
            if (ratingPasses(library.ratings()[row]))
                rated.set(row);
        });
        rows &= rated;
    }
    // One intersection per kind: alternatives within a kind were already joined in the
    // constructor.
    for (const auto& [bit, facetRows] : m_termFacets)
        rows &= facetRows;
    if (!m_search.empty())
        filterBySearch(rows);

    if (m_query)
        filterByQuery(rows);
    // What is left, row by row in row order.
    const bool tagsLeft = m_exactActive || m_tagsActive;
    if (!m_orientationMask && !tagsLeft && m_folders.empty() && !m_facets)
        return;
    // Kind, label, rating, term facets, search and query are settled by now and are not asked
    // again. The cheaper tests stand before the folder and facet tests, which are skipped once one
    // fails.
    rows.retain([&](Row row) {
        return orientationPasses(row) && !(tagsLeft && tagStage(tagBitsOf(row))) && folderPasses(row)
            && !(m_facets && m_facets->failingKinds(row) != 0);
    });
}

void ItemPredicate::filterByQuery(RowBits& rows) const
{
    // One part at a time, each pass reading one column front to back; the engine's own
    // comparisons decide, item by item where a column has no quicker form.
    for (std::uint32_t part : m_query->conjuncts()) {
        // False means that the rule has no column form and rows is unchanged; the part is then
        // evaluated for each remaining row. Each part sees only the rows that the parts before it
        // kept.
        if (!filterByRule(part, rows)) {
            rows.retain([&](Row row) {
                m_view.moveTo(row);
                return m_query->matchesPart(part, m_view);
            });
        }
    }
}

// Decides one query part from a column, where the part is a single rule. Every return of false has
// to come before rows is changed, since the caller then evaluates the part itself.
bool ItemPredicate::filterByRule(std::uint32_t part, RowBits& rows) const
{
    using namespace Branwick::QueryEvaluation;
    if (!m_query->partRule(part))
        return false;
    const CompiledRule& rule = *m_query->partRule(part);
    const RuleBinding& binding = *m_query->partBinding(part);
    using Case = Branwick::QueryField::Case;
    using Op = Branwick::QueryOperator;
    const ItemLibrary& library = m_library;
    const auto& flags = library.flags();
    // A row without the flag is passed on as having no value, not as 0, so the rule itself decides
    // how absence counts.
    const auto number = [&](std::uint32_t flag, const auto& column) {
        rows.retain([&](Row row) {
            return matchesNumberField(
                rule, (flags[row] & flag) ? std::optional<double>(double(column[row])) : std::nullopt);
        });
        return true;
    };
    const auto date = [&](std::uint32_t flag, const Column<double>& column) {
        // Only "on" reads the capture's own offset.
        if (rule.op == Op::on)
            return false;
        rows.retain([&](Row row) {
            return matchesDate(rule, binding,
                (flags[row] & flag) ? std::optional<Branwick::Date>(Branwick::Date { column[row] }) : std::nullopt,
                std::nullopt);
        });
        return true;
    };
    switch (rule.field) {
    case Case::kind: {
        const Branwick::MediaKind* kind = rule.value.asKind();
        if (!kind)
            return false;
        const RowBits& ofKind = library.kindBits(std::uint8_t(Branwick::rawValue(*kind)));
        if (rule.op == Op::is || rule.op == Op::equals)
            rows &= ofKind;
        else if (rule.op == Op::isNot || rule.op == Op::notEquals)
            rows.subtract(ofKind);
        else
            rows = RowBits(rows.size());
        return true;
    }
    case Case::fileSize:
        return number(ItemFlag::hasFileSize, library.fileSizes());
    case Case::pixelWidth:
        return number(ItemFlag::hasPixelWidth, library.pixelWidths());
    case Case::pixelHeight:
        return number(ItemFlag::hasPixelHeight, library.pixelHeights());
    case Case::duration:
        return number(ItemFlag::hasDuration, library.durations());
    case Case::rating: {
        const auto& ratings = library.ratings();
        rows.retain([&](Row row) { return matchesRating(rule, ratings[row]); });
        return true;
    }
    case Case::captureDate:
        return date(ItemFlag::hasCaptureDate, library.captureDates());
    case Case::createdDate:
        return date(ItemFlag::hasCreatedAt, library.createdDates());
    case Case::modifiedDate:
        return date(ItemFlag::hasModifiedAt, library.modifiedDates());
    case Case::name:
    case Case::fileExtension: {
        const FoldedNames* names = library.foldedNames();
        if (!names)
            return false;
        // Only these two operators can be answered by a plain scan for the text; others, such as a
        // comparison of the whole name, go through the loop below.
        const bool contains = rule.op == Op::contains || rule.op == Op::notContains;
        if (rule.field == Case::name && contains && rule.isText && !rule.foldedUtf8.empty()
            && rows.count() * 32 > library.rowCount()) {
            // Many rows at once: one scan of the folded names. Names the bytes cannot speak for
            // are asked one by one.
            RowBits found(library.rowCount());
            names->find(rule.foldedUtf8, found);
            // Taken from rows before the scan result is applied, because the scan may have the
            // irregular names wrong. Say rows is {1, 2, 3}, the scan finds {1}, and row 3 is
            // irregular but accepted by the query: "contains" gives {1}, then {1, 3} once row 3 is
            // put back, and "notContains" gives {2, 3}.
            RowBits irregular = rows;
            irregular &= names->irregularRows();
            irregular.retain([&](Row row) {
                m_view.moveTo(row);
                return m_query->matchesPart(part, m_view);
            });
            if (rule.op == Op::contains)
                rows &= found;
            else
                rows.subtract(found);
            rows.subtract(names->irregularRows());
            rows |= irregular;
            return true;
        }
        rows.retain([&](Row row) {
            // Without a regular folded entry the row is decided by the query engine on the decoded
            // text.
            const std::optional<std::string_view> folded = names->regularEntry(row);
            if (!folded) {
                m_view.moveTo(row);
                return m_query->matchesPart(part, m_view);
            }
            return matchesFoldedUtf8(rule, rule.field == Case::name ? *folded : foldedExtensionOf(*folded));
        });
        return true;
    }
    default:
        return false;
    }
}

void ItemPredicate::filterBySearch(RowBits& rows) const
{
    // Tag hits are stored per tag list, not per row, so they cannot be joined to a row set and are
    // looked up for each row.
    const auto tagHit = [&](Row row) { return m_anyTagListHit && (tagBitsOf(row) & searchHit); };
    // Past a share of the rows, one scan of every folded name (front to back at memory speed)
    // costs less than a look at each.
    if (m_names && scansAllNames(rows.count())) {
        // The scan covers the names of all rows, including ones already filtered out. Joining the
        // term and annotation hits and then intersecting with rows keeps those from coming back.
        RowBits found(m_library.rowCount());
        m_names->find(m_searchUtf8, found);
        found |= m_searchRows;
        if (m_anyTagListHit)
            rows.retain([&](Row row) { return found.test(row) || tagHit(row); });
        else
            rows &= found;
        return;
    }
    if (m_names) {
        // For fewer rows each name is looked at singly, and the callback lets a row stay for a hit
        // in its terms, annotations or tags.
        m_names->retainContaining(rows, m_searchUtf8, [&](Row row) { return m_searchRows.test(row) || tagHit(row); });
    } else {
        rows.retain([&](Row row) { return searchPasses(row, tagBitsOf(row)); });
    }
}

} // namespace Trovella
