#pragma once

// Every item's stored metadata as keyed values, for the rule queries on metadata keys, the
// metadata keys the rule editor offers and the device names of the organize panel. Loaded lazily,
// at most once per catalogue: the texts are read on the store's queue a range of ids at a time and
// flattened on the thread pool as they come into one compact table (memory: the table and two
// ranges of texts); a load whose catalogue was replaced meanwhile (the epoch moved) stops and is
// dropped.
//
// Thread affinity: GUI thread only. The loaded index is immutable and shared, so passes on other
// threads may read it. Owner: the catalogue session.

#include "AlbumMembers.h"
#include "DeviceNames.h"
#include "ItemFilters.h"
#include "ItemRow.h"

#include "Branwick/CompiledQuery.h"
#include "Branwick/MetadataFieldValue.h"
#include "Branwick/MetadataTable.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class SessionState;

struct MetadataField {
    QString key;
    bool isNumeric = false;
    bool operator==(const MetadataField&) const = default;
};

// One item's annotation texts and terms under their "Annotation." keys; empty when it has none.
Branwick::MetadataValues annotationMetadataEntries(const ItemAnnotations* annotations, const ItemTerms& terms);

// What rule queries are evaluated with: now, the user's calendar, the album membership, and the
// metadata of each item (its indexed metadata with its annotation entries over it). Copies what
// it reads, but for the index and the albums' member arrays, which it shares; the result may be
// used on any thread.
Branwick::QueryContext buildQueryContext(const std::shared_ptr<const Branwick::MetadataTable>& index,
    const AnnotationsByID& annotations, const TermsByID& terms, const MembersByAlbum& albumMembership);

class MetadataIndex : public QObject {
    Q_OBJECT

public:
    // Ids per range read while loading.
    static constexpr ItemID metadataRange = 20000;

    explicit MetadataIndex(SessionState& state, QObject* parent = nullptr);

    // Null until loaded.
    const std::shared_ptr<const Branwick::MetadataTable>& index() const { return m_index; }
    bool isLoaded() const { return m_index != nullptr; }
    bool isLoading() const { return m_loading; }
    // Moves with every invalidation; a load started under another epoch is dropped.
    std::uint64_t epoch() const { return m_epoch; }

    // Starts loading unless the index is loaded or loading, or the session has no store. A failed
    // read gives an index without metadata keys.
    void ensure();
    // Forgets the index and drops a load under way (the catalogue was reloaded or replaced).
    void invalidate();

    // The keys the rule editor offers: the annotation and term keys, and every key of the index,
    // numeric when some item holds a number under it; in the localized standard order. The index's
    // keys are gathered with it, off the main thread; the list is cached until the index changes.
    const std::vector<MetadataField>& availableFields();
    // The device name of every item whose metadata names one, found with the index; null until it
    // is loaded.
    const std::shared_ptr<const DeviceNames>& deviceNames() const { return m_devices; }

Q_SIGNALS:
    // The index arrived.
    void loaded();

private:
    struct Loaded {
        std::shared_ptr<const Branwick::MetadataTable> index;
        std::map<QString, bool> keys; // every key of the index; true: some item holds a number under it
        std::shared_ptr<const DeviceNames> devices;
    };
    void apply(std::uint64_t epoch, Loaded load);

    SessionState& m_state;
    std::shared_ptr<const Branwick::MetadataTable> m_index;
    std::map<QString, bool> m_indexKeys;
    std::shared_ptr<const DeviceNames> m_devices;
    bool m_loading = false;
    std::uint64_t m_epoch = 0;
    // The epoch as the load on the thread pool sees it, so a load for a replaced catalogue stops.
    std::shared_ptr<std::atomic<std::uint64_t>> m_currentEpoch = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<std::vector<MetadataField>> m_availableFields;
};

} // namespace Trovella
