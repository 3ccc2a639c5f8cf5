/*
 * Drives the advanced search bar and the making, editing and saving of smart albums from it. The
 * query itself lives in the display list's filters; this object keeps just the bar's visibility
 * and the id of the album being edited. An edit from the bar copies the query, changes the copy
 * and assigns it back. Commands that change album, query and bar together do so with the display's
 * rebuilds suspended, so that no list is built for a half-changed state. Saving a new album waits
 * for the store to create it, while saving an edited one changes the album in memory first and
 * writes afterwards.
 */
#include "AdvancedSearch.h"

#include "SlideshowLaunch.h"

#include "AlbumNavigation.h"
#include "AlbumTree.h"
#include "CatalogueCounts.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "MetadataIndex.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SmartAlbums.h"
#include "Sorting.h"
#include "StoreWrites.h"
#include "Vocabularies.h"

#include "app/model/AnnotationField.h"

#include "Branwick/QueryEditing.h"
#include "Branwick/QueryJSON.h"

#include <QCollator>

#include <algorithm>
#include <set>

namespace Trovella {

using Branwick::MediaQuery;
using Branwick::QueryField;
using Branwick::QueryRule;
namespace QueryEditing = Branwick::QueryEditing;

// The parts are QObjects and others owned elsewhere and used by reference, so they must outlive
// this object.
AdvancedSearch::AdvancedSearch(Parts parts, EnsureStore ensureStore, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_ensureStore(std::move(ensureStore))
{
    // A deleted album can no longer be edited; its rules stay in the bar as a new search.
    connect(&m_parts.albums, &AlbumTree::albumsChanged, this, [this] {
        // editingSmartAlbum() looks the id up afresh and finds nothing once the album is gone or
        // no longer smart.
        if (m_editingSmartAlbumID && !editingSmartAlbum())
            setEditingSmartAlbumID(std::nullopt);
    });
    // Hiding the bar also clears the advanced query and the smart album being edited.
    connect(&m_parts.state, &SessionState::catalogueResetting, this, [this] { setAdvancedSearchVisible(false); });
}

// --- The bar and the edited album ---

void AdvancedSearch::setAdvancedSearchVisible(bool visible)
{
    // Only the signal depends on a change; the rest runs on each call. Hiding a bar that is
    // already hidden therefore still clears the query and the edited album, which the catalogue
    // reset relies on. The signal goes out before they are cleared.
    if (m_visible != visible) {
        m_visible = visible;
        Q_EMIT visibilityChanged();
    }
    if (visible) {
        m_parts.metadata.ensure();
    } else {
        setEditingSmartAlbumID(std::nullopt);
        assignQuery(std::nullopt);
    }
}

void AdvancedSearch::setEditingSmartAlbumID(std::optional<std::int64_t> id)
{
    if (m_editingSmartAlbumID == id)
        return;
    m_editingSmartAlbumID = id;
    Q_EMIT editingSmartAlbumIDChanged();
}

std::optional<Album> AdvancedSearch::editingSmartAlbum() const
{
    if (!m_editingSmartAlbumID)
        return std::nullopt;
    // The album is searched for on each call and returned as a copy, so the result does not follow
    // later changes to the tree.
    for (const Album& album : m_parts.albums.albums()) {
        if (album.id == *m_editingSmartAlbumID && album.isSmart())
            return album;
    }
    return std::nullopt;
}

bool AdvancedSearch::canSaveSmartAlbumQuery() const
{
    const std::optional<MediaQuery>& query = advancedQuery();
    if (m_parts.state.isLocked() || !query || query->isBlank())
        return false;
    // Having no edited album is fine here, as the query can then be saved as a new one. An id
    // whose album has vanished is not.
    return !m_editingSmartAlbumID || editingSmartAlbum().has_value();
}

// --- Smart albums ---

void AdvancedSearch::newSmartAlbum()
{
    if (m_parts.state.isLocked())
        return;
    // With the edited id cleared, saveSmartAlbumQuery does nothing, so the rules in the bar can be
    // saved only as a new album.
    showAlbum(std::nullopt);
    setEditingSmartAlbumID(std::nullopt);
    setAdvancedSearchVisible(true);
}

void AdvancedSearch::editSmartAlbumQuery(std::int64_t albumID)
{
    if (m_parts.state.isLocked())
        return;
    const auto& albums = m_parts.albums.albums();
    const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == albumID; });
    // A smart album without a query has no rules to put in the bar, so it cannot be edited.
    if (album == albums.end() || !album->isSmart() || !album->query)
        return;
    // The query is copied so that the calls below do not depend on the iterator staying valid.
    const MediaQuery query = *album->query;
    m_parts.display.withRebuildsSuspended([&] {
        showAlbum(std::nullopt);
        assignQuery(query);
        setEditingSmartAlbumID(albumID);
        setAdvancedSearchVisible(true);
    });
}

std::optional<QString> AdvancedSearch::queryJSONText(const MediaQuery& query)
{
    // None means the query could not be written. Both callers then give up before they change an
    // album or reach for the store.
    const std::optional<QByteArray> text = Branwick::QueryJSON::write(query);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(*text);
}

void AdvancedSearch::saveSearchAsSmartAlbum(const QString& name)
{
    const QString trimmed = trimmedSearchText(name);
    if (trimmed.isEmpty() || m_parts.state.isLocked())
        return;
    // A copy, because the completion runs later, when the bar may hold other rules. The new album
    // must get the same rules as the text written to the store.
    const std::optional<MediaQuery> query = advancedQuery();
    if (!query || query->isBlank())
        return;
    const std::optional<QString> text = queryJSONText(*query);
    if (!text)
        return;
    std::shared_ptr<CatalogueStore> store;
    try {
        // Getting the store can itself fail, and that is reported at once, as no completion will
        // run.
        store = m_ensureStore();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCWarning(sessionLog).noquote() << "[session] Couldn't save the Smart Album:" << describeError(error);
        m_parts.state.reportError(
            QStringLiteral("Couldn't save the Smart Album: %1").arg(plainErrorDescription(error)));
        return;
    }
    // The completion holds the store pointer to keep the store alive and to tell whether the
    // session still shows the same catalogue when the result arrives.
    store->post([trimmed, text = *text](CatalogueStore& s) { return s.createSmartAlbum(trimmed, text); }, this,
        [this, store, query = *query](std::future<Album> result) {
            try {
                // get() rethrows an error from the store, which the handler below then logs and
                // reports.
                Album album = result.get();
                // The window turned to another catalogue meanwhile: the album is not this one's.
                if (m_parts.state.store() != store)
                    return;
                finishCreation(std::move(album), query);
            } catch (...) {
                // The bar still shows the search; saying why keeps the user from waiting for an album.
                const std::exception_ptr error = std::current_exception();
                qCWarning(sessionLog).noquote() << "[session] Couldn't save the Smart Album:" << describeError(error);
                // The log gets the failure in any case, but the user sees it only while the
                // catalogue concerned is still open.
                if (m_parts.state.store() == store)
                    m_parts.state.reportError(
                        QStringLiteral("Couldn't save the Smart Album: %1").arg(plainErrorDescription(error)));
            }
        });
}

void AdvancedSearch::finishCreation(Album album, const MediaQuery& query)
{
    album.query = query;
    // The id is read before the move, since the album must not be used after it. The album joins
    // the tree before the membership update and the selection, which are given nothing but its id.
    const std::int64_t id = album.id;
    m_parts.albums.appendAlbum(std::move(album));
    m_parts.smartAlbums.updateSmartMembership({}, std::set<std::int64_t> { id });
    m_parts.display.withRebuildsSuspended([&] {
        // The query is cleared and the bar hidden before the album is selected, so the album is
        // not shown with the search still narrowing it. Hiding the bar also clears the edited id.
        assignQuery(std::nullopt);
        setAdvancedSearchVisible(false);
        showAlbum(id);
    });
}

void AdvancedSearch::saveSmartAlbumQuery()
{
    // The id is tested separately because canSaveSmartAlbumQuery is also true when no album is
    // being edited. That call also ensures there is a query to dereference below.
    if (!m_editingSmartAlbumID || !canSaveSmartAlbumQuery())
        return;
    const MediaQuery query = *advancedQuery();
    const std::optional<QString> text = queryJSONText(query);
    if (!text)
        return;
    // The id is copied because the member is cleared further down, before the album is selected by
    // it.
    const std::int64_t id = *m_editingSmartAlbumID;
    const Album* album = m_parts.albums.album(id);
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    // All the checks come before the first change, so a refused save leaves the album, the query
    // and the bar as they were.
    if (!album || !album->isSmart() || !store)
        return;
    // The text and the parsed query are replaced together so that they keep describing the same
    // rules. This comes before the membership update, which has to work from the new rules.
    m_parts.albums.updateAlbum(id, [&](Album& a) {
        a.queryJSON = *text;
        a.query = query;
    });
    m_parts.display.withRebuildsSuspended([&] {
        m_parts.smartAlbums.updateSmartMembership({}, std::set<std::int64_t> { id });
        setEditingSmartAlbumID(std::nullopt);
        assignQuery(std::nullopt);
        setAdvancedSearchVisible(false);
        showAlbum(id);
    });
    // The album shows the new rules at once; a failed write is reported, since they would be gone at
    // the next opening.
    m_parts.writes.write(store, QStringLiteral("albumQuery:%1").arg(id), QStringLiteral("the Smart Album"),
        [id, text = *text](CatalogueStore& s) { s.setAlbumQuery(id, text); });
}

void AdvancedSearch::endSmartAlbumEditing()
{
    if (!m_editingSmartAlbumID)
        return;
    // Edits in the bar are dropped without being saved. The id is copied first, as clearing the
    // member would lose the album to return to.
    const std::int64_t id = *m_editingSmartAlbumID;
    m_parts.display.withRebuildsSuspended([&] {
        setEditingSmartAlbumID(std::nullopt);
        assignQuery(std::nullopt);
        setAdvancedSearchVisible(false);
        const auto& albums = m_parts.albums.albums();
        // The album may have been deleted during the edit, in which case nothing is selected.
        if (std::any_of(albums.begin(), albums.end(), [&](const Album& a) { return a.id == id; }))
            showAlbum(id);
    });
}

void AdvancedSearch::showMissingFiles()
{
    m_parts.slideshow.endInWindowSlideshow();
    using namespace Branwick;
    // A query of one rule, with fresh ids for the group and the rule so that the bar can edit them
    // like any others. The rule takes no value.
    const MediaQuery missing(1,
        QueryGroup(QUuid::createUuid(), true,
            { QueryRule(QUuid::createUuid(), QueryField::Case::isMissing, QueryOperator::is, QueryValue::none()) }));
    m_parts.display.withRebuildsSuspended([&] {
        showAlbum(std::nullopt);
        // Without this, saving would overwrite the rules of the album edited before with this
        // search.
        setEditingSmartAlbumID(std::nullopt);
        assignQuery(missing);
        setAdvancedSearchVisible(true);
    });
}

void AdvancedSearch::showAlbum(std::optional<std::int64_t> albumID)
{
    m_parts.navigation.selectAlbum(albumID);
}

// --- The working query and the bar's edits ---

const std::optional<MediaQuery>& AdvancedSearch::advancedQuery() const
{
    // The reference points into the display's filters and shows whatever was assigned last. Code
    // that needs the query beyond an assignment takes a copy, as the save methods do.
    return m_parts.display.filters().advancedQuery;
}

MediaQuery AdvancedSearch::workingQuery() const
{
    const std::optional<MediaQuery>& query = advancedQuery();
    // An absent query counts as a blank one, so the first edit in an empty bar has something to
    // work on.
    return query ? *query : MediaQuery();
}

void AdvancedSearch::seedIfAbsent()
{
    if (!advancedQuery())
        assignQuery(MediaQuery());
}

void AdvancedSearch::assignQuery(std::optional<MediaQuery> query)
{
    m_parts.display.setAdvancedQuery(std::move(query));
}

template <class Edit> void AdvancedSearch::edit(Edit&& edit)
{
    // The change is made on a copy and assigned only if the edit returns true. An edit that
    // returns false leaves the display untouched and does not turn an absent query into a blank
    // one.
    MediaQuery query = workingQuery();
    if (edit(query))
        assignQuery(std::move(query));
}

void AdvancedSearch::setRootMatchAll(bool matchAll)
{
    edit([&](MediaQuery& q) { return QueryEditing::setRootMatchAll(q, matchAll); });
}

void AdvancedSearch::setGroupMatchAll(const QUuid& groupID, bool matchAll)
{
    edit([&](MediaQuery& q) { return QueryEditing::setGroupMatchAll(q, groupID, matchAll); });
}

void AdvancedSearch::addAtTop(bool option)
{
    edit([&](MediaQuery& q) { return QueryEditing::addAtTop(q, option); });
}

void AdvancedSearch::addInGroup(const QUuid& groupID, bool option)
{
    edit([&](MediaQuery& q) { return QueryEditing::addInGroup(q, groupID, option); });
}

void AdvancedSearch::addAfterRule(const QUuid& ruleID, bool option)
{
    edit([&](MediaQuery& q) { return QueryEditing::addAfterRule(q, ruleID, option); });
}

void AdvancedSearch::removeNode(const QUuid& nodeID)
{
    edit([&](MediaQuery& q) { return QueryEditing::removeNode(q, nodeID); });
}

void AdvancedSearch::updateRule(const QueryRule& rule)
{
    edit([&](MediaQuery& q) { return QueryEditing::updateRule(q, rule); });
}

QueryRule AdvancedSearch::rule(const QUuid& ruleID) const
{
    // The result is a copy, so changing it has no effect until it goes back through updateRule.
    return QueryEditing::ruleOrNew(workingQuery(), ruleID);
}

// --- Rule rows ---

Branwick::RuleValueKind AdvancedSearch::valueKind(const QueryField& field) const
{
    bool listedAsNumeric = false;
    // Keys in the fixed numeric set need no lookup. For another key the available fields decide,
    // and one not listed there counts as not numeric.
    if (field.fieldCase == QueryField::Case::metadata && !Branwick::numericMetadataKeys().count(field.metadataKey)) {
        for (const MetadataField& available : m_parts.metadata.availableFields()) {
            if (available.key == field.metadataKey) {
                listedAsNumeric = available.isNumeric;
                break;
            }
        }
    }
    return Branwick::valueKind(field, listedAsNumeric);
}

Branwick::QueryValue AdvancedSearch::defaultValue(Branwick::RuleValueKind kind) const
{
    // This picks the first album that manualAlbums would list. It stays empty if there is no
    // manual album or the kind is not album.
    std::optional<std::int64_t> firstManual;
    if (kind == Branwick::RuleValueKind::album) {
        for (const Album& album : m_parts.albums.albums()) {
            if (!album.isSmart()) {
                firstManual = album.id;
                break;
            }
        }
    }
    return Branwick::defaultValue(kind, firstManual);
}

void AdvancedSearch::setRuleField(const QUuid& ruleID, const QueryField& field)
{
    // The kind comes from the new field, not from the rule's present one, so the default value
    // handed over fits what the rule is about to become.
    const Branwick::RuleValueKind kind = valueKind(field);
    updateRule(Branwick::withField(rule(ruleID), field, kind, defaultValue(kind)));
}

void AdvancedSearch::setRuleOperator(const QUuid& ruleID, Branwick::QueryOperator op)
{
    // The field stays the same, so the default value is chosen from the rule's current field.
    const QueryRule current = rule(ruleID);
    updateRule(Branwick::withOperator(current, op, defaultValue(valueKind(current.field))));
}

std::vector<Album> AdvancedSearch::manualAlbums() const
{
    std::vector<Album> manual;
    for (const Album& album : m_parts.albums.albums()) {
        if (!album.isSmart())
            manual.push_back(album);
    }
    return manual;
}

QStringList AdvancedSearch::valueSuggestions(const QueryField& field) const
{
    // Tag names keep the order of the tag counts, metadata fields take their key's vocabulary, and
    // other fields get an empty list.
    if (field.fieldCase == QueryField::Case::tagName) {
        QStringList names;
        for (const TagCount& count : m_parts.counts.tagCounts())
            names.append(count.tag.name);
        return names;
    }
    if (field.fieldCase == QueryField::Case::metadata)
        return vocabularySuggestions(field.metadataKey);
    return {};
}

QStringList AdvancedSearch::vocabularySuggestions(const QString& key) const
{
    return m_parts.vocabularies.vocabularySuggestions(key);
}

} // namespace Trovella
