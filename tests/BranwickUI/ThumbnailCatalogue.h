#pragma once

// A hand-made catalogue with just what the thumbnail reader reads, for previews in the viewer and
// compare tests.

#include "MediaFixtures.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"
#include "Branwick/ThumbnailProvider.h"

#include <memory>

namespace ToolkitTest {

// Stores a green width x height JPEG thumbnail for item id in the catalogue at path (made when new)
// and returns a reader over it.
inline std::shared_ptr<Branwick::ThumbnailProvider> storeThumbnail(
    const QString& path, std::int64_t id, int width, int height)
{
    {
        auto database = Branwick::SQLiteDatabase::open(path);
        database->execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS info(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
            "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, rotation INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE IF NOT EXISTS thumbs(item_id INTEGER PRIMARY KEY, w INTEGER NOT NULL, h INTEGER NOT "
            "NULL, jpeg BLOB NOT NULL);"));
        auto item = database->prepare(QStringLiteral("INSERT OR REPLACE INTO items(id) VALUES(?1)"));
        item->bindInt64(id, 1);
        item->step();
        auto thumb = database->prepare(QStringLiteral("INSERT OR REPLACE INTO thumbs VALUES(?1, ?2, ?3, ?4)"));
        thumb->bindInt64(id, 1);
        thumb->bindInt64(width, 2);
        thumb->bindInt64(height, 3);
        thumb->bindBlob(MediaFixtures::image("jpg", width, height, MediaFixtures::green, MediaFixtures::green), 4);
        thumb->step();
    }
    return std::make_shared<Branwick::ThumbnailProvider>(path);
}

} // namespace ToolkitTest
