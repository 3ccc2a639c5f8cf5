/*
 * Finds pairs of prints within a limit in two stages: a vectorised tile kernel gives rough squared
 * distances, and pairs that pass a slightly widened limit are measured again by distance(), whose
 * result decides. The exact search walks the pairs above the diagonal in blocks of rows. The
 * indexed search trains cluster centroids, gives each print a home cluster and a few to probe,
 * then compares a cluster's members with the prints probing it. Threads claim work from an atomic
 * counter and write to slots of their own, so results need no lock. They are read only after the
 * threads have joined, and a stop becomes an exception there.
 */
#include "PrintComparison.h"

#include "Branwick/CancellationError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>
#include <thread>

namespace Trovella::PrintComparison {

namespace {

using Lanes = float __attribute__((vector_size(32)));

// Squared distances of every row of a to every row of b into out (a rows × b rows). Four rows of b
// at a time, so that each load of a serves four sums; built for AVX2 where the processor has it.
__attribute__((target_clones("arch=haswell", "default"))) void tileSquares(
    const float* a, std::size_t aRows, const float* b, std::size_t bRows, std::size_t width, float* out)
{
    // Whole groups of eight floats go through the vector loops and the rest through the scalar
    // ones. A width of 248 gives 31 groups and no rest; 250 would leave elements 248 and 249 to
    // the scalar loops.
    const std::size_t blocks = width / 8;
    // Rows start at any float, not on a 32-byte boundary, so the copy stands in for an aligned
    // vector read.
    const auto load = [](const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Adds the eight lanes in pairs, so rounding can differ in the last bits from the running sum
    // in distance().
    const auto total = [](Lanes v) { return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7])); };
    for (std::size_t i = 0; i < aRows; ++i) {
        const float* x = a + i * width;
        std::size_t j = 0;
        for (; j + 4 <= bRows; j += 4) {
            const float* y0 = b + j * width;
            const float* y1 = y0 + width;
            const float* y2 = y1 + width;
            const float* y3 = y2 + width;
            Lanes s0 {}, s1 {}, s2 {}, s3 {};
            for (std::size_t k = 0; k < blocks; ++k) {
                const Lanes u = load(x + 8 * k);
                const Lanes d0 = u - load(y0 + 8 * k), d1 = u - load(y1 + 8 * k);
                const Lanes d2 = u - load(y2 + 8 * k), d3 = u - load(y3 + 8 * k);
                s0 += d0 * d0;
                s1 += d1 * d1;
                s2 += d2 * d2;
                s3 += d3 * d3;
            }
            float r[4] = { total(s0), total(s1), total(s2), total(s3) };
            for (std::size_t k = blocks * 8; k < width; ++k)
                for (int t = 0; t < 4; ++t) {
                    const float d = x[k] - b[(j + std::size_t(t)) * width + k];
                    r[t] += d * d;
                }
            // Results are packed with bRows as the stride, so callers must index with the real
            // width of the tile and not with columnBlock.
            std::memcpy(out + i * bRows + j, r, sizeof r);
        }
        for (; j < bRows; ++j) {
            const float* y = b + j * width;
            Lanes s {};
            for (std::size_t k = 0; k < blocks; ++k) {
                const Lanes d = load(x + 8 * k) - load(y + 8 * k);
                s += d * d;
            }
            float r = total(s);
            for (std::size_t k = blocks * 8; k < width; ++k)
                r += (x[k] - y[k]) * (x[k] - y[k]);
            out[i * bRows + j] = r;
        }
    }
}

// The tile sums add in another order than distance(): pairs this near the limit are measured again.
float roomFor(float limit)
{
    // Works on the limit before squaring, because the tiles hold squares: 0.5 becomes 0.50051 and
    // then about 0.2505. The added constant keeps some room even at a limit of 0.
    const float wider = limit * 1.001f + 1e-5f;
    return wider * wider;
}

// Rows without a class all hold -1, so the sign test keeps them from counting as copies of each
// other. An empty list means no classes at all; otherwise it needs an entry for every row, as
// nothing checks the index.
bool sameClass(const Classes& classes, std::size_t a, std::size_t b)
{
    return !classes.empty() && classes[a] >= 0 && classes[a] == classes[b];
}

// A row and column pair occurs once in a result, so this order is complete and does not depend on
// how the threads were scheduled.
void byRowThenColumn(std::vector<Candidate>& candidates)
{
    std::sort(candidates.begin(), candidates.end(),
        [](const Candidate& x, const Candidate& y) { return x.row != y.row ? x.row < y.row : x.column < y.column; });
}

// Runs work(thread) on threads threads and waits; tick() runs on this thread meanwhile.
template <class Work> void onThreads(int threads, Work work, const std::function<void()>& tick = {})
{
    // Declared before the threads so that it is destroyed after them: the vector's destructor
    // joins, and workers still count up until then.
    std::atomic<int> finished = 0;
    // Leaving the function joins every thread, also without a tick and also when tick() throws. An
    // exception leaving work() would end the program, which is why workers return on a stop and
    // the caller throws later.
    std::vector<std::jthread> running;
    running.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            work(t);
            ++finished;
        });
    if (tick) {
        while (finished.load() < threads) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tick();
        }
    }
}

// Tile size: the squares of one full tile take 32 × 256 floats, which is 32 KiB.
constexpr std::size_t rowBlock = 32;
constexpr std::size_t columnBlock = 256;

} // namespace

float distance(const float* a, const float* b, std::size_t width)
{
    // One float sum in index order. Reported distances and the final limit test both rest on it,
    // so a change in the order of adding can move pairs that lie right at the limit.
    float sum = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::vector<Candidate> exactPairs(const Matrix& prints, std::size_t first, std::size_t last, float limit,
    const Classes& classes, int threads, std::stop_token stop)
{
    last = std::min(last, prints.count);
    if (first >= last)
        return {};
    // Rounded up: 100 rows make 4 blocks, the last with 4 rows.
    const std::size_t blocks = (last - first + rowBlock - 1) / rowBlock;
    std::vector<std::vector<Candidate>> found(blocks);
    std::atomic<std::size_t> next = 0;
    const float room = roomFor(limit);
    // At least one thread, and no more than there are blocks.
    onThreads(std::max(1, std::min<int>(threads, int(blocks))), [&](int) {
        std::vector<float> squares(rowBlock * columnBlock);
        // Blocks are claimed one by one instead of being dealt out in advance, because early
        // blocks have more columns after them and take longer.
        for (std::size_t block = next++; block < blocks; block = next++) {
            if (stop.stop_requested())
                return;
            const std::size_t r0 = first + block * rowBlock, r1 = std::min(last, r0 + rowBlock);
            std::vector<Candidate>& out = found[block];
            // Columns begin just after the block's first row, since pairs further left belong to
            // earlier rows. Tiles near the diagonal still hold some pairs with the column at or
            // before the row, which the loop below passes over: with r0 = 0, row 5 starts at
            // column 6.
            for (std::size_t c0 = r0 + 1; c0 < prints.count; c0 += columnBlock) {
                const std::size_t c1 = std::min(prints.count, c0 + columnBlock);
                tileSquares(prints.row(r0), r1 - r0, prints.row(c0), c1 - c0, prints.width, squares.data());
                for (std::size_t i = r0; i < r1; ++i) {
                    // The last tile is narrower, so the stride is its own width.
                    const float* line = squares.data() + (i - r0) * (c1 - c0);
                    for (std::size_t j = std::max(c0, i + 1); j < c1; ++j) {
                        // The cheap rough test comes first and rejects a pair without the slower
                        // distance() call.
                        if (line[j - c0] > room || sameClass(classes, i, j))
                            continue;
                        const float d = distance(prints.row(i), prints.row(j), prints.width);
                        if (d <= limit)
                            out.push_back({ std::uint32_t(i), std::uint32_t(j), d });
                    }
                }
            }
            // Tiles were visited column range by column range, so rows are mixed within the block.
            // Blocks cover rising row ranges, so once each is sorted, joining them in order below
            // gives a sorted whole.
            byRowThenColumn(out);
        }
    });
    // Blocks may be half done after a stop, so the partial result is dropped.
    if (stop.stop_requested())
        throw Branwick::CancellationError();
    std::vector<Candidate> all;
    std::size_t total = 0;
    for (const auto& block : found)
        total += block.size();
    all.reserve(total);
    for (const auto& block : found)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

std::vector<Candidate> indexedPairs(const Matrix& prints, float limit, const Classes& classes, int threads,
    const IndexOptions& options, const std::function<void(std::size_t)>& done, std::stop_token stop)
{
    const std::size_t n = prints.count, width = prints.width;
    if (n < 2)
        return {};
    threads = std::max(1, threads);
    // With no count given, 10,000 prints get 200 clusters. The clamp keeps k from exceeding the
    // prints that seed it.
    const std::size_t k
        = std::clamp<std::size_t>(options.clusters ? options.clusters : std::size_t(2 * std::sqrt(double(n))), 1, n);
    // From 1 to k, because the search below cannot return more centroids than exist.
    const std::size_t probes = std::min<std::size_t>(std::size_t(std::max(1, options.probes)), k);
    // Called on the calling thread only, after the workers have joined.
    const auto cancelled = [&] {
        if (stop.stop_requested())
            throw Branwick::CancellationError();
    };

    // The nearest `count` of the centroids to each of the rows [0, rows) of points, nearest first.
    const auto nearest = [&](const float* points, std::size_t rows, const std::vector<float>& centroids,
                             std::size_t count, std::uint32_t* into) {
        std::atomic<std::size_t> nextBlock = 0;
        const std::size_t blocks = (rows + rowBlock - 1) / rowBlock;
        onThreads(threads, [&](int) {
            std::vector<float> squares(rowBlock * columnBlock);
            std::vector<std::pair<float, std::uint32_t>> best;
            // Kept across blocks, so that clearing a row keeps its storage for the next block.
            std::vector<std::vector<std::pair<float, std::uint32_t>>> perRow(rowBlock);
            for (std::size_t block = nextBlock++; block < blocks; block = nextBlock++) {
                if (stop.stop_requested())
                    return;
                const std::size_t r0 = block * rowBlock, r1 = std::min(rows, r0 + rowBlock);
                for (auto& row : perRow)
                    row.clear();
                for (std::size_t c0 = 0; c0 < k; c0 += columnBlock) {
                    const std::size_t c1 = std::min(k, c0 + columnBlock);
                    tileSquares(
                        points + r0 * width, r1 - r0, centroids.data() + c0 * width, c1 - c0, width, squares.data());
                    for (std::size_t i = r0; i < r1; ++i) {
                        auto& row = perRow[i - r0];
                        for (std::size_t c = c0; c < c1; ++c)
                            row.emplace_back(squares[(i - r0) * (c1 - c0) + (c - c0)], std::uint32_t(c));
                        // Trims the list while tiles are still coming in. With count 6 the bound
                        // is 280, so the second full tile brings it to 512 entries and it is cut
                        // to 6. Nothing needed is lost: the entries kept already beat the ones
                        // dropped.
                        if (row.size() > 4 * count + columnBlock) {
                            std::nth_element(row.begin(), row.begin() + std::ptrdiff_t(count), row.end());
                            row.resize(count);
                        }
                    }
                }
                for (std::size_t i = r0; i < r1; ++i) {
                    auto& row = perRow[i - r0];
                    // Needs count to be at most k. Equal squares fall back to the lower centroid
                    // number, which keeps the choice repeatable.
                    std::partial_sort(row.begin(), row.begin() + std::ptrdiff_t(count), row.end());
                    for (std::size_t p = 0; p < count; ++p)
                        into[i * count + p] = row[p].second;
                }
            }
        });
        cancelled();
    };

    // Spherical k-means on an even sample of the prints.
    const std::size_t sampleSize = std::min(n, std::max(options.trainingSample, k));
    // The sample holds at least k rows, so that each cluster is seeded from a row of its own, and
    // at most n. With 100,000 prints and 40,000 samples the rows taken are 0, 2, 5, 7 and so on.
    std::vector<float> sample(sampleSize * width);
    for (std::size_t s = 0; s < sampleSize; ++s)
        std::memcpy(&sample[s * width], prints.row(s * n / sampleSize), width * sizeof(float));
    std::vector<float> centroids(k * width);
    for (std::size_t c = 0; c < k; ++c)
        std::memcpy(&centroids[c * width], &sample[(c * sampleSize / k) * width], width * sizeof(float));
    std::vector<std::uint32_t> home(std::max(sampleSize, n));
    for (int round = 0; round < options.rounds; ++round) {
        nearest(sample.data(), sampleSize, centroids, 1, home.data());
        // Summed in double, as many floats go into one total. No member count is kept, because the
        // scaling to unit length below would cancel it.
        std::vector<double> sums(k * width, 0.0);
        for (std::size_t s = 0; s < sampleSize; ++s)
            for (std::size_t e = 0; e < width; ++e)
                sums[home[s] * width + e] += sample[s * width + e];
        for (std::size_t c = 0; c < k; ++c) {
            double length = 0;
            for (std::size_t e = 0; e < width; ++e)
                length += sums[c * width + e] * sums[c * width + e];
            // The sum is also near zero when the members are all zero or cancel out; dividing by
            // its length would then give useless values.
            if (length <= 1e-12)
                continue; // an empty cluster keeps its seed
            for (std::size_t e = 0; e < width; ++e)
                centroids[c * width + e] = float(sums[c * width + e] / std::sqrt(length));
        }
        if (done)
            done(0);
    }
    sample = {};

    // Each print's nearest clusters; the first is its home.
    std::vector<std::uint32_t> probed(n * probes);
    // Print i owns the entries from i × probes on, nearest cluster first.
    nearest(prints.values.data(), n, centroids, probes, probed.data());
    // A print is a member of its home cluster alone but queries every cluster it probes, so with 6
    // probes it is stored once in members and six times in queries.
    std::vector<std::vector<std::uint32_t>> members(k), queries(k);
    for (std::size_t i = 0; i < n; ++i) {
        members[probed[i * probes]].push_back(std::uint32_t(i));
        for (std::size_t p = 0; p < probes; ++p)
            queries[probed[i * probes + p]].push_back(std::uint32_t(i));
    }
    const auto probes_ = [&](std::uint32_t i, std::uint32_t cluster) {
        const std::uint32_t* own = &probed[std::size_t(i) * probes];
        return std::find(own, own + probes, cluster) != own + probes;
    };

    // Largest clusters first, so that no thread is left with a big one at the end.
    std::vector<std::uint32_t> order(k);
    std::iota(order.begin(), order.end(), 0u);
    // The product is the number of comparisons a cluster costs.
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return members[x].size() * queries[x].size() > members[y].size() * queries[y].size();
    });
    std::atomic<std::size_t> nextCluster = 0;
    std::vector<std::vector<Candidate>> found(static_cast<std::size_t>(threads));
    const float room = roomFor(limit);
    onThreads(
        threads,
        [&](int thread) {
            std::vector<float> memberRows, queryRows(rowBlock * width), squares;
            std::vector<Candidate>& out = found[std::size_t(thread)];
            for (std::size_t at = nextCluster++; at < k; at = nextCluster++) {
                if (stop.stop_requested())
                    return;
                const std::uint32_t cluster = order[at];
                const std::vector<std::uint32_t>& inside = members[cluster];
                const std::vector<std::uint32_t>& asking = queries[cluster];
                if (inside.empty())
                    continue;
                // The kernel needs its rows side by side, while a cluster's members are scattered
                // over the matrix, so they are copied together first. The asking rows are gathered
                // the same way below.
                memberRows.resize(inside.size() * width);
                for (std::size_t m = 0; m < inside.size(); ++m)
                    std::memcpy(&memberRows[m * width], prints.row(inside[m]), width * sizeof(float));
                squares.resize(rowBlock * inside.size());
                for (std::size_t q0 = 0; q0 < asking.size(); q0 += rowBlock) {
                    const std::size_t q1 = std::min(asking.size(), q0 + rowBlock);
                    for (std::size_t q = q0; q < q1; ++q)
                        std::memcpy(&queryRows[(q - q0) * width], prints.row(asking[q]), width * sizeof(float));
                    tileSquares(queryRows.data(), q1 - q0, memberRows.data(), inside.size(), width, squares.data());
                    for (std::size_t q = q0; q < q1; ++q) {
                        const std::uint32_t x = asking[q];
                        // A pair can turn up twice: x asking in y's home, and y asking in x's
                        // home. When both happen, only the lower number asking is kept. For x = 9
                        // and y = 4 the pair is dropped here if 4 probes the home of 9, and kept
                        // if not, since this is then its only meeting.
                        const std::uint32_t xHome = probed[std::size_t(x) * probes];
                        for (std::size_t m = 0; m < inside.size(); ++m) {
                            const std::uint32_t y = inside[m];
                            // A print queries its own home too, so it meets itself there.
                            if (y == x || squares[(q - q0) * inside.size() + m] > room || sameClass(classes, x, y))
                                continue;
                            // A pair both prints reach is taken once, from the earlier one.
                            if (x > y && probes_(y, xHome))
                                continue;
                            const float d = distance(prints.row(x), prints.row(y), width);
                            if (d <= limit)
                                out.push_back({ std::min(x, y), std::max(x, y), d });
                        }
                    }
                }
            }
        },
        [&] {
            // An estimate from the clusters claimed, not finished: 50 of 200 claimed with 10,000
            // prints reports 2,500. Each thread claims once past the end, so the value is capped
            // at n.
            if (done)
                done(std::min(n, nextCluster.load() * n / k));
        });
    cancelled();
    std::vector<Candidate> all;
    for (auto& part : found) {
        all.insert(all.end(), part.begin(), part.end());
        part = {};
    }
    // Lists are per thread and follow the order of claiming, so the whole must be sorted here.
    byRowThenColumn(all);
    return all;
}

} // namespace Trovella::PrintComparison
