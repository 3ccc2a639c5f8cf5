/*
 * Each read runs away from the caller and hands its result to a callback bound to context. Stored
 * metadata goes through the store's post, where readMetadata turns a failed read into a missing
 * text that the parser still sees; file reads go through runDetached. The advanced listing chains
 * both, the file's own group first and the stored text after it, so its callback runs once with
 * the joined list.
 */
#include "ItemInfoLoading.h"

#include "BackgroundTask.h"

#include "app/model/CatalogueStore.h"

namespace Trovella::ItemInfoLoading {

namespace {
// The text is read and parsed on the store's thread: a large listing parsed on the main thread
// would hold the window between two focus steps. parse gets no text for a failed read.
template <class Result>
void readMetadata(const std::shared_ptr<CatalogueStore>& store, ItemID id, QObject* context,
    std::function<Result(const std::optional<QString>&)> parse, std::function<void(Result)> done)
{
    store->post(
        [id, parse = std::move(parse)](CatalogueStore& catalogue) -> Result {
            // Stays empty when the read throws, so parse treats a failure like an item without
            // metadata.
            std::optional<QString> text;
            try {
                text = catalogue.metadataJSON(id);
            } catch (const std::exception&) {
            }
            // Outside the try block: an exception from parse is not taken for a failed read but is
            // left to the handler around get().
            return parse(text);
        },
        context,
        [done = std::move(done)](std::future<Result> parsed) {
            // Value-initialised, so when get() throws, done still runs and receives an empty
            // optional or an empty list.
            Result result {};
            try {
                result = parsed.get();
            } catch (const std::exception&) {
            }
            done(std::move(result));
        });
}
} // namespace

void metadataDetails(const std::shared_ptr<CatalogueStore>& store, ItemID id, QObject* context,
    std::function<void(std::optional<Branwick::MetadataDetails>)> done)
{
    if (!store) {
        // Here done runs before this function returns, unlike the posted path, so callers must be
        // ready for it at the time of the call.
        done(std::nullopt);
        return;
    }
    readMetadata<std::optional<Branwick::MetadataDetails>>(
        store, id, context,
        [](const std::optional<QString>& text) {
            return text ? Branwick::MetadataDetails::parse(*text) : std::nullopt;
        },
        std::move(done));
}

void advancedMetadata(const std::shared_ptr<CatalogueStore>& store, ItemID id, const std::optional<QString>& filePath,
    QObject* context, std::function<void(std::vector<Branwick::AdvancedMetadataGroup>)> done)
{
    if (!store) {
        done({});
        return;
    }
    // Holding the shared store keeps it alive while the file is read. The lambda gives done away
    // when it runs, so it can be called only once.
    auto withText = [store, id, context, done = std::move(done)](
                        std::optional<Branwick::AdvancedMetadataGroup> fileSystem) mutable {
        readMetadata<std::vector<Branwick::AdvancedMetadataGroup>>(
            store, id, context,
            [fileSystem = std::move(fileSystem)](const std::optional<QString>& text) {
                std::vector<Branwick::AdvancedMetadataGroup> groups;
                if (fileSystem)
                    groups.push_back(*fileSystem);
                if (text) {
                    for (Branwick::AdvancedMetadataGroup& group : Branwick::AdvancedMetadata::groups(*text))
                        groups.push_back(std::move(group));
                }
                return groups;
            },
            std::move(done));
    };
    // Without a path there is no file group to wait for, and the store read is posted at once.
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
    // The capture copies the path, so the caller's string need not outlive the call.
    runDetached<Branwick::AVDetails>(
        context, [filePath] { return Branwick::AVDetailsLoader::load(filePath); },
        [done = std::move(done)](std::future<Branwick::AVDetails> details) { done(details.get()); });
}

} // namespace Trovella::ItemInfoLoading
