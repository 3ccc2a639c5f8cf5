#include "ItemInfoLoading.h"

#include "BackgroundTask.h"

#include "app/model/CatalogueStore.h"

namespace Trovella::ItemInfoLoading {

namespace {
void readMetadataText(const std::shared_ptr<CatalogueStore>& store, ItemID id, QObject* context,
    std::function<void(std::optional<QString>)> done)
{
    store->post(
        [id](CatalogueStore& catalogue) -> std::optional<QString> {
            try {
                return catalogue.metadataJSON(id);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        context,
        [done = std::move(done)](std::future<std::optional<QString>> text) {
            std::optional<QString> read;
            try {
                read = text.get();
            } catch (const std::exception&) {
            }
            done(std::move(read));
        });
}
} // namespace

void metadataDetails(const std::shared_ptr<CatalogueStore>& store, ItemID id, QObject* context,
    std::function<void(std::optional<Branwick::MetadataDetails>)> done)
{
    if (!store) {
        done(std::nullopt);
        return;
    }
    readMetadataText(store, id, context, [done = std::move(done)](std::optional<QString> text) {
        done(text ? Branwick::MetadataDetails::parse(*text) : std::nullopt);
    });
}

void advancedMetadata(const std::shared_ptr<CatalogueStore>& store, ItemID id, const std::optional<QString>& filePath,
    QObject* context, std::function<void(std::vector<Branwick::AdvancedMetadataGroup>)> done)
{
    if (!store) {
        done({});
        return;
    }
    auto withText = [store, id, context, done = std::move(done)](
                        std::optional<Branwick::AdvancedMetadataGroup> fileSystem) mutable {
        readMetadataText(store, id, context,
            [fileSystem = std::move(fileSystem), done = std::move(done)](std::optional<QString> text) mutable {
                std::vector<Branwick::AdvancedMetadataGroup> groups;
                if (fileSystem)
                    groups.push_back(std::move(*fileSystem));
                if (text) {
                    for (Branwick::AdvancedMetadataGroup& group : Branwick::AdvancedMetadata::groups(*text))
                        groups.push_back(std::move(group));
                }
                done(std::move(groups));
            });
    };
    if (!filePath) {
        withText(std::nullopt);
        return;
    }
    runDetached<std::optional<Branwick::AdvancedMetadataGroup>>(
        context, [path = *filePath] { return Branwick::AdvancedMetadata::fileSystemGroup(path); },
        [withText = std::move(withText)](
            std::future<std::optional<Branwick::AdvancedMetadataGroup>> group) mutable { withText(group.get()); });
}

void avDetails(const QString& filePath, QObject* context, std::function<void(Branwick::AVDetails)> done)
{
    runDetached<Branwick::AVDetails>(
        context, [filePath] { return Branwick::AVDetailsLoader::load(filePath); },
        [done = std::move(done)](std::future<Branwick::AVDetails> details) { done(details.get()); });
}

} // namespace Trovella::ItemInfoLoading
