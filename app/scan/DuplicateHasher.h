#pragma once

// The two fingerprints the duplicate scan groups by: the content hash (SHA-256 of the file's bytes)
// and the pixel hash (SHA-256 of the picture decoded at full size, upright, as 8-bit sRGB RGBA with
// premultiplied alpha, after its width and height as 32-bit little-endian integers). Both are written
// as 64 lower-case hexadecimal digits.
//
// A namespace without state. The hash functions run on any thread and never throw. hashEntries runs
// on the caller's background thread and blocks until done; it hashes on its own workers, writes
// through the store's executor and calls progress on the main thread, waiting for it.

#include "app/model/CatalogueStore.h"

#include "Branwick/MediaKind.h"

#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(duplicatesLog)

namespace Trovella::DuplicateHasher {

struct Entry {
    std::int64_t id = 0;
    QString path; // where the item's file is now
    Branwick::MediaKind kind = Branwick::MediaKind::image;
    std::optional<QString> contentTypeIdentifier;
    std::optional<std::int64_t> pixelCount; // only budgets memory
    bool operator==(const Entry&) const = default;
};

// Files finished so far and the number of entries. Runs on the main thread; must not throw.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Decodes in flight may weigh this much together (4 bytes a pixel); a heavier entry runs alone.
inline constexpr std::int64_t byteBudget = 1'200'000'000;
// The weight of an entry whose size is not known.
inline constexpr std::int64_t unknownPixelCount = 24'000'000;
inline constexpr std::size_t batchSize = 32;

// What an entry's decode may take.
std::int64_t weight(const Entry& entry);

// min(4, max(2, processors − 2)).
int workerLimit();

// Hashes every entry and stores the results in batches; returns how many entries got a hash.
// Throws the store's SQLiteError and Branwick::CancellationError (once stop is requested); batches
// written before either stay written.
std::int64_t hashEntries(
    const std::vector<Entry>& entries, CatalogueStore& store, const Progress& progress, std::stop_token stop = {});

std::optional<QString> contentHash(const QString& path);
bool isPixelHashable(Branwick::MediaKind kind, const std::optional<QString>& contentTypeIdentifier);
std::optional<QString> pixelHash(const QString& path);

} // namespace Trovella::DuplicateHasher
