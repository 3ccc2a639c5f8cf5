/*
 * Loads the catalogue's metadata into one lookup table in a detached task and combines it with
 * annotations and terms for queries. ensure starts a load, the task reads, flattens and derives
 * keys and device names, and apply takes the result in if its epoch is still the current one.
 * invalidate raises the epoch, which stops the task early and gets its result dropped, after which
 * ensure may start afresh. buildQueryContext works with whichever index it is handed, none
 * included, and availableFields caches its list until apply or invalidate clears it.
 */
#include "MetadataIndex.h"

#include "BackgroundTask.h"
#include "SessionState.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/AdvancedMetadata.h"
#include "Branwick/Facet.h"
#include "Branwick/FinderCollator.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

namespace Trovella {

// An entry is made as soon as a field holds a text, an empty one included; a field without one
// leaves no key. Terms always become a list, even when there is a single value. A null annotations
// is allowed and leaves just the terms.
Branwick::MetadataValues annotationMetadataEntries(const ItemAnnotations* annotations, const ItemTerms& terms)
{
    const QString prefix = QStringLiteral("Annotation.");
    Branwick::MetadataValues entries;
    if (annotations) {
        const std::array<std::pair<AnnotationField, const std::optional<QString>*>, 6> texts { {
            { AnnotationField::event, &annotations->event },
            { AnnotationField::creator, &annotations->creator },
            { AnnotationField::copyright, &annotations->copyright },
            { AnnotationField::location, &annotations->location },
            { AnnotationField::city, &annotations->city },
            { AnnotationField::country, &annotations->country },
        } };
        for (const auto& [field, text] : texts) {
            if (*text)
                entries.insert(prefix + title(field), Branwick::MetadataFieldValue { **text });
        }
    }
    for (const auto& [field, values] : terms) {
        QStringList list;
        for (const QString& value : values)
            list.append(value);
        entries.insert(prefix + title(field), Branwick::MetadataFieldValue { list });
    }
    return entries;
}

namespace {
// The index with the annotation entries of some items over it: an entry hides the index's value
// under its key, and an item with entries is known even when the index holds nothing for it.
class AnnotatedMetadata final : public Branwick::MetadataSource {
public:
    AnnotatedMetadata(std::shared_ptr<const Branwick::MetadataTable> index, Branwick::MetadataTable entries)
        : m_index(std::move(index))
        , m_entries(std::move(entries))
    {
    }

    Branwick::MetadataKeyRef keyRef(QStringView key) const override
    {
        const Branwick::MetadataKeyRef indexKey = m_index ? m_index->keyRef(key) : 0;
        // Packs two references into one: the entries' in the upper 32 bits, the index's in the
        // lower. References 3 and 5 give 3 * 2^32 + 5 = 12884901893, which find splits into 3 and
        // 5 again. This holds only while each table's reference fits in 32 bits. Without an index
        // the lower half is 0 and find does not use it.
        return (m_entries.keyRef(key) << 32) | (indexKey & 0xFFFFFFFF);
    }

    Branwick::MetadataLookup find(std::int64_t itemID, Branwick::MetadataKeyRef key) const override
    {
        const Branwick::MetadataLookup entry = m_entries.find(itemID, key >> 32);
        if (entry.value)
            return entry;
        // With no index the miss is the answer, and it still carries whether the entries know the
        // item.
        if (!m_index)
            return entry;
        Branwick::MetadataLookup indexed = m_index->find(itemID, key & 0xFFFFFFFF);
        indexed.known = indexed.known || entry.known;
        return indexed;
    }

private:
    std::shared_ptr<const Branwick::MetadataTable> m_index;
    Branwick::MetadataTable m_entries;
};
} // namespace

Branwick::QueryContext buildQueryContext(const std::shared_ptr<const Branwick::MetadataTable>& index,
    const AnnotationsByID& annotations, const TermsByID& terms, const MembersByAlbum& albumMembership)
{
    Branwick::QueryContext context;
    for (const auto& [albumID, members] : albumMembership)
        context.albumMembership.emplace(albumID, members.shared());
    // The union of both sources, so an item with annotations and terms is added to the builder
    // once, with all its entries together.
    std::set<ItemID> annotated;
    for (const auto& entry : annotations)
        annotated.insert(entry.first);
    for (const auto& entry : terms)
        annotated.insert(entry.first);
    Branwick::MetadataTable::Builder entries;
    bool anyEntries = false;
    for (ItemID id : annotated) {
        const auto annotation = annotations.find(id);
        const Branwick::MetadataValues values
            = annotationMetadataEntries(annotation == annotations.end() ? nullptr : &annotation->second, terms.of(id));
        // An item whose annotations hold no text and which has no terms is not added, so it does
        // not become known through an empty entry.
        if (values.isEmpty())
            continue;
        entries.addItem(id, values);
        anyEntries = true;
    }
    // With nothing to lay over it, the index is handed on directly and lookups skip the extra
    // layer. A null index then leaves the context without metadata.
    if (!anyEntries) {
        context.metadata = index;
        return context;
    }
    context.metadata = std::make_shared<AnnotatedMetadata>(index, entries.take());
    return context;
}

namespace {
// Fills two parallel lists: the item at ids[i] has the name at names[nameIndexes[i]]. Items follow
// the table's order, and one without a device name is absent. The result is never null, just empty
// when the table has neither key.
std::shared_ptr<const DeviceNames> findDeviceNames(const Branwick::MetadataTable& index)
{
    auto devices = std::make_shared<DeviceNames>();
    const std::optional<std::uint32_t> makeKey = index.keyIndex(u"TIFF.Make");
    const std::optional<std::uint32_t> modelKey = index.keyIndex(u"TIFF.Model");
    if (!makeKey && !modelKey)
        return devices;
    // The name follows from the two texts alone, and the table holds each text once: it is worked
    // out once per pair of texts rather than once per item.
    constexpr std::uint64_t noText = 0xFFFFFFFF;
    std::unordered_map<std::uint64_t, std::optional<std::uint32_t>> nameByTexts;
    QHash<QString, std::uint32_t> nameIndexes;
    const auto textOf = [&](std::size_t position, const std::optional<std::uint32_t>& key) {
        std::optional<Branwick::MetadataValueView> value;
        if (key)
            value = index.valueAt(position, *key);
        // A value of another kind, such as a number, counts as no text.
        return value && value->kind() == Branwick::MetadataValueView::Kind::text ? value : std::nullopt;
    };
    for (std::size_t position = 0; position < index.itemCount(); ++position) {
        const std::optional<Branwick::MetadataValueView> make = textOf(position, makeKey);
        const std::optional<Branwick::MetadataValueView> model = textOf(position, modelKey);
        if (!make && !model)
            continue;
        // Both text indexes in one number, make above model: 2 and 7 give 2 * 2^32 + 7 =
        // 8589934599. A missing text takes the all-ones value rather than 0, since 0 may be the
        // index of a real text.
        const std::uint64_t texts = ((make ? make->textIndex() : noText) << 32) | (model ? model->textIndex() : noText);
        auto found = nameByTexts.find(texts);
        if (found == nameByTexts.end()) {
            std::optional<std::uint32_t> nameIndex;
            if (const std::optional<QString> name = Branwick::facetDeviceName(
                    make ? make->text() : QStringView(), model ? model->text() : QStringView())) {
                // Different pairs of texts can lead to the same name; looking it up by name lets
                // them share one entry in names.
                const auto known = nameIndexes.constFind(*name);
                if (known != nameIndexes.constEnd()) {
                    nameIndex = *known;
                } else {
                    // The size before the push is the index the new name is about to get, so this
                    // has to come before push_back.
                    nameIndex = std::uint32_t(devices->names.size());
                    nameIndexes.insert(*name, *nameIndex);
                    devices->names.push_back(*name);
                }
            }
            // A pair that gives no name is remembered as well, so it is not worked out again for
            // the next item.
            found = nameByTexts.emplace(texts, nameIndex).first;
        }
        if (found->second) {
            devices->ids.push_back(index.itemID(position));
            devices->nameIndexes.push_back(*found->second);
        }
    }
    devices->ids.shrink_to_fit();
    devices->nameIndexes.shrink_to_fit();
    return devices;
}
} // namespace

MetadataIndex::MetadataIndex(SessionState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
}

void MetadataIndex::ensure()
{
    // Makes repeated calls cheap: one load at a time, none once the index is there, and none
    // without a store.
    if (m_index || m_loading || !m_state.store())
        return;
    m_loading = true;
    // The task gets the epoch by value and the shared atomic, so it can tell that it is outdated
    // without touching this object.
    const std::uint64_t epoch = m_epoch;
    std::shared_ptr<CatalogueStore> store = m_state.store();
    std::shared_ptr<std::atomic<std::uint64_t>> current = m_currentEpoch;
    runDetached<Loaded>(
        this,
        [store = std::move(store), current, epoch] {
            // The texts come a range of ids at a time and are flattened as they come, so the whole
            // catalogue's metadata is never held as text; the store reads the next range meanwhile.
            Branwick::AdvancedMetadata::Flattener flattener;
            try {
                const ItemID last = store->submit([](CatalogueStore& s) { return s.largestItemID(); }).get();
                const auto read = [&](ItemID after) {
                    // Each read starts where the one before ended, and the last is cut at the
                    // largest id. With a range of 1000 and a largest id of 2500, the calls are (0,
                    // 1000), (1000, 2000) and (2000, 2500).
                    const ItemID through = std::min(last, after + metadataRange);
                    return store->submit(
                        [after, through](CatalogueStore& s) { return s.allMetadataJSON(after, through); });
                };
                std::future<std::map<ItemID, QString>> next;
                if (last > 0)
                    next = read(0);
                // The epoch is checked once per range, so an outdated load stops before the next
                // range is flattened. What it has gathered is still finished below and then
                // dropped by apply.
                for (ItemID after = 0; after < last && *current == epoch; after += metadataRange) {
                    const std::map<ItemID, QString> texts = next.get();
                    // The same condition that lets the loop go round again, so each get has one
                    // read requested for it and none is requested past the end.
                    if (after + metadataRange < last)
                        next = read(after + metadataRange);
                    flattener.add(texts);
                }
            } catch (const std::exception&) {
                // A failed read leaves the metadata keys out (of the rest); annotations still answer.
            }
            Loaded loaded;
            auto index = std::make_shared<const Branwick::MetadataTable>(flattener.take());
            // The keys the rule editor offers and the organize panel's device names, found where
            // the index is made rather than in walks over every item's values on the main thread.
            for (std::uint32_t key = 0; key < index->keyCount(); ++key)
                loaded.keys.emplace(index->key(key).toString(), index->holdsNumber(key));
            loaded.devices = findDeviceNames(*index);
            // Moved last, because the keys and the device names are read through index.
            loaded.index = std::move(index);
            return loaded;
        },
        [this, epoch](std::future<Loaded> loaded) { apply(epoch, loaded.get()); });
}

void MetadataIndex::apply(std::uint64_t epoch, Loaded load)
{
    // An outdated result leaves m_loading alone too: by now it may belong to a newer load, and
    // clearing it would let ensure start a second one beside that.
    if (epoch != m_epoch)
        return;
    m_loading = false;
    m_index = std::move(load.index);
    m_indexKeys = std::move(load.keys);
    m_devices = std::move(load.devices);
    // The cached list was built from the old keys. It is cleared before the signal, so a slot that
    // asks for the fields gets the new ones.
    m_availableFields.reset();
    Q_EMIT loaded();
}

void MetadataIndex::invalidate()
{
    // m_epoch is what apply compares on this object's side, the atomic is the copy the running
    // task reads; both have to move together.
    ++m_epoch;
    *m_currentEpoch = m_epoch;
    // A whole catalogue's: let go of on the thread pool.
    releaseInBackground(std::move(m_index));
    m_indexKeys.clear();
    releaseInBackground(std::move(m_devices));
    m_availableFields.reset();
    // Lets ensure start a new load at once, even while the old task is still winding down. Nothing
    // is reloaded from here.
    m_loading = false;
}

// The returned reference holds until the next apply or invalidate, which reset the cache behind
// it.
const std::vector<MetadataField>& MetadataIndex::availableFields()
{
    if (m_availableFields)
        return *m_availableFields;
    // Before a load has finished this is empty, and the list has just the annotation and term
    // fields. emplace keeps an index key of the same name together with its numeric mark.
    std::map<QString, bool> keys = m_indexKeys;
    for (const AnnotationField field : allAnnotationFields)
        keys.emplace(QStringLiteral("Annotation.") + title(field), false);
    for (const TermField field : allTermFields)
        keys.emplace(QStringLiteral("Annotation.") + title(field), false);
    std::vector<MetadataField> fields;
    fields.reserve(keys.size());
    for (const auto& [key, numeric] : keys)
        fields.push_back(MetadataField { key, numeric });
    const Branwick::FinderCollator& collator = Branwick::FinderCollator::forThisThread();
    // The map hands the keys over in string order, and the stable sort keeps that order for keys
    // the collator treats as equal.
    std::stable_sort(fields.begin(), fields.end(),
        [&](const MetadataField& a, const MetadataField& b) { return collator.compare(a.key, b.key) < 0; });
    m_availableFields = std::move(fields);
    return *m_availableFields;
}

} // namespace Trovella
