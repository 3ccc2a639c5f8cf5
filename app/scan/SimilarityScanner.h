#pragma once

// Similar images: making the missing feature prints of a scan and storing them, comparing the
// prints of a scope pair by pair into edges (pairs within a cutoff distance, leaving out exact
// copies, which the duplicate scan reports), and grouping the edges at the user's threshold.
//
// A namespace without state. generatePrints and comparePrints run on the caller's background
// thread and block until done (generatePrints on its own workers); their progress runs on the main
// thread, which they wait for. The other functions are pure and run on any thread. Nothing throws
// but the store's errors and Branwick::CancellationError, as each says.

#include "FeaturePrintEngine.h"
#include "PrintComparison.h"

#include "app/model/CatalogueStore.h"
#include "app/model/MediaItem.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

class QSettings;

Q_DECLARE_LOGGING_CATEGORY(similarLog)

namespace Trovella::SimilarityScanner {

inline constexpr double cutoff = 0.8;
inline constexpr std::size_t edgeCap = 500'000;
inline constexpr std::size_t edgesKept = 250'000;
inline constexpr double burstSpan = 10.0; // seconds
inline constexpr double minimumThreshold = 0.1;
inline constexpr double maximumThreshold = 0.8;
inline constexpr double defaultThreshold = 0.3;
inline constexpr std::size_t batchSize = 32;
// Above this many prints the comparison goes through a cluster index instead of every pair.
inline constexpr std::size_t exactLimit = 50'000;

struct Entry {
    std::int64_t id = 0;
    QString path;
    bool isRAW = false; // printed from its stored thumbnail
    std::optional<QString> existingContentHash;
    bool operator==(const Entry&) const = default;
};

struct GeneratedPrint {
    std::int64_t id = 0;
    std::optional<QString> contentHash;
    bool neededContentHash = false;
    std::optional<FeaturePrintEngine::FeaturePrint> print;
};

struct PrintGeneration {
    std::int64_t written = 0;
    std::int64_t unprintable = 0;
    bool operator==(const PrintGeneration&) const = default;
};

struct SimilarityEdge {
    std::int64_t a = 0;
    std::int64_t b = 0;
    double distance = 0;
    bool operator==(const SimilarityEdge&) const = default;
};

struct SimilarGroup {
    std::int64_t id = 0;
    std::vector<std::int64_t> itemIDs;
    bool isBurst = false;
    double maxDistance = 0;
    bool operator==(const SimilarGroup&) const = default;
};

struct Comparison {
    std::vector<SimilarityEdge> edges;
    bool truncated = false;
};

// Finished so far and the total. Runs on the main thread; must not throw.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Makes and stores the prints of the entries (and the content hashes they lacked), in batches.
// Throws the store's SQLiteError and Branwick::CancellationError; batches written before stay.
PrintGeneration generatePrints(
    const std::vector<Entry>& entries, CatalogueStore& store, const Progress& progress, std::stop_token stop = {});
// The work for one entry; RAW images are printed from their stored thumbnail. Never throws.
GeneratedPrint makePrint(const Entry& entry, CatalogueStore& store);

// The stored print hashes (item id → content hash a print was made from) without the prints that
// can no longer be read (another revision, element type or count, or damaged), so that the next scan
// makes them again. Runs on the store's executor; throws the store's SQLiteError.
std::map<std::int64_t, QString> currentPrintHashes(CatalogueStore& store);

// Item id → class, for the items joined to another by a chain of equal content or pixel hashes.
std::map<std::int64_t, std::int64_t> exactCopyClasses(const std::vector<MediaItem>& items);

// Every pair within the cutoff, in discovery order; above edgeCap edges the closest edgesKept stay
// and the cutoff drops to the farthest of them. Prints that do not decode are left out. Rows are
// compared on DuplicateHasher::workerLimit() threads; above exactLimit prints through the index,
// which may miss a few far pairs. Throws Branwick::CancellationError (tested before each row).
Comparison comparePrints(const std::vector<std::pair<std::int64_t, QByteArray>>& prints,
    const std::map<std::int64_t, std::int64_t>& classes, const Progress& progress, std::stop_token stop = {});

enum class Method { automatic, exact, indexed };
// The same over decoded prints.
Comparison compareDecoded(const std::vector<std::pair<std::int64_t, FeaturePrintEngine::FeaturePrint>>& prints,
    const std::map<std::int64_t, std::int64_t>& classes, const Progress& progress, std::stop_token stop = {},
    Method method = Method::automatic);
// The same over prints laid out in a matrix, ids[i] being row i's item.
Comparison compareMatrix(const PrintComparison::Matrix& prints, const std::vector<std::int64_t>& ids,
    const std::map<std::int64_t, std::int64_t>& classes, const Progress& progress, std::stop_token stop = {},
    Method method = Method::automatic);

// The groups the edges within threshold make among these items, largest first.
std::vector<SimilarGroup> makeGroups(
    const std::vector<SimilarityEdge>& edges, const std::vector<MediaItem>& items, double threshold);

// The preference "similarityThreshold", clamped; the default when absent or not a number.
double storedThreshold(const QSettings* preferences);
double clampedThreshold(double value);

} // namespace Trovella::SimilarityScanner
