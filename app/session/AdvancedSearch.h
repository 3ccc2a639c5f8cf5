#pragma once

// The advanced search of a window: whether its rule editor (the advanced search bar) is shown,
// the smart album whose rules it edits, the edits the bar makes to the rule query, what its rule
// rows offer (value kinds, default values, completions, albums, labels), and saving a search as a
// smart album or the edited rules back into one.
//
// The query itself is the display list's advancedQuery filter. Every edit takes a working copy of
// it (the default query while there is none), changes the copy and assigns the whole copy back,
// so the display list follows each change; an edit whose target is gone assigns nothing.
//
// Thread affinity: GUI thread only. Store writes run on the store's executor and report back
// here. Owner: the catalogue session, which gives it the parts it reads and changes.

#include "ItemRow.h"

#include "app/model/Album.h"

#include "Branwick/MediaQuery.h"
#include "Branwick/RuleFields.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class AlbumNavigation;
class AlbumTree;
class CatalogueCounts;
class CatalogueStore;
class DisplayList;
class MetadataIndex;
class SessionState;
class SlideshowLaunch;
class SmartAlbums;
class StoreWrites;
class Vocabularies;

class AdvancedSearch : public QObject {
    Q_OBJECT

public:
    struct Parts {
        SessionState& state;
        DisplayList& display;
        AlbumTree& albums;
        AlbumNavigation& navigation;
        SmartAlbums& smartAlbums;
        MetadataIndex& metadata;
        CatalogueCounts& counts;
        Vocabularies& vocabularies;
        SlideshowLaunch& slideshow;
        StoreWrites& writes;
    };
    // The session's store, made first when there is none (the scratch catalogue). Throws.
    using EnsureStore = std::function<std::shared_ptr<CatalogueStore>()>;

    AdvancedSearch(Parts parts, EnsureStore ensureStore, QObject* parent = nullptr);

    // --- The bar and the edited album ---
    bool isAdvancedSearchVisible() const { return m_visible; }
    // Every assignment, also of the current value, runs its hook: shown → the metadata index is
    // made sure of; hidden → the edited album is forgotten and the query cleared.
    void setAdvancedSearchVisible(bool visible);
    const std::optional<std::int64_t>& editingSmartAlbumID() const { return m_editingSmartAlbumID; }
    void setEditingSmartAlbumID(std::optional<std::int64_t> id);
    // The smart album being edited; none when none is, or it is gone.
    std::optional<Album> editingSmartAlbum() const;
    // Not locked, a query that constrains something, and the edited album (if any) still there.
    bool canSaveSmartAlbumQuery() const;

    // --- Smart albums ---
    // Shows the library and the bar, editing no album; the query stays. Nothing while locked.
    void newSmartAlbum();
    // Shows the library and the bar with a copy of the smart album's rules. Nothing while locked or
    // for an album that is not smart or whose rules do not read.
    void editSmartAlbumQuery(std::int64_t albumID);
    // Creates a smart album of the query under the trimmed name, then hides the bar and shows the
    // album. Nothing for an empty name, while locked, or without a query that constrains. A store
    // failure leaves everything as it was and reaches lastErrorMessage.
    void saveSearchAsSmartAlbum(const QString& name);
    // Writes the query into the edited smart album, hides the bar and shows the album. The write
    // runs in the background; its failure reaches lastErrorMessage.
    void saveSmartAlbumQuery();
    // Hides the bar without saving and shows the edited album again if it still exists.
    void endSmartAlbumEditing();
    // The rescan summary's follow-up: ends an in-window slideshow, shows the library and the bar
    // with one rule that selects the items flagged missing, editing no album.
    void showMissingFiles();
    // The stored text of a query; none when it cannot be written (a number that is not finite).
    static std::optional<QString> queryJSONText(const Branwick::MediaQuery& query);

    // --- The working query and the bar's edits ---
    const std::optional<Branwick::MediaQuery>& advancedQuery() const;
    // The query, or a default query (with fresh identifiers) while there is none.
    Branwick::MediaQuery workingQuery() const;
    // Assigns a default query while there is none; a present query stays.
    void seedIfAbsent();
    void setRootMatchAll(bool matchAll);
    void setGroupMatchAll(const QUuid& groupID, bool matchAll);
    void addAtTop(bool option);
    void addInGroup(const QUuid& groupID, bool option);
    void addAfterRule(const QUuid& ruleID, bool option);
    void removeNode(const QUuid& nodeID);
    // Replaces the rule with the same identifier; nothing when it is gone.
    void updateRule(const Branwick::QueryRule& rule);
    // The rule, or a new rule when it is gone.
    Branwick::QueryRule rule(const QUuid& ruleID) const;

    // --- Rule rows ---
    // The field's value kind; a metadata key is numeric when the catalogue's metadata says so.
    Branwick::RuleValueKind valueKind(const Branwick::QueryField& field) const;
    Branwick::QueryValue defaultValue(Branwick::RuleValueKind kind) const;
    void setRuleField(const QUuid& ruleID, const Branwick::QueryField& field);
    void setRuleOperator(const QUuid& ruleID, Branwick::QueryOperator op);
    // The albums without rules, in the session's order.
    std::vector<Album> manualAlbums() const;
    // Completions for a text rule: the Finder tag names for tag rules, the vocabulary of a metadata
    // key, else none.
    QStringList valueSuggestions(const Branwick::QueryField& field) const;
    // The catalogue's values of an annotation or term key ("Annotation.Keywords",
    // "Annotation.Event" …), in the vocabulary order; empty for other keys.
    QStringList vocabularySuggestions(const QString& key) const;

Q_SIGNALS:
    void visibilityChanged();
    void editingSmartAlbumIDChanged();

private:
    // Applies edit to the working query and assigns it when edit says so.
    template <class Edit> void edit(Edit&& edit);
    void assignQuery(std::optional<Branwick::MediaQuery> query);
    // The library (none) or an album, as the sidebar shows it.
    void showAlbum(std::optional<std::int64_t> albumID);
    void finishCreation(Album album, const Branwick::MediaQuery& query);

    const Parts m_parts;
    const EnsureStore m_ensureStore;
    bool m_visible = false;
    std::optional<std::int64_t> m_editingSmartAlbumID;
};

} // namespace Trovella
