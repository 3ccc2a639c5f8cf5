// The catalogue store as the sink of a thumbnail regeneration: called from the regenerating
// thread, it writes on its own executor and hands its errors back.

#include "StoreTestSupport.h"

#include "Branwick/SQLiteError.h"
#include "Branwick/ThumbnailRegenerator.h"

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::ThumbnailPayload;
using Branwick::ThumbnailRegenerator::Entry;

namespace {

// The fixture adds nothing to StoreTest. The name only groups the two tests below, which hand the
// store itself to the regenerator as its sink.
class StoreThumbnailSink : public StoreTest { };

TEST_F(StoreThumbnailSink, RegeneratedThumbnailsLandInTheCatalogue)
{
    const std::int64_t rootID = addSource();
    const auto items = upsert(rootID, { pending(QStringLiteral("a.jpg")), pending(QStringLiteral("b.jpg")) });
    std::vector<Entry> entries;
    for (const MediaItem& item : items)
        entries.push_back({ item.id, item.name, Branwick::MediaKind::image, std::nullopt, std::nullopt });
    // This id lies 100 past the last stored one, so no row in items has it, as if the item had
    // been removed after the entries were listed.
    entries.push_back({ items.back().id + 100, QStringLiteral("deleted.jpg"), Branwick::MediaKind::image, std::nullopt,
        std::nullopt });
    // The path goes in as the thumbnail bytes and the size is 512 by 256, so the query below can
    // tell which thumbnail landed at which item.
    const auto render = [](const Entry& entry, int maxPixel) -> std::optional<ThumbnailPayload> {
        return ThumbnailPayload { maxPixel, maxPixel / 2, entry.path.toUtf8(), 0x0000FF };
    };

    const auto updated = Branwick::ThumbnailRegenerator::regenerate(entries, 512, *store, {}, { {}, render }).updated;

    // The count covers entries that were rendered and handed over, not rows written: three here,
    // while thumbs holds only two.
    EXPECT_EQ(updated, 3) << "an item deleted meanwhile still counts";
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(w || 'x' || h || ':' || CAST(jpeg AS TEXT), ' ') "
                                  "FROM (SELECT * FROM thumbs ORDER BY item_id)")),
        QStringLiteral("512x256:a.jpg 512x256:b.jpg"));
    // The colour 0x0000FF from render is stored as the integer 255, on the two items that still
    // exist.
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM items WHERE sample_color = 255")), 2);
}

TEST_F(StoreThumbnailSink, StoreErrorsReachTheRegeneration)
{
    const std::int64_t rootID = addSource();
    const auto items = upsert(rootID, { pending(QStringLiteral("a.jpg")) });
    // run() waits for its work, so the database is already closed when the regeneration starts.
    run([](CatalogueStore& s) { s.close(); });
    const auto render = [](const Entry&, int maxPixel) -> std::optional<ThumbnailPayload> {
        return ThumbnailPayload { maxPixel, maxPixel, QByteArray("x"), std::nullopt };
    };
    // Rendering succeeds here, so the error can only come from writing. It arises on the store's
    // executor and must surface in the thread that called regenerate.
    EXPECT_THROW(
        Branwick::ThumbnailRegenerator::regenerate(
            { { items[0].id, QStringLiteral("a.jpg"), Branwick::MediaKind::image, std::nullopt, std::nullopt } }, 256,
            *store, {}, { {}, render }),
        Branwick::SQLiteError);
}

} // namespace
