#include "MetadataIndex.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"

#include "Branwick/AdvancedMetadata.h"
#include "Branwick/Facet.h"
#include "Branwick/FinderCollator.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

namespace Trovella {

Branwick::MetadataValues annotationMetadataEntries(
    const ItemAnnotations* annotations, const std::map<TermField, std::set<QString>>* terms)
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
    if (terms) {
        for (const auto& [field, values] : *terms) {
            if (values.empty())
                continue;
            QStringList list;
            for (const QString& value : values)
                list.append(value);
            entries.insert(prefix + title(field), Branwick::MetadataFieldValue { list });
        }
    }
    return entries;
}

Branwick::QueryContext buildQueryContext(const std::shared_ptr<const MetadataIndexMap>& index,
    const AnnotationsByID& annotations, const TermsByID& terms,
    const std::map<std::int64_t, ItemIDSet>& albumMembership)
{
    Branwick::QueryContext context;
    for (const auto& [albumID, members] : albumMembership) {
        QSet<std::int64_t>& set = context.albumMembership[albumID];
        set.reserve(qsizetype(members.size()));
        for (ItemID id : members)
            set.insert(id);
    }
    // Items with annotations or terms get their merged map once, here.
    auto merged = std::make_shared<std::unordered_map<ItemID, Branwick::MetadataValues>>();
    std::set<ItemID> annotated;
    for (const auto& entry : annotations)
        annotated.insert(entry.first);
    for (const auto& entry : terms)
        annotated.insert(entry.first);
    for (ItemID id : annotated) {
        const auto annotation = annotations.find(id);
        const auto termSets = terms.find(id);
        Branwick::MetadataValues entries
            = annotationMetadataEntries(annotation == annotations.end() ? nullptr : &annotation->second,
                termSets == terms.end() ? nullptr : &termSets->second);
        if (entries.isEmpty())
            continue;
        Branwick::MetadataValues values;
        if (index) {
            if (const auto indexed = index->find(id); indexed != index->end())
                values = indexed->second;
        }
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry)
            values.insert(entry.key(), entry.value());
        merged->emplace(id, std::move(values));
    }
    if (!index && merged->empty())
        return context;
    context.metadataValues = [index, merged](std::int64_t id) -> const Branwick::MetadataValues* {
        if (const auto found = merged->find(id); found != merged->end())
            return &found->second;
        if (index) {
            if (const auto found = index->find(id); found != index->end())
                return &found->second;
        }
        return nullptr;
    };
    return context;
}

MetadataIndex::MetadataIndex(CatalogueSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void MetadataIndex::ensure()
{
    if (m_index || m_loading || !m_session.store())
        return;
    m_loading = true;
    const std::uint64_t epoch = m_epoch;
    std::shared_ptr<CatalogueStore> store = m_session.store();
    std::shared_ptr<std::atomic<std::uint64_t>> current = m_currentEpoch;
    runDetached<Loaded>(
        this,
        [store = std::move(store), current, epoch] {
            // The texts come a range of ids at a time and are flattened as they come, so the whole
            // catalogue's metadata is never held as text, and the store's queue is held briefly.
            Branwick::AdvancedMetadata::Flattener flattener;
            try {
                const ItemID last = store->submit([](CatalogueStore& s) { return s.largestItemID(); }).get();
                for (ItemID after = 0; after < last && *current == epoch; after += metadataRange) {
                    const ItemID through = std::min(last, after + metadataRange);
                    flattener.add(
                        store->submit([after, through](CatalogueStore& s) { return s.allMetadataJSON(after, through); })
                            .get());
                }
            } catch (const std::exception&) {
                // A failed read leaves the metadata keys out (of the rest); annotations still answer.
            }
            Loaded loaded;
            auto index = std::make_shared<const MetadataIndexMap>(flattener.take());
            // The keys the rule editor offers and the organize panel's device names, found where
            // the index is made rather than in walks over every item's values on the main thread.
            auto devices = std::make_shared<DeviceNames>();
            for (const auto& [id, values] : *index) {
                for (auto value = values.constBegin(); value != values.constEnd(); ++value) {
                    bool& numeric = loaded.keys[value.key()];
                    numeric = numeric || std::holds_alternative<double>(value->value);
                }
                if (std::optional<QString> name = Branwick::facetDeviceName(values))
                    devices->emplace_hint(devices->end(), id, std::move(*name));
            }
            loaded.index = std::move(index);
            loaded.devices = std::move(devices);
            return loaded;
        },
        [this, epoch](std::future<Loaded> loaded) { apply(epoch, loaded.get()); });
}

void MetadataIndex::apply(std::uint64_t epoch, Loaded load)
{
    if (epoch != m_epoch)
        return;
    m_loading = false;
    m_index = std::move(load.index);
    m_indexKeys = std::move(load.keys);
    m_devices = std::move(load.devices);
    m_availableFields.reset();
    Q_EMIT loaded();
    m_session.rebuildDisplayItems();
}

void MetadataIndex::invalidate()
{
    ++m_epoch;
    *m_currentEpoch = m_epoch;
    m_index.reset();
    m_indexKeys.clear();
    m_devices.reset();
    m_availableFields.reset();
    m_loading = false;
}

const std::vector<MetadataField>& MetadataIndex::availableFields()
{
    if (m_availableFields)
        return *m_availableFields;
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
    std::stable_sort(fields.begin(), fields.end(),
        [&](const MetadataField& a, const MetadataField& b) { return collator.compare(a.key, b.key) < 0; });
    m_availableFields = std::move(fields);
    return *m_availableFields;
}

} // namespace Trovella
