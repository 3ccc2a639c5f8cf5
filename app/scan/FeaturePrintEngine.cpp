#include "FeaturePrintEngine.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Trovella::FeaturePrintEngine {

namespace {

// Calibrated on photographs and drawings with resized, recompressed, brightened, converted,
// cropped and shifted copies of each.
constexpr int squareSize = 32;
constexpr int edgeSize = 48;
constexpr int layoutGrid = 8;
constexpr float layoutBlur = 2.0f;
constexpr float layoutFloor = 0.03f; // luma spread below which a picture counts as plain
constexpr int colourGrid = 3;
constexpr float colourScale = 2.0f;
constexpr int edgeBins = 8;
constexpr float edgeFloor = 0.01f;
constexpr float edgeStrong = 0.02f; // mean edge strength above which the edge part has its full length
constexpr float edgeWeight = 1.0f;
constexpr int hueBins = 24;
constexpr float hueChroma = 0.1f; // mean colourfulness above which the hue part has its full length
constexpr float hueWeight = 0.6f;

// One channel of the picture, area-averaged onto a size × size grid whatever its aspect, so that a
// resized copy, or one whose edges were trimmed a little, lands on nearly the same grid.
struct Square {
    int size = 0;
    std::vector<float> values;
    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

template <class Channel> Square squareOf(const ScanDecoding::Rgba& image, int size, Channel channel)
{
    Square square { size, std::vector<float>(std::size_t(size) * std::size_t(size), 0.0f) };
    std::vector<double> sums(square.values.size(), 0.0);
    std::vector<double> weights(square.values.size(), 0.0);
    for (int y = 0; y < image.height; ++y) {
        const int cy = int(std::int64_t(y) * size / image.height);
        for (int x = 0; x < image.width; ++x) {
            const int cx = int(std::int64_t(x) * size / image.width);
            const std::uint8_t* p = &image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
            // Transparent parts count as black, as they would when flattened.
            const float a = p[3] / 255.0f;
            const std::size_t cell = std::size_t(cy) * std::size_t(size) + std::size_t(cx);
            sums[cell] += channel(p[0] * a / 255.0f, p[1] * a / 255.0f, p[2] * a / 255.0f);
            weights[cell] += 1.0;
        }
    }
    // A picture smaller than the grid leaves cells empty: they take their nearest filled neighbour.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = std::min(image.width - 1, int(std::int64_t(x) * image.width / size));
            const int sy = std::min(image.height - 1, int(std::int64_t(y) * image.height / size));
            const std::size_t cell = std::size_t(y) * std::size_t(size) + std::size_t(x);
            if (weights[cell] > 0) {
                square.values[cell] = float(sums[cell] / weights[cell]);
            } else {
                const std::uint8_t* p
                    = &image.pixels[(std::size_t(sy) * std::size_t(image.width) + std::size_t(sx)) * 4];
                const float a = p[3] / 255.0f;
                square.values[cell] = channel(p[0] * a / 255.0f, p[1] * a / 255.0f, p[2] * a / 255.0f);
            }
        }
    }
    return square;
}

// Gaussian blur of the square, edges clamped.
Square blurred(const Square& in, float sigma)
{
    if (sigma <= 0)
        return in;
    const int radius = std::max(1, int(std::ceil(sigma * 2.5f)));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    float total = 0;
    for (int k = -radius; k <= radius; ++k)
        total += kernel[std::size_t(k + radius)] = std::exp(-0.5f * float(k * k) / (sigma * sigma));
    for (float& k : kernel)
        k /= total;
    const int n = in.size;
    Square across { n, std::vector<float>(in.values.size()) }, out { n, std::vector<float>(in.values.size()) };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[std::size_t(k + radius)] * in.at(std::clamp(x + k, 0, n - 1), y);
            across.values[std::size_t(y) * std::size_t(n) + std::size_t(x)] = sum;
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[std::size_t(k + radius)] * across.at(x, std::clamp(y + k, 0, n - 1));
            out.values[std::size_t(y) * std::size_t(n) + std::size_t(x)] = sum;
        }
    return out;
}

void scaleTo(std::vector<float>& part, float length);

// Point samples of a (blurred) square at the centres of a grid × grid layout.
std::vector<float> sampled(const Square& square, int grid)
{
    std::vector<float> cells;
    cells.reserve(std::size_t(grid) * std::size_t(grid));
    const int step = square.size / grid;
    for (int gy = 0; gy < grid; ++gy)
        for (int gx = 0; gx < grid; ++gx) {
            // The mean of the block: with the blur before it, cells overlap softly.
            float sum = 0;
            for (int y = gy * step; y < (gy + 1) * step; ++y)
                for (int x = gx * step; x < (gx + 1) * step; ++x)
                    sum += square.at(x, y);
            cells.push_back(sum / float(step * step));
        }
    return cells;
}

float luma(float r, float g, float b)
{
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

// The light and dark layout, mean removed and scaled by its own spread so that brightness and
// contrast changes drop out; a nearly plain picture (spread below the floor) keeps a short part
// instead of one made of compression noise.
std::vector<float> layoutPart(const Square& lumaSquare, const Square& fine)
{
    const Square soft = blurred(lumaSquare, layoutBlur);
    std::vector<float> cells = sampled(soft, layoutGrid);
    float mean = 0;
    for (float v : cells)
        mean += v;
    mean /= float(cells.size());
    double squares = 0;
    for (float& v : cells) {
        v -= mean;
        squares += double(v) * v;
    }
    // Scaled by the spread of the fine picture rather than of the cells: a texture, whose cells all
    // look alike, gets a short layout part instead of one made of noise.
    double fineSum = 0, fineSquares = 0;
    for (float v : fine.values) {
        fineSum += v;
        fineSquares += double(v) * v;
    }
    const double count = double(fine.values.size());
    const double fineSpread = std::sqrt(std::max(0.0, fineSquares / count - (fineSum / count) * (fineSum / count)));
    const double spread = std::max(std::sqrt(squares / double(cells.size())), fineSpread);
    const float factor = float(1.0 / (std::max(spread, double(layoutFloor)) * std::sqrt(double(cells.size()))));
    for (float& v : cells)
        v *= factor;
    return cells;
}

// Colour on a coarse grid in two opponent channels, kept absolute: two plain pictures of different
// colours differ, and a grey picture has no colour part at all.
std::vector<float> colourPart(const Square& redGreen, const Square& yellowBlue)
{
    const int grid = colourGrid;
    const std::vector<float> a = sampled(blurred(redGreen, 1.0f), grid);
    const std::vector<float> b = sampled(blurred(yellowBlue, 1.0f), grid);
    std::vector<float> part;
    part.reserve(a.size() * 2);
    const float perCell = colourScale / std::sqrt(float(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        part.push_back(a[i] * perCell);
        part.push_back(b[i] * perCell);
    }
    return part;
}

// The spread of hues, in narrow bins weighted by how colourful each spot is: gain and offset leave
// a hue as it is, and pictures of nearly one colour still tell their shades apart.
std::vector<float> huePart(const Square& redGreen, const Square& yellowBlue)
{
    const int bins = hueBins;
    std::vector<float> part(std::size_t(bins), 0.0f);
    double total = 0;
    for (std::size_t i = 0; i < redGreen.values.size(); ++i) {
        const float a = redGreen.values[i], b = yellowBlue.values[i];
        const float chroma = std::sqrt(a * a + b * b);
        if (chroma < 1e-4f)
            continue;
        total += chroma;
        const float position = (std::atan2(b, a) / float(2 * std::numbers::pi) + 0.5f) * float(bins) - 0.5f;
        const int low = int(std::floor(position));
        const float share = position - float(low);
        part[std::size_t((low + bins) % bins)] += chroma * (1 - share);
        part[std::size_t((low + 1 + bins) % bins)] += chroma * share;
    }
    if (total <= 1e-9)
        return part;
    for (float& v : part)
        v = std::sqrt(v / float(total));
    const float colourful = std::min(1.0f, float(total / double(redGreen.values.size())) / hueChroma);
    scaleTo(part, hueWeight * colourful);
    return part;
}

// Edge directions weighted by strength, over the whole picture and its quadrants: it tells textures
// and shapes apart where the layouts are smooth, and barely moves when the picture shifts.
std::vector<float> edgePart(const Square& lumaSquare)
{
    constexpr int bins = edgeBins;
    const int n = lumaSquare.size;
    std::vector<float> part(std::size_t(5 * bins), 0.0f);
    const float floor = edgeFloor;
    double total = 0;
    for (int y = 1; y + 1 < n; ++y) {
        for (int x = 1; x + 1 < n; ++x) {
            const float gx = lumaSquare.at(x + 1, y) - lumaSquare.at(x - 1, y);
            const float gy = lumaSquare.at(x, y + 1) - lumaSquare.at(x, y - 1);
            const float magnitude = std::sqrt(gx * gx + gy * gy);
            if (magnitude < floor)
                continue;
            total += magnitude;
            float angle = std::atan2(gy, gx);
            if (angle < 0)
                angle += float(std::numbers::pi);
            // Soft binning, so that a slight turn moves weight between neighbours instead of jumping.
            const float position = angle / float(std::numbers::pi) * bins - 0.5f;
            const int low = int(std::floor(position));
            const float share = position - float(low);
            const int quadrant = 1 + (y * 2 / n) * 2 + (x * 2 / n);
            for (int region : { 0, quadrant }) {
                part[std::size_t(region * bins + (low + bins) % bins)] += magnitude * (1 - share);
                part[std::size_t(region * bins + (low + 1) % bins)] += magnitude * share;
            }
        }
    }
    double squares = 0;
    float mean = 0;
    for (float& v : part) {
        v = std::sqrt(v);
        squares += double(v) * v;
        mean += v;
    }
    if (squares <= 1e-12)
        return std::vector<float>(part.size(), 0.0f);
    mean /= float(part.size());
    // Weak edges (a smooth picture's banding, compression noise) give a short part.
    const float strength = std::min(1.0f, float(total / (double(n) * n)) / edgeStrong);
    const float factor = float(edgeWeight * strength / std::sqrt(squares));
    for (float& v : part)
        v = (v - mean) * factor;
    return part;
}

void scaleTo(std::vector<float>& part, float length)
{
    double sum = 0;
    for (float v : part)
        sum += double(v) * v;
    if (sum <= 1e-12) {
        std::fill(part.begin(), part.end(), 0.0f);
        return;
    }
    const float factor = float(length / std::sqrt(sum));
    for (float& v : part)
        v *= factor;
}

} // namespace

std::optional<FeaturePrint> fromImage(const ScanDecoding::Rgba& image)
{
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    const Square lumaSquare = squareOf(image, squareSize, luma);
    const Square edgeSquare = squareOf(image, edgeSize, luma);
    const Square redGreen = squareOf(image, squareSize, [](float r, float g, float) { return r - g; });
    const Square yellowBlue = squareOf(image, squareSize, [](float r, float g, float b) { return (r + g) / 2 - b; });
    FeaturePrint print;
    for (const std::vector<float>& part : { layoutPart(lumaSquare, edgeSquare), colourPart(redGreen, yellowBlue),
             edgePart(edgeSquare), huePart(redGreen, yellowBlue) })
        print.elements.insert(print.elements.end(), part.begin(), part.end());
    print.elements.resize(elementCount, 0.0f);
    scaleTo(print.elements, 1.0f);
    return print;
}

std::optional<FeaturePrint> fromFile(const QString& path)
{
    const std::optional<ScanDecoding::Rgba> image = ScanDecoding::shrunk(path, decodeSize);
    return image ? fromImage(*image) : std::nullopt;
}

std::optional<FeaturePrint> fromBytes(const QByteArray& bytes)
{
    const std::optional<ScanDecoding::Rgba> image = ScanDecoding::shrunkFromBytes(bytes, decodeSize);
    return image ? fromImage(*image) : std::nullopt;
}

QByteArray toJSON(const FeaturePrint& print)
{
    QByteArray data(qsizetype(print.elements.size() * sizeof(float)), Qt::Uninitialized);
    for (std::size_t i = 0; i < print.elements.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &print.elements[i], sizeof bits);
        for (int k = 0; k < 4; ++k)
            data[qsizetype(i * 4 + k)] = char((bits >> (8 * k)) & 0xFF);
    }
    QJsonObject object;
    object.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
    object.insert(QStringLiteral("elementCount"), int(print.elements.size()));
    object.insert(QStringLiteral("elementType"), QString::fromLatin1(elementType));
    object.insert(QStringLiteral("revision"), revision);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FeaturePrint> fromJSON(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("elementType")).toString() != QLatin1String(elementType)
        || object.value(QStringLiteral("elementCount")).toInt(-1) != elementCount
        || object.value(QStringLiteral("revision")).toInt(-1) != revision)
        return std::nullopt;
    const QByteArray::FromBase64Result data = QByteArray::fromBase64Encoding(
        object.value(QStringLiteral("data")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!data || data.decoded.size() != qsizetype(elementCount * sizeof(float)))
        return std::nullopt;
    FeaturePrint print;
    print.elements.resize(elementCount);
    for (int i = 0; i < elementCount; ++i) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= std::uint32_t(std::uint8_t(data.decoded[i * 4 + k])) << (8 * k);
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            return std::nullopt;
        print.elements[std::size_t(i)] = value;
    }
    return print;
}

bool isCurrent(const QByteArray& json)
{
    return fromJSON(json).has_value();
}

float distance(const FeaturePrint& a, const FeaturePrint& b)
{
    const std::size_t n = std::min(a.elements.size(), b.elements.size());
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = a.elements[i] - b.elements[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace Trovella::FeaturePrintEngine
