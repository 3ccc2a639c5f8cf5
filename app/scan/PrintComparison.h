#pragma once

// Finding the pairs of feature prints that lie within a distance, on several threads: exactly, by
// comparing every pair in cache-sized tiles, or through a cluster index that compares each print
// only with the prints of the few clusters nearest to it, for collections too large for the exact
// pass. The index misses a pair only when the two prints fall in clusters far apart, which for
// prints this close is rare.
//
// Stateless functions; each call runs its own threads and returns when they are done. Throws
// Branwick::CancellationError when stop is requested, nothing else.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

namespace Trovella::PrintComparison {

// Prints of equal length laid out one after the other.
struct Matrix {
    std::size_t count = 0;
    std::size_t width = 0;
    std::vector<float> values; // count × width
    const float* row(std::size_t i) const { return values.data() + i * width; }
};

// A pair of rows, row < column, and their distance.
struct Candidate {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    float distance = 0;
    bool operator==(const Candidate&) const = default;
};

// Rows of one exact-copy class are never paired; -1 is no class.
using Classes = std::vector<std::int64_t>;

// The distance the prints' own comparison gives: float squares summed in order.
float distance(const float* a, const float* b, std::size_t width);

// Every pair with its row in [first, last) and its column after the row, within limit, ordered by
// row then column.
std::vector<Candidate> exactPairs(const Matrix& prints, std::size_t first, std::size_t last, float limit,
    const Classes& classes, int threads, std::stop_token stop = {});

struct IndexOptions {
    std::size_t clusters = 0; // 0: about 2 √count
    int probes = 6; // clusters each print is compared against
    std::size_t trainingSample = 40'000;
    int rounds = 6;
};

// The pairs within limit that the cluster index finds, ordered by row then column. done(rows) is
// called on this thread as the work goes.
std::vector<Candidate> indexedPairs(const Matrix& prints, float limit, const Classes& classes, int threads,
    const IndexOptions& options = {}, const std::function<void(std::size_t)>& done = {}, std::stop_token stop = {});

} // namespace Trovella::PrintComparison
