/*
 * Tests the search for similar pictures from end to end: making feature prints from image bytes,
 * comparing prints into edges, joining edges into groups, and storing prints in the catalogue.
 * Prints come from pictures generated through vips where the image content matters, and from
 * hand-made vectors where exact distances matter. Two limits recur: copies must fall below the
 * default threshold, while different pictures must lie beyond the wider cutoff, past which a pair
 * yields no edge. The faster comparison methods are checked against plainer ones on the same
 * seeded data.
 */
#include "MediaFixtures.h"
#include "StoreTestSupport.h"

#include "app/scan/SimilarityScanner.h"

#include "Branwick/CancellationError.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cstring>
#include <limits>
#include <random>

#include <vips/vips.h>

using namespace Trovella;
using FeaturePrintEngine::FeaturePrint;
using SimilarityScanner::SimilarGroup;
using SimilarityScanner::SimilarityEdge;

namespace {

// Dates are plain numbers here: created decides the order within a group, captured decides whether
// the group is a burst.
MediaItem item(std::int64_t id, std::optional<double> created = std::nullopt,
    std::optional<double> captured = std::nullopt, std::optional<QString> content = std::nullopt,
    std::optional<QString> pixels = std::nullopt)
{
    MediaItem result;
    result.id = id;
    if (created)
        result.createdAt = Branwick::Date { *created };
    if (captured)
        result.captureDate = Branwick::Date { *captured };
    result.contentHash = std::move(content);
    result.pixelHash = std::move(pixels);
    return result;
}

// A print pointing along one axis, turned towards a second one by angle (radians).
FeaturePrint axisPrint(int axis, double angle = 0, int towards = 1)
{
    FeaturePrint print;
    // The remaining elements stay zero, so with two different axes the print has length 1, as cos²
    // + sin² = 1, and distances follow from the angle alone.
    print.elements.assign(FeaturePrintEngine::elementCount, 0.0f);
    print.elements[std::size_t(axis)] = float(std::cos(angle));
    // Added rather than assigned, so that a print along axis 1 with the default second axis keeps
    // its 1 at angle 0 instead of having it overwritten by sin(0) = 0.
    print.elements[std::size_t(towards)] += float(std::sin(angle));
    return print;
}

// The test pattern of the given seed through vips, changed the way copies of a photo change.
QByteArray variant(unsigned seed, const char* change)
{
    const int width = 320, height = 240;
    std::vector<std::uint8_t> pixels = MediaFixtures::testPattern(width, height, 3, seed);
    VipsImage* image
        = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    VipsImage* next = nullptr;
    // Held as a string so that the comparisons below compare text and not pointers.
    const std::string kind = change;
    // Names without a branch, such as "original", "png" and "recompressed", reach the plain copy
    // at the end; the last two differ in how the result is saved. The crop keeps 296 x 222 of the
    // 320 x 240 pixels, and the shift drops the 16 leftmost columns. Brightening maps 100 to 125
    // and clips values above about 218.
    int rc = 0;
    if (kind == "resized")
        rc = vips_resize(image, &next, 0.5, nullptr);
    else if (kind == "brightened")
        rc = vips_linear1(image, &next, 1.1, 15.0, "uchar", TRUE, nullptr);
    else if (kind == "cropped")
        rc = vips_crop(image, &next, 12, 9, width - 24, height - 18, nullptr);
    else if (kind == "turned") // another picture altogether, for these prints
        rc = vips_rot(image, &next, VIPS_ANGLE_D180, nullptr);
    else if (kind == "shifted")
        rc = vips_crop(image, &next, 16, 0, width - 16, height, nullptr);
    else
        rc = vips_copy(image, &next, nullptr);
    EXPECT_EQ(rc, 0);
    // The derived image holds its own reference to its source, so this one can be dropped before
    // saving, which is when vips computes the pixels.
    g_object_unref(image);
    void* buffer = nullptr;
    size_t length = 0;
    // PNG keeps the pixels exactly; JPEG is written at quality 90, or at 40 for the recompressed
    // copy.
    EXPECT_EQ(kind == "png"
            ? vips_pngsave_buffer(next, &buffer, &length, nullptr)
            : vips_jpegsave_buffer(next, &buffer, &length, "Q", kind == "recompressed" ? 40 : 90, nullptr),
        0);
    g_object_unref(next);
    // The byte array takes a copy, so the buffer allocated by vips can and must be released
    // afterwards with g_free.
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

} // namespace

// --- Feature prints ---

// A print in the stored form with the given fields, its data the floats given.
static QByteArray storedForm(const std::vector<float>& values, int count, const char* type, int revision)
{
    // Four bytes per float, so 320 values give 1280 bytes before the base64 step. The count is a
    // separate argument and is not checked against the values, which lets a test write a form
    // whose count is wrong.
    QByteArray data(qsizetype(values.size() * 4), Qt::Uninitialized);
    std::memcpy(data.data(), values.data(), std::size_t(data.size())); // little-endian machines only
    // The base64 text is filled in first; its alphabet has no percent sign, so the later arg calls
    // cannot mistake part of the data for a placeholder.
    return QStringLiteral(R"({"data":"%1","elementCount":%2,"elementType":"%3","revision":%4})")
        .arg(QString::fromLatin1(data.toBase64()))
        .arg(count)
        .arg(QLatin1String(type))
        .arg(revision)
        .toUtf8();
}

TEST(FeaturePrints, JsonRoundTripsAndAnythingElseIsStale)
{
    const std::optional<FeaturePrint> print = FeaturePrintEngine::fromBytes(variant(3, "original"));
    ASSERT_TRUE(print);
    ASSERT_EQ(print->elements.size(), std::size_t(FeaturePrintEngine::elementCount));
    const QByteArray json = FeaturePrintEngine::toJSON(*print);
    // The elements must come back exactly equal, not merely close, so the stored form may not
    // round them.
    EXPECT_EQ(FeaturePrintEngine::fromJSON(json), print);
    EXPECT_TRUE(FeaturePrintEngine::isCurrent(json));

    const int count = FeaturePrintEngine::elementCount, revision = FeaturePrintEngine::revision;
    // A single bad element among otherwise good ones, with count, type and revision all correct,
    // must be enough to reject the print.
    std::vector<float> withNaN = print->elements;
    withNaN[5] = std::numeric_limits<float>::quiet_NaN();
    QByteArray damaged = json;
    // In the stored form the data begins at offset 9, after {"data":", so this overwrites
    // characters two to five of the base64 text with signs that base64 does not use.
    damaged.replace(10, 4, "!!!!");
    // The first two rows spoil one field of an otherwise valid print, so a reader that skips the
    // check on that field fails on that row. The row with the wrong count holds one float fewer
    // than it declares.
    const std::vector<std::pair<const char*, QByteArray>> stale {
        { "other element type", storedForm(print->elements, count, "float16", revision) },
        { "older revision", storedForm(print->elements, count, "float32", revision - 1) },
        // The first revision's prints: longer, and written before the revision counted.
        { "first revision", storedForm(std::vector<float>(320, 0.05f), 320, "float32", 1) },
        // The second revision's: shorter, without the edge cells and fine directions.
        { "second revision", storedForm(std::vector<float>(152, 0.08f), 152, "float32", 2) },
        { "count that lies", storedForm(std::vector<float>(std::size_t(count) - 1, 0.1f), count, "float32", revision) },
        { "not a number inside", storedForm(withNaN, count, "float32", revision) },
        { "damaged data", damaged },
        { "cut short", json.left(json.size() / 2) },
        { "not an object", "[1, 2, 3]" },
        { "empty", "" },
    };
    // Both entry points are asked, since isCurrent must not accept a text that fromJSON then
    // refuses.
    for (const auto& [name, text] : stale) {
        EXPECT_EQ(FeaturePrintEngine::fromJSON(text), std::nullopt) << name;
        EXPECT_FALSE(FeaturePrintEngine::isCurrent(text)) << name;
    }
}

class PrintVariants : public testing::TestWithParam<const char*> { };

TEST_P(PrintVariants, CopiesFallWellInsideTheDefaultThreshold)
{
    // All three pictures start from the same seed, so the turned one has the same colours as the
    // original and differs from it in layout alone. A print built from overall colour would fail
    // the second check.
    const auto original = FeaturePrintEngine::fromBytes(variant(3, "original"));
    const auto copy = FeaturePrintEngine::fromBytes(variant(3, GetParam()));
    const auto unrelated = FeaturePrintEngine::fromBytes(variant(3, "turned"));
    ASSERT_TRUE(original && copy && unrelated);
    EXPECT_LT(FeaturePrintEngine::distance(*original, *copy), SimilarityScanner::defaultThreshold);
    EXPECT_GT(FeaturePrintEngine::distance(*copy, *unrelated), SimilarityScanner::cutoff);
}

// The names are passed to variant as they are; a misspelt one would fall through to the plain copy
// there and the case would pass without testing its change.
INSTANTIATE_TEST_SUITE_P(
    Changes, PrintVariants, testing::Values("resized", "recompressed", "brightened", "png", "cropped", "shifted"));

// Smooth, nearly featureless pictures: the hardest to keep apart.
static QByteArray smooth(const char* kind, bool brighter = false)
{
    const int width = 240, height = 160;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Both run from 0 to just under 1, with v growing downwards because row 0 is the top
            // of the picture.
            const float u = float(x) / width, v = float(y) / height;
            const std::string shape = kind;
            float r = 0, g = 0, b = 0;
            if (shape == "dusk") { // dark blue above to orange below
                r = 40 + 200 * v, g = 40 + 90 * v, b = 120 - 80 * v;
            } else if (shape == "glow") { // a pale spot in the middle of a dark green field
                // At the centre d is 0 and the spot reaches 220, so green comes to 280 and is
                // clamped to 255 below. Near the corners d is about 0.7 and the spot has faded to
                // almost nothing, leaving green at 60.
                const float d = std::hypot(u - 0.5f, v - 0.5f);
                r = g = b = 220 * std::exp(-d * d * 18);
                g += 60;
            } else if (shape == "sideways") { // grey, light on the left
                r = g = b = 230 - 180 * u;
            } else { // "corner": purple, light in the top right corner
                // Distance from the top right corner, up to about 1.41 at the bottom left, where
                // red has fallen from 180 to about 53.
                const float d = std::hypot(1 - u, v);
                r = 180 - 90 * d, g = 60, b = 200 - 90 * d;
            }
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
            // The brighter copy turns 100 into 127 and 220 into 265, so the clamp is needed:
            // converting a float outside the range of a byte is undefined.
            const float gain = brighter ? 1.15f : 1.0f, offset = brighter ? 12.0f : 0.0f;
            p[0] = std::uint8_t(std::clamp(r * gain + offset, 0.0f, 255.0f));
            p[1] = std::uint8_t(std::clamp(g * gain + offset, 0.0f, 255.0f));
            p[2] = std::uint8_t(std::clamp(b * gain + offset, 0.0f, 255.0f));
        }
    VipsImage* image
        = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    // The copy is also compressed harder, so it differs from its original in two ways at once.
    EXPECT_EQ(vips_jpegsave_buffer(image, &buffer, &length, "Q", brighter ? 50 : 90, nullptr), 0);
    g_object_unref(image);
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

TEST(FeaturePrints, SmoothPicturesStayApartAndCloseToTheirCopies)
{
    const std::vector<const char*> kinds { "dusk", "glow", "sideways", "corner" };
    std::vector<FeaturePrint> prints;
    for (const char* kind : kinds) {
        const auto print = FeaturePrintEngine::fromBytes(smooth(kind));
        const auto copy = FeaturePrintEngine::fromBytes(smooth(kind, true));
        ASSERT_TRUE(print && copy) << kind;
        EXPECT_LT(FeaturePrintEngine::distance(*print, *copy), SimilarityScanner::defaultThreshold) << kind;
        prints.push_back(*print);
    }
    // Starting j after i visits each of the six pairs once and skips comparing a print with
    // itself.
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (std::size_t j = i + 1; j < prints.size(); ++j)
            EXPECT_GT(FeaturePrintEngine::distance(prints[i], prints[j]), SimilarityScanner::cutoff)
                << kinds[i] << " ~ " << kinds[j];
    // Nothing but the colour differs between these two pictures, so a print that described
    // brightness patterns or edges alone could not be relied on to part them.
    const auto red
        = FeaturePrintEngine::fromBytes(MediaFixtures::image("png", 64, 48, MediaFixtures::red, MediaFixtures::red));
    const auto blue
        = FeaturePrintEngine::fromBytes(MediaFixtures::image("png", 64, 48, MediaFixtures::blue, MediaFixtures::blue));
    ASSERT_TRUE(red && blue);
    EXPECT_GT(FeaturePrintEngine::distance(*red, *blue), SimilarityScanner::cutoff);
}

// Grey stripes one pixel wide, across or down: every grid of the picture averages them to one even
// grey, so only what the decode itself shows tells the two apart.
static QByteArray fineStripes(bool across, bool brighter = false)
{
    const int size = 192;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Odd rows or columns are light and even ones dark; with 192 of them both directions
            // have equally many light and dark pixels and the same average, (200 + 50) / 2 = 125.
            const bool light = (across ? y : x) % 2;
            // The brighter copy moves the average from 125 to 160 and widens the contrast from 150
            // to 180, while the stripes stay where they were.
            const std::uint8_t value = brighter ? (light ? 250 : 70) : (light ? 200 : 50);
            std::fill_n(&pixels[(std::size_t(y) * size + x) * 3], 3, value);
        }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), size, size, 3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    // PNG: JPEG would smear stripes this fine.
    EXPECT_EQ(vips_pngsave_buffer(image, &buffer, &length, nullptr), 0);
    g_object_unref(image);
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

TEST(FeaturePrints, FineTexturesTheGridsBlurAwayStillCount)
{
    // The copy must stay near in spite of its different average, and the other direction must be
    // far in spite of an equal one, so average grey cannot decide either check.
    const auto across = FeaturePrintEngine::fromBytes(fineStripes(true));
    const auto acrossCopy = FeaturePrintEngine::fromBytes(fineStripes(true, true));
    const auto down = FeaturePrintEngine::fromBytes(fineStripes(false));
    ASSERT_TRUE(across && acrossCopy && down);
    EXPECT_LT(FeaturePrintEngine::distance(*across, *acrossCopy), SimilarityScanner::defaultThreshold);
    EXPECT_GT(FeaturePrintEngine::distance(*across, *down), SimilarityScanner::cutoff);
}

// --- Comparison ---

TEST(SimilarityComparison, ExactCopiesAreNeverCompared)
{
    // A and B share a content hash, B and C a pixel hash; D is alone.
    const std::vector<MediaItem> items { item(1, {}, {}, QStringLiteral("c1"), QStringLiteral("p1")),
        item(2, {}, {}, QStringLiteral("c1"), QStringLiteral("p2")),
        item(3, {}, {}, QStringLiteral("c3"), QStringLiteral("p2")), item(4, {}, {}, QStringLiteral("c4")) };
    // Equality carries over: 1 and 3 have no hash in common but land in one class through 2. Three
    // entries for four items, because an item without a copy gets no class.
    const auto classes = SimilarityScanner::exactCopyClasses(items);
    EXPECT_EQ(classes.size(), 3u);
    EXPECT_EQ(classes.at(1), classes.at(3));
    std::vector<std::pair<std::int64_t, FeaturePrint>> prints;
    // All prints are identical, so each pair would be an edge at distance 0. Of the six pairs, the
    // three inside the class 1, 2, 3 are skipped, which leaves the pairs with 4.
    for (std::int64_t id : { 1, 2, 3, 4 })
        prints.emplace_back(id, axisPrint(0));
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto result = SimilarityScanner::compareDecoded(
        prints, classes, [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(result.edges, (std::vector<SimilarityEdge> { { 1, 4, 0.0 }, { 2, 4, 0.0 }, { 3, 4, 0.0 } }));
    EXPECT_FALSE(result.truncated);
    // Progress counts prints and not pairs, and starts with a report of zero done.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 4 }, { 4, 4 } }));
}

TEST(SimilarityComparison, CutoffIsInclusiveAndUndecodablePrintsAreDropped)
{
    // Unit vectors at angle θ lie 2 sin(θ/2) apart: 0.8 at θ = 2 asin(0.4).
    const double atCutoff = 2 * std::asin(0.4) - 1e-6;
    // The 1e-6 taken off the angle keeps rounding to float from pushing the pair past the limit.
    // Print 4 is at right angles to both 1 and 2, about 1.41 away, so it gives no edge. Print 3
    // has no data to decode and must not stop the others.
    const std::vector<std::pair<std::int64_t, QByteArray>> prints { { 1, FeaturePrintEngine::toJSON(axisPrint(0)) },
        { 2, FeaturePrintEngine::toJSON(axisPrint(0, atCutoff)) }, { 3, "{}" },
        { 4, FeaturePrintEngine::toJSON(axisPrint(5)) } };
    const auto result = SimilarityScanner::comparePrints(prints, {}, {});
    ASSERT_EQ(result.edges.size(), 1u);
    EXPECT_NEAR(result.edges[0].distance, 0.8, 1e-5);
    EXPECT_EQ(SimilarityScanner::comparePrints({}, {}, {}).edges.size(), 0u);
}

TEST(SimilarityComparison, EdgeCapKeepsTheClosestQuarterMillion)
{
    std::vector<std::pair<std::int64_t, FeaturePrint>> prints;
    // Angles repeat after 400 prints and stay below 0.4 radians, so the widest pair is about 0.396
    // apart and every pair passes the cutoff. That makes 1100 x 1099 / 2 = 604,450 candidates,
    // well over the cap.
    for (int i = 0; i < 1100; ++i)
        prints.emplace_back(i + 1, axisPrint(0, 0.001 * (i % 400)));
    const auto result = SimilarityScanner::compareDecoded(prints, {}, {});
    EXPECT_TRUE(result.truncated);
    ASSERT_EQ(result.edges.size(), SimilarityScanner::edgesKept);
    // A truncated result comes sorted by distance, closest first, unlike a complete one, which is
    // ordered by the IDs of the pair.
    EXPECT_TRUE(std::is_sorted(result.edges.begin(), result.edges.end(),
        [](const SimilarityEdge& x, const SimilarityEdge& y) { return x.distance < y.distance; }));
}

// Families of prints around random bases, members at various distances from their base.
static std::vector<std::pair<std::int64_t, FeaturePrint>> clusteredPrints(std::size_t count, unsigned seed)
{
    // A fixed seed repeats the same prints on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    const auto width = std::size_t(FeaturePrintEngine::elementCount);
    // Scales a vector to length 1. The sum is complete before the second loop starts changing
    // elements, so all are divided by the same length.
    const auto unit = [](std::vector<float>& v) {
        float sum = 0;
        for (float x : v)
            sum += x * x;
        for (float& x : v)
            x /= std::sqrt(sum);
    };
    std::vector<std::pair<std::int64_t, FeaturePrint>> prints;
    std::vector<float> base(width);
    while (prints.size() < count) {
        for (float& x : base)
            x = normal(random);
        unit(base);
        // One to six members; a family of one has no close relatives by design. The inner loop
        // also stops at count, which can cut the last family short.
        const std::size_t family = 1 + random() % 6;
        for (std::size_t m = 0; m < family && prints.size() < count; ++m) {
            // Runs from 0.05 to just under 0.5, giving both close copies and members further out.
            const float spread = 0.05f + 0.45f * float(random() % 1000) / 1000.0f;
            FeaturePrint print;
            // Dividing by the root of the element count makes the whole noise vector about spread
            // long, however many elements a print has. Without it the noise would swamp the base
            // and families would fall apart.
            for (float x : base)
                print.elements.push_back(x + spread * normal(random) / std::sqrt(float(width)));
            unit(print.elements);
            // IDs run 1, 4, 7 and so on, so code that mixes up an ID with a position in the list
            // gives a visibly wrong edge.
            prints.emplace_back(std::int64_t(prints.size()) * 3 + 1, std::move(print));
        }
    }
    return prints;
}

TEST(SimilarityComparison, ThreadedPassFindsWhatARowByRowPassFinds)
{
    const auto prints = clusteredPrints(1500, 11);
    // Some families are exact copies of each other: their pairs are left out.
    std::map<std::int64_t, std::int64_t> classes;
    // Every seventh print gets one of the classes 0, 1 and 2: positions 0, 7, 14 and 21 get 0, 1,
    // 2 and 0. The others have no class.
    for (std::size_t i = 0; i < prints.size(); i += 7)
        classes[prints[i].first] = std::int64_t(i % 3);
    std::vector<SimilarityEdge> expected;
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (std::size_t j = i + 1; j < prints.size(); ++j) {
            const auto ci = classes.find(prints[i].first), cj = classes.find(prints[j].first);
            // Both prints need a class before the two are compared; two prints without one are not
            // copies of each other and stay in.
            if (ci != classes.end() && cj != classes.end() && ci->second == cj->second)
                continue;
            const double d = FeaturePrintEngine::distance(prints[i].second, prints[j].second);
            if (d <= SimilarityScanner::cutoff)
                expected.push_back({ prints[i].first, prints[j].first, d });
        }
    // Guards against an empty comparison: if the generator made too few close pairs, the equality
    // below would prove little.
    ASSERT_GT(expected.size(), 500u);
    const auto result = SimilarityScanner::compareDecoded(prints, classes, {}, {}, SimilarityScanner::Method::exact);
    EXPECT_FALSE(result.truncated);
    // Compares the sequence as well as the contents, so the threads' results must be put back into
    // row order before they are returned.
    EXPECT_EQ(result.edges, expected);
}

TEST(SimilarityComparison, IndexAgreesWithTheExactPass)
{
    const auto prints = clusteredPrints(4000, 5);
    const auto exact = SimilarityScanner::compareDecoded(prints, {}, {}, {}, SimilarityScanner::Method::exact);
    const auto indexed = SimilarityScanner::compareDecoded(prints, {}, {}, {}, SimilarityScanner::Method::indexed);
    // Keyed by the ordered pair of IDs, so the lookup below also requires the indexed pass to put
    // the two in the same order as the exact one.
    std::map<std::pair<std::int64_t, std::int64_t>, double> found;
    for (const SimilarityEdge& edge : exact.edges)
        found[{ edge.a, edge.b }] = edge.distance;
    // Nothing the exact pass would not find, at the same distance, in the same order.
    for (const SimilarityEdge& edge : indexed.edges) {
        ASSERT_TRUE(found.contains({ edge.a, edge.b })) << edge.a << " " << edge.b;
        // make_pair rather than braces, because a comma inside square brackets and braces would
        // split the macro's arguments; in the line above, the parentheses of contains protect it.
        EXPECT_EQ(found[std::make_pair(edge.a, edge.b)], edge.distance);
    }
    EXPECT_TRUE(std::is_sorted(indexed.edges.begin(), indexed.edges.end(),
        [&](const SimilarityEdge& x, const SimilarityEdge& y) { return x.a < y.a || (x.a == y.a && x.b < y.b); }));
    // Adds each comparison as 0 or 1 to count the pairs within the default threshold.
    std::size_t near = 0;
    for (const SimilarityEdge& edge : exact.edges)
        near += edge.distance <= SimilarityScanner::defaultThreshold;
    std::size_t nearKept = 0;
    for (const SimilarityEdge& edge : indexed.edges)
        nearKept += edge.distance <= SimilarityScanner::defaultThreshold;
    // Also keeps the division below from having zero as its divisor. With 101 near pairs, for
    // instance, the index may miss one: 100 / 101 is just over 0.99, 99 / 101 is not.
    ASSERT_GT(near, 100u);
    EXPECT_GE(double(nearKept) / double(near), 0.99);
    // Looser for the full range up to the cutoff: the index may lose up to a tenth of all pairs,
    // as long as the near ones are kept.
    EXPECT_GE(double(indexed.edges.size()) / double(exact.edges.size()), 0.9);
}

TEST(SimilarityComparison, StopEndsWithCancellation)
{
    std::stop_source stop;
    // Requested before the call, and with a single print there is no pair to compare, so the token
    // has to be looked at even when there is no work.
    stop.request_stop();
    EXPECT_THROW(SimilarityScanner::compareDecoded({ { 1, axisPrint(0) } }, {}, {}, stop.get_token()),
        Branwick::CancellationError);
}

// --- Grouping ---

struct SimilarGroupCase {
    const char* name;
    std::vector<MediaItem> items;
    // Edges name items by ID, in either order, and may name IDs that are not among the items.
    std::vector<SimilarityEdge> edges;
    double threshold;
    // A group reads as its smallest member ID, its members in order, whether it is a burst, and
    // the largest distance among the edges that formed it.
    std::vector<SimilarGroup> expected;
};

class Grouping : public testing::TestWithParam<SimilarGroupCase> { };

TEST_P(Grouping, MakesTheGroups)
{
    EXPECT_EQ(
        SimilarityScanner::makeGroups(GetParam().edges, GetParam().items, GetParam().threshold), GetParam().expected);
}

// Captures at 100 and 110 are exactly ten seconds apart and still a burst; 110.5 is too late, and
// one member without a capture date rules a burst out. An edge at 0.3 joins at threshold 0.3, one
// at 0.31 does not. Edges of 0.1 and 0.2 give the group 0.2. Items 1 and 2 are linked through 9
// alone, which is not in the list, so they form no group.
INSTANTIATE_TEST_SUITE_P(Tables, Grouping,
    testing::Values(SimilarGroupCase { "BurstWithinTenSeconds", { item(1, 2, 100), item(2, 1, 110) }, { { 1, 2, 0.2 } },
                        0.3, { { 1, { 2, 1 }, true, 0.2 } } },
        SimilarGroupCase { "NoBurstOverTenSeconds", { item(1, 1, 100), item(2, 2, 110.5) }, { { 1, 2, 0.2 } }, 0.3,
            { { 1, { 1, 2 }, false, 0.2 } } },
        SimilarGroupCase { "NoBurstWithAnUndatedMember", { item(1, 1, 100), item(2, 2) }, { { 1, 2, 0.2 } }, 0.3,
            { { 1, { 1, 2 }, false, 0.2 } } },
        SimilarGroupCase { "ThresholdIsInclusive", { item(1), item(2), item(3) }, { { 1, 2, 0.3 }, { 2, 3, 0.31 } },
            0.3, { { 1, { 1, 2 }, false, 0.3 } } },
        SimilarGroupCase { "UndatedLastThenByID", { item(5), item(3, 9), item(4) }, { { 5, 3, 0.1 }, { 4, 5, 0.2 } },
            0.3, { { 3, { 3, 4, 5 }, false, 0.2 } } },
        SimilarGroupCase { "LargerFirstThenSmallerID",
            { item(7), item(8), item(12), item(13), item(20), item(21), item(22) },
            { { 12, 13, 0.1 }, { 7, 8, 0.1 }, { 20, 21, 0.1 }, { 21, 22, 0.1 } }, 0.3,
            { { 20, { 20, 21, 22 }, false, 0.1 }, { 7, { 7, 8 }, false, 0.1 }, { 12, { 12, 13 }, false, 0.1 } } },
        SimilarGroupCase {
            "EdgesToItemsOutsideAreIgnored", { item(1), item(2) }, { { 1, 9, 0.1 }, { 9, 2, 0.1 } }, 0.3, {} }),
    [](const testing::TestParamInfo<SimilarGroupCase>& info) { return std::string(info.param.name); });

TEST(SimilarityThreshold, StoredValueIsClampedAndFallsBackToDefault)
{
    // A fresh folder means the settings start without a stored value, which the first check relies
    // on.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    EXPECT_EQ(SimilarityScanner::storedThreshold(&settings), 0.3);
    // Numbers outside 0.1 to 0.8 move to the nearer end, so 0.05 becomes 0.1. Text that is no
    // number gives the default and not the lower end, as a plain conversion to 0 followed by
    // clamping would.
    for (const auto& [stored, expected] : std::vector<std::pair<QVariant, double>> {
             { 0.05, 0.1 }, { 1.0, 0.8 }, { 0.42, 0.42 }, { QStringLiteral("soft"), 0.3 } }) {
        settings.setValue(QStringLiteral("similarityThreshold"), stored);
        EXPECT_DOUBLE_EQ(SimilarityScanner::storedThreshold(&settings), expected) << stored.toString().toStdString();
    }
}

// --- Print generation ---

class PrintGeneration : public StoreTest { };

TEST_F(PrintGeneration, StoresPrintsAndMissingContentHashes)
{
    const std::vector<ItemID> ids = items(4);
    const QString photo = folder.file(QStringLiteral("photo.jpg"));
    MediaFixtures::writeFile(photo, variant(3, "original"));
    // The four entries cover a print with a new hash, a print with a hash already known, a missing
    // file, and a RAW item whose own file is a readable JPEG but may not be used as the source.
    const std::vector<SimilarityScanner::Entry> entries { { ids[0], photo, false, std::nullopt },
        { ids[1], photo, false, QStringLiteral("stored") },
        { ids[2], folder.file(QStringLiteral("gone.jpg")), false, std::nullopt },
        { ids[3], photo, true, std::nullopt } }; // RAW without a stored thumbnail
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto result = SimilarityScanner::generatePrints(
        entries, *store, [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
    // Two prints made and two items failed; a failure is counted and does not end the run.
    EXPECT_EQ(result, (SimilarityScanner::PrintGeneration { 2, 2 }));
    // Failed items count as done, so progress still reaches the total.
    EXPECT_EQ(progress.back(), std::make_pair(std::int64_t(4), std::int64_t(4)));
    const auto hashes = run([](CatalogueStore& s) { return s.loadPrintContentHashes(); });
    ASSERT_EQ(hashes.size(), 2u);
    // The text is no real hash of the photo, so finding it here shows that a known hash is passed
    // on and not computed again.
    EXPECT_EQ(hashes.at(ids[1]), QStringLiteral("stored"));
    EXPECT_EQ(*integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE content_hash IS NOT NULL")), 2);
    const auto stored = run([&](CatalogueStore& s) { return s.featurePrint(ids[0]); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->elementType, QStringLiteral("float32"));
    EXPECT_TRUE(FeaturePrintEngine::fromJSON(stored->data));
}

TEST_F(PrintGeneration, UnreadablePrintsAreMadeAgain)
{
    const std::vector<ItemID> ids = items(3);
    // Gives each item the same hash its print is saved with below, such as h1 for ID 1. A changed
    // hash is thereby ruled out as the reason for making a print again, leaving the data itself.
    exec(QStringLiteral("UPDATE items SET content_hash = 'h' || id"));
    const auto print = FeaturePrintEngine::fromBytes(variant(3, "original"));
    ASSERT_TRUE(print);
    const QString count = QString::number(FeaturePrintEngine::elementCount);
    // Saves one good print, one in the first revision's form and one with its JSON cut off. The
    // last carries the current count and type beside it, so those columns alone do not give it
    // away.
    run([&](CatalogueStore& s) {
        s.saveFeaturePrints({ { ids[0], QStringLiteral("h%1").arg(ids[0]), FeaturePrintEngine::toJSON(*print),
                                  FeaturePrintEngine::elementCount, QStringLiteral("float32") },
            { ids[1], QStringLiteral("h%1").arg(ids[1]), storedForm(std::vector<float>(320, 0.05f), 320, "float32", 1),
                320, QStringLiteral("float32") },
            { ids[2], QStringLiteral("h%1").arg(ids[2]), "{\"data\":", FeaturePrintEngine::elementCount,
                QStringLiteral("float32") } });
    });
    const auto hashes = run([](CatalogueStore& s) { return SimilarityScanner::currentPrintHashes(s); });
    EXPECT_EQ(hashes, (std::map<std::int64_t, QString> { { ids[0], QStringLiteral("h%1").arg(ids[0]) } }));
    // Compared, the unreadable ones are left out rather than failing the scan.
    const auto prints = run([](CatalogueStore& s) { return s.loadFeaturePrints(); });
    // Loading returns all three, readable or not; comparePrints drops two, and the one left has no
    // partner, hence no edges.
    EXPECT_EQ(prints.size(), 3u);
    EXPECT_TRUE(SimilarityScanner::comparePrints(prints, {}, {}).edges.empty());
}
