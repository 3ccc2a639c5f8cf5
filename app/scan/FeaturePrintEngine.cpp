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
constexpr float colourLayoutFloor = 0.08f; // colour spread below which a picture counts as of one colour
constexpr float colourLayoutWeight = 0.8f;
constexpr int edgeBins = 8;
constexpr float edgeFloor = 0.01f;
constexpr float edgeStrong = 0.02f; // mean edge strength above which the edge part has its full length
constexpr float edgeWeight = 1.0f;
constexpr int cellSize = 64;
constexpr int cellGrid = 3;
constexpr float cellBlur = 1.0f;
constexpr float cellFloor = 0.003f;
constexpr float cellMargin = 0.2f; // share of each side over which the cells' weight rises from nothing
constexpr float cellWeight = 0.8f;
constexpr float layoutRim = 0.5f; // weight of the layout's outer cells, which cropping changes most
constexpr int fineBins = 12;
constexpr float fineStrong = 0.02f;
constexpr float fineWeight = 0.3f;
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

// One channel of the picture at its decoded size.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The central-difference gradient at an inner sample of a square or a plane.
struct Gradient {
    float gx = 0;
    float gy = 0;
    float magnitude = 0;
};

template <class Samples> Gradient gradientAt(const Samples& samples, int x, int y)
{
    const float gx = samples.at(x + 1, y) - samples.at(x - 1, y);
    const float gy = samples.at(x, y + 1) - samples.at(x, y - 1);
    return { gx, gy, std::sqrt(gx * gx + gy * gy) };
}

template <class Channel> Plane planeOf(const ScanDecoding::Rgba& image, Channel channel)
{
    Plane plane { image.width, image.height, std::vector<float>(std::size_t(image.width) * std::size_t(image.height)) };
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        const std::uint8_t* p = &image.pixels[i * 4];
        // Transparent parts count as black, as they would when flattened.
        const float scale = float(p[3]) * (1.0f / (255.0f * 255.0f));
        plane.values[i] = channel(float(p[0]) * scale, float(p[1]) * scale, float(p[2]) * scale);
    }
    return plane;
}

Square squareOf(const Plane& plane, int size)
{
    Square square { size, std::vector<float>(std::size_t(size) * std::size_t(size), 0.0f) };
    std::vector<double> sums(square.values.size(), 0.0);
    std::vector<double> weights(square.values.size(), 0.0);
    std::vector<int> columns(std::size_t(plane.width));
    for (int x = 0; x < plane.width; ++x)
        columns[std::size_t(x)] = int(std::int64_t(x) * size / plane.width);
    for (int y = 0; y < plane.height; ++y) {
        const std::size_t row = std::size_t(std::int64_t(y) * size / plane.height) * std::size_t(size);
        const float* values = &plane.values[std::size_t(y) * std::size_t(plane.width)];
        for (int x = 0; x < plane.width; ++x) {
            const std::size_t cell = row + std::size_t(columns[std::size_t(x)]);
            sums[cell] += values[x];
            weights[cell] += 1.0;
        }
    }
    // A picture smaller than the grid leaves cells empty: they take their nearest filled neighbour.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = std::min(plane.width - 1, int(std::int64_t(x) * plane.width / size));
            const int sy = std::min(plane.height - 1, int(std::int64_t(y) * plane.height / size));
            const std::size_t cell = std::size_t(y) * std::size_t(size) + std::size_t(x);
            square.values[cell] = weights[cell] > 0 ? float(sums[cell] / weights[cell]) : plane.at(sx, sy);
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
    for (int y = 0; y < layoutGrid; ++y)
        for (int x = 0; x < layoutGrid; ++x) {
            const bool rim = x == 0 || y == 0 || x == layoutGrid - 1 || y == layoutGrid - 1;
            float& v = cells[std::size_t(y * layoutGrid + x)];
            v = (v - mean) * (rim ? layoutRim : 1.0f);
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

// The blurred colour grid both colour parts read.
struct ColourCells {
    std::vector<float> redGreen, yellowBlue;
};

ColourCells colourCells(const Square& redGreen, const Square& yellowBlue)
{
    return { sampled(blurred(redGreen, 1.0f), colourGrid), sampled(blurred(yellowBlue, 1.0f), colourGrid) };
}

// Colour on a coarse grid in two opponent channels, kept absolute: two plain pictures of different
// colours differ, and a grey picture has no colour part at all.
std::vector<float> colourPart(const ColourCells& cells)
{
    const std::vector<float>&a = cells.redGreen, &b = cells.yellowBlue;
    std::vector<float> part;
    part.reserve(a.size() * 2);
    const float perCell = colourScale / std::sqrt(float(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        part.push_back(a[i] * perCell);
        part.push_back(b[i] * perCell);
    }
    return part;
}

// Where the colours lie, each cell's colour less the picture's and scaled by their spread: two
// pictures of the same colours placed differently differ, whatever the colours' strength. The
// outer cells count half, as in the light and dark layout.
std::vector<float> colourLayoutPart(const ColourCells& cells)
{
    const int grid = colourGrid;
    const std::size_t count = cells.redGreen.size();
    float meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < count; ++i) {
        meanA += cells.redGreen[i];
        meanB += cells.yellowBlue[i];
    }
    meanA /= float(count);
    meanB /= float(count);
    std::vector<float> part;
    part.reserve(count * 2);
    double squares = 0;
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            const float weight
                = (y == 0 || y == grid - 1 ? layoutRim : 1.0f) * (x == 0 || x == grid - 1 ? layoutRim : 1.0f);
            const std::size_t i = std::size_t(y * grid + x);
            for (const float v : { (cells.redGreen[i] - meanA) * weight, (cells.yellowBlue[i] - meanB) * weight }) {
                part.push_back(v);
                squares += double(v) * v;
            }
        }
    const double spread = std::sqrt(squares / double(part.size()));
    const float factor
        = float(colourLayoutWeight / (std::max(spread, double(colourLayoutFloor)) * std::sqrt(double(part.size()))));
    for (float& v : part)
        v *= factor;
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
            const auto [gx, gy, magnitude] = gradientAt(lumaSquare, x, y);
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

// Soft binning of a direction in [0, π) into bins that wrap: the lower bin and the share of the
// upper one.
inline std::pair<int, float> directionBin(float gx, float gy, int bins)
{
    // atan2 by a polynomial good to 1e-5: it is called for every pixel of the decode.
    const float ax = std::abs(gx), ay = std::abs(gy);
    const bool steep = ay > ax;
    const float z = steep ? ax / ay : ay / ax, z2 = z * z;
    float angle = z
        * (0.99997726f
            + z2 * (-0.33262347f + z2 * (0.19354346f + z2 * (-0.11643287f + z2 * (0.05265332f - z2 * 0.01172120f)))));
    if (steep)
        angle = float(std::numbers::pi / 2) - angle;
    if ((gx < 0) != (gy < 0))
        angle = float(std::numbers::pi) - angle;
    const float position = angle / float(std::numbers::pi) * float(bins) - 0.5f;
    const int low = int(std::floor(position)); // from -1 to bins - 1
    return { low < 0 ? bins - 1 : low, position - float(low) };
}

// Square roots of a histogram, mean removed, at the given length: so that two pictures' parts only
// agree where their edges do, and one strong direction does not drown the rest.
std::vector<float> centredRoots(std::vector<float> part, float length)
{
    float mean = 0;
    for (float& v : part) {
        v = std::sqrt(v);
        mean += v;
    }
    mean /= float(part.size());
    for (float& v : part)
        v -= mean;
    scaleTo(part, length);
    return part;
}

// Edge directions on a 3 × 3 grid of soft cells, each spot sharing its weight among the four
// nearest cell centres so that a shift moves weight gradually. The weight fades towards the sides,
// which cropping and shifting take away or bring in.
std::vector<float> cellPart(const Square& fineLuma)
{
    constexpr int bins = edgeBins, grid = cellGrid;
    const Square soft = blurred(fineLuma, cellBlur);
    const int n = soft.size;
    std::vector<float> part(std::size_t(grid * grid * bins), 0.0f);
    const float fade = cellMargin * float(n);
    double total = 0;
    for (int y = 1; y + 1 < n; ++y) {
        const float fy = (float(y) + 0.5f) * grid / float(n) - 0.5f;
        const int y0 = int(std::floor(fy));
        const float wy = fy - float(y0);
        const float ty = std::min(1.0f, std::min(float(y) + 0.5f, float(n - y) - 0.5f) / fade);
        for (int x = 1; x + 1 < n; ++x) {
            const auto [gx, gy, magnitude] = gradientAt(soft, x, y);
            if (magnitude < cellFloor)
                continue;
            total += magnitude;
            const float tx = std::min(1.0f, std::min(float(x) + 0.5f, float(n - x) - 0.5f) / fade);
            const float weight = magnitude * tx * ty;
            const auto [bin, share] = directionBin(gx, gy, bins);
            const float fx = (float(x) + 0.5f) * grid / float(n) - 0.5f;
            const int x0 = int(std::floor(fx));
            const float wx = fx - float(x0);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int cy = std::clamp(y0 + dy, 0, grid - 1), cx = std::clamp(x0 + dx, 0, grid - 1);
                    const float w = weight * (dy ? wy : 1 - wy) * (dx ? wx : 1 - wx);
                    float* cell = &part[std::size_t((cy * grid + cx) * bins)];
                    cell[bin] += w * (1 - share);
                    cell[bin + 1 == bins ? 0 : bin + 1] += w * share;
                }
        }
    }
    if (total <= 0)
        return part;
    // Weak edges (a smooth picture's banding, compression noise) give a short part.
    const float strength = std::min(1.0f, float(total / (double(n) * n)) / edgeStrong);
    return centredRoots(std::move(part), cellWeight * strength);
}

// Edge directions at the decoded size, over the whole picture: fine textures that the squares
// blur away (dashes against dots, grain against weave) still tell pictures apart, and the whole
// picture's share barely moves when it is cropped.
std::vector<float> finePart(const Plane& lumaPlane)
{
    constexpr int bins = fineBins;
    std::vector<float> part(std::size_t(bins), 0.0f);
    const int w = lumaPlane.width, h = lumaPlane.height;
    if (w < 3 || h < 3)
        return part;
    double total = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const auto [gx, gy, magnitude] = gradientAt(lumaPlane, x, y);
            if (magnitude <= 0)
                continue;
            total += magnitude;
            const auto [bin, share] = directionBin(gx, gy, bins);
            part[std::size_t(bin)] += magnitude * (1 - share);
            part[std::size_t(bin + 1 == bins ? 0 : bin + 1)] += magnitude * share;
        }
    const float strength = std::min(1.0f, float(total / (double(w - 2) * double(h - 2))) / fineStrong);
    return centredRoots(std::move(part), fineWeight * strength);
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
    const Plane lumaPlane = planeOf(image, luma);
    const Square lumaSquare = squareOf(lumaPlane, squareSize);
    const Square edgeSquare = squareOf(lumaPlane, edgeSize);
    const Square cellSquare = squareOf(lumaPlane, cellSize);
    const Square redGreen = squareOf(planeOf(image, [](float r, float g, float) { return r - g; }), squareSize);
    const Square yellowBlue
        = squareOf(planeOf(image, [](float r, float g, float b) { return (r + g) / 2 - b; }), squareSize);
    FeaturePrint print;
    const ColourCells colours = colourCells(redGreen, yellowBlue);
    for (const std::vector<float>& part :
        { layoutPart(lumaSquare, edgeSquare), colourPart(colours), edgePart(edgeSquare), huePart(redGreen, yellowBlue),
            cellPart(cellSquare), finePart(lumaPlane), colourLayoutPart(colours) })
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
