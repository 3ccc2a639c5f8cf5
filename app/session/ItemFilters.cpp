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
    auto next = [end](const unsigned char*& p) -> char32_t {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            return Branwick::CaseFold::foldScalar(lead);
        const int length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (length == 0 || end - p < length)
            return 0x80000000u | lead;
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
    return !trimmedSearchText(searchText).isEmpty() || !tagNameFilter.empty() || includeUntagged || !kindFilter.empty()
        || !orientationFilter.empty() || exactColorTagFilter.has_value() || !labelFilter.empty() || requiresAnyLabel
        || !ratingFilter.empty() || requiresAnyRating || !facetFilter.empty() || !folderFilter.empty()
        || (advancedQuery && !advancedQuery->root.isBlank());
}

// --- LibraryItemView ---

QStringView LibraryItemView::decode(Buffer& buffer, std::initializer_list<std::string_view> pieces) const
{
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
    if (!filters.facetFilter.empty())
        m_facets = std::make_unique<FacetTest>(
            library, filters.facetFilter, annotations, terms, facets ? *facets : FacetSources {});
    if (filters.advancedQuery && !filters.advancedQuery->root.isBlank())
        m_query = Branwick::CompiledQuery(*filters.advancedQuery).bind(context);
    for (Branwick::MediaKind kind : filters.kindFilter)
        m_kindMask = std::uint8_t(m_kindMask | (1u << Branwick::rawValue(kind)));
    for (Branwick::MediaOrientation orientation : filters.orientationFilter)
        m_orientationMask = std::uint8_t(m_orientationMask | (1u << int(orientation)));
    for (int label : filters.labelFilter) {
        if (label >= 1 && label <= 15)
            m_labelMask = std::uint16_t(m_labelMask | (1u << label));
    }
    m_labelsActive = !filters.labelFilter.empty();
    m_requiresAnyLabel = filters.requiresAnyLabel;
    m_ratings = filters.ratingFilter;
    m_requiresAnyRating = filters.requiresAnyRating;

    const QString search = trimmedSearchText(filters.searchText);
    if (!search.isEmpty())
        m_search = Branwick::CaseFold::fold(search);
    m_exactActive = filters.exactColorTagFilter.has_value();
    m_tagsActive = !filters.tagNameFilter.empty() || filters.includeUntagged;

    // Everything the tag stages and the search read of an item's tags depends on its tag list
    // alone, and a catalogue has far fewer lists than items.
    if (m_exactActive || m_tagsActive || !m_search.empty()) {
        std::set<QString> names;
        for (const QString& name : filters.tagNameFilter)
            names.insert(Branwick::PathForm::nfc(name));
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
                }))
                bits |= searchHit;
            m_tagLists[index] = bits;
        }
    }

    // Terms and annotations are held for few items: search their folded texts once, by item, not
    // per row.
    if (!m_search.empty()) {
        if (!texts)
            texts = SearchTexts::build(terms, annotations);
        std::vector<ItemID> ids;
        texts->forEachMatch(foldedUtf8(m_search), [&](ItemID id) { ids.push_back(id); });
        std::vector<Row> rows(ids.size());
        library.rowsOf(ids.data(), ids.size(), rows.data());
        m_searchRows.assign(library.rowCount(), false);
        for (Row row : rows) {
            if (row != noRow)
                m_searchRows[row] = true;
        }
    }
}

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
    , m_searchRows(other.m_searchRows)
    , m_labelMask(other.m_labelMask)
    , m_labelsActive(other.m_labelsActive)
    , m_requiresAnyLabel(other.m_requiresAnyLabel)
    , m_ratings(other.m_ratings)
    , m_requiresAnyRating(other.m_requiresAnyRating)
    , m_folders(other.m_folders)
    , m_foldersIncludeSubfolders(other.m_foldersIncludeSubfolders)
    , m_looseRootIDs(other.m_looseRootIDs)
    , m_facets(other.m_facets ? std::make_unique<FacetTest>(*other.m_facets) : nullptr)
{
}

ItemPredicate::ItemPredicate(ItemPredicate&&) noexcept = default;
ItemPredicate::~ItemPredicate() = default;

std::optional<FilterStage> ItemPredicate::baseStage(Row row) const
{
    if (m_query) {
        m_view.moveTo(row);
        if (!m_query->matches(m_view))
            return FilterStage::query;
    }
    if (m_kindMask && !(m_kindMask & (1u << m_library.kinds()[row])))
        return FilterStage::kind;
    if (m_orientationMask) {
        m_view.moveTo(row);
        const std::optional<Branwick::MediaOrientation> orientation = Branwick::Items::orientation(m_view);
        if (!orientation || !(m_orientationMask & (1u << int(*orientation))))
            return FilterStage::orientation;
    }
    const std::uint8_t tagBits = m_tagLists.empty() ? 0 : m_tagLists[m_library.tagListIndexes()[row]];
    if (m_exactActive && !(tagBits & passesExact))
        return FilterStage::exactColorTags;
    if (m_tagsActive && !(tagBits & passesTags))
        return FilterStage::tags;
    if (!m_search.empty() && !(tagBits & searchHit) && !m_searchRows[row]
        && !containsFoldedUtf8(m_library.nameUtf8(row), m_search))
        return FilterStage::searchText;
    return std::nullopt;
}

bool ItemPredicate::labelPasses(Row row) const
{
    const std::uint16_t labels = m_library.labelMasks()[row];
    return m_requiresAnyLabel ? (labels != 0 || (labels & m_labelMask)) : (!m_labelsActive || (labels & m_labelMask));
}

bool ItemPredicate::ratingPasses(Row row) const
{
    const int rating = m_library.ratings()[row];
    return m_requiresAnyRating ? (rating > 0 || m_ratings.contains(rating))
                               : (m_ratings.empty() || m_ratings.contains(rating));
}

bool ItemPredicate::folderPasses(Row row) const
{
    if (m_folders.empty())
        return true;
    m_view.moveTo(row);
    const std::int64_t root = m_view.rootID();
    const std::int64_t itemRoot = m_looseRootIDs.contains(root) ? Branwick::FolderTerm::looseGroupRootID : root;
    const QStringView path = m_view.relativePath();
    return std::any_of(m_folders.begin(), m_folders.end(),
        [&](const Branwick::FolderTerm& term) { return term.matches(itemRoot, path, m_foldersIncludeSubfolders); });
}

std::optional<FilterStage> ItemPredicate::failingStage(Row row) const
{
    if (const std::optional<FilterStage> stage = baseStage(row))
        return stage;
    if (!labelPasses(row))
        return FilterStage::label;
    if (!ratingPasses(row))
        return FilterStage::rating;
    if (!folderPasses(row))
        return FilterStage::folder;
    if (m_facets && m_facets->failingKinds(row) != 0)
        return FilterStage::facet;
    return std::nullopt;
}

FilterVerdict ItemPredicate::verdict(Row row) const
{
    FilterVerdict verdict;
    verdict.base = !baseStage(row);
    if (!verdict.base)
        return verdict;
    verdict.label = labelPasses(row);
    verdict.rating = ratingPasses(row);
    verdict.folder = folderPasses(row);
    verdict.failingFacets = m_facets ? m_facets->failingKinds(row) : 0;
    return verdict;
}

} // namespace Trovella
