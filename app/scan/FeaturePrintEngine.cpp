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

constexpr int lumaGrid = 16;
constexpr int colourGrid = 4;
constexpr int edgeBins = 8;
constexpr int edgeGrid = 2;
constexpr int edgeSize = 48;
// How much each part weighs once the parts are joined (each is scaled to these lengths first).
constexpr float lumaWeight = 1.0f;
constexpr float colourScale = 2.0f; // absolute: a plain grey picture has no colour part at all
constexpr float edgeWeight = 0.8f;

// Means of the channels of the picture over a grid of cells, alpha taken as premultiplied (on black).
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<float> luma, red, green, blue;
};

Planes planesOf(const ScanDecoding::Rgba& image)
{
    Planes planes;
    planes.width = image.width;
    planes.height = image.height;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    planes.luma.resize(count);
    planes.red.resize(count);
    planes.green.resize(count);
    planes.blue.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &image.pixels[i * 4];
        const float a = p[3] / 255.0f;
        const float r = p[0] * a / 255.0f, g = p[1] * a / 255.0f, b = p[2] * a / 255.0f;
        planes.red[i] = r;
        planes.green[i] = g;
        planes.blue[i] = b;
        planes.luma[i] = 0.299f * r + 0.587f * g + 0.114f * b;
    }
    return planes;
}

// The plane averaged over grid × grid cells (each at least one pixel).
std::vector<float> cellMeans(const std::vector<float>& plane, int width, int height, int grid)
{
    std::vector<float> cells(std::size_t(grid) * grid, 0.0f);
    for (int cy = 0; cy < grid; ++cy) {
        const int y0 = cy * height / grid;
        const int y1 = std::max(y0 + 1, (cy + 1) * height / grid);
        for (int cx = 0; cx < grid; ++cx) {
            const int x0 = cx * width / grid;
            const int x1 = std::max(x0 + 1, (cx + 1) * width / grid);
            double sum = 0;
            for (int y = y0; y < std::min(y1, height); ++y)
                for (int x = x0; x < std::min(x1, width); ++x)
                    sum += plane[std::size_t(y) * width + x];
            cells[std::size_t(cy) * grid + cx] = float(sum / double((x1 - x0) * (y1 - y0)));
        }
    }
    return cells;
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

// Scaled by the spread of the pixels rather than of the cells: a fine texture, whose cells all look
// alike, gets a short layout part instead of one made of noise.
std::vector<float> lumaPart(const Planes& planes)
{
    std::vector<float> cells = cellMeans(planes.luma, planes.width, planes.height, lumaGrid);
    double sum = 0, squares = 0;
    for (float v : planes.luma) {
        sum += v;
        squares += double(v) * v;
    }
    const double count = double(planes.luma.size());
    const double mean = sum / count;
    const double spread = std::sqrt(std::max(0.0, squares / count - mean * mean));
    const float factor = float(lumaWeight / (std::max(spread, 0.02) * std::sqrt(double(cells.size()))));
    for (float& v : cells)
        v = float(v - mean) * factor;
    return cells;
}

std::vector<float> colourPart(const Planes& planes)
{
    const std::vector<float> r = cellMeans(planes.red, planes.width, planes.height, colourGrid);
    const std::vector<float> g = cellMeans(planes.green, planes.width, planes.height, colourGrid);
    const std::vector<float> b = cellMeans(planes.blue, planes.width, planes.height, colourGrid);
    std::vector<float> part;
    part.reserve(r.size() * 2);
    const float perCell = colourScale / std::sqrt(float(r.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
        part.push_back((r[i] - g[i]) * perCell);
        part.push_back(((r[i] + g[i]) / 2 - b[i]) * perCell);
    }
    return part;
}

// Edge directions weighted by strength, per quadrant; square-rooted so that a few strong edges do
// not drown the rest.
std::vector<float> edgePart(const Planes& planes)
{
    // On a small copy, so that compression noise and fine texture make no edges.
    const int w = edgeSize, h = edgeSize;
    const std::vector<float> small = cellMeans(planes.luma, planes.width, planes.height, edgeSize);
    std::vector<float> part(std::size_t(edgeGrid) * edgeGrid * edgeBins, 0.0f);
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            const auto at = [&](int xx, int yy) { return small[std::size_t(yy) * w + xx]; };
            const float gx = at(x + 1, y) - at(x - 1, y);
            const float gy = at(x, y + 1) - at(x, y - 1);
            const float magnitude = std::sqrt(gx * gx + gy * gy);
            if (magnitude < 0.02f)
                continue;
            float angle = std::atan2(gy, gx);
            if (angle < 0)
                angle += float(std::numbers::pi);
            const int bin = std::min(edgeBins - 1, int(angle / float(std::numbers::pi) * edgeBins));
            const int cell = (y * edgeGrid / h) * edgeGrid + (x * edgeGrid / w);
            part[std::size_t(cell) * edgeBins + bin] += magnitude;
        }
    }
    // Scaled before the mean goes, so that evenly spread directions (a texture) leave a short part
    // rather than one made of noise.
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
    const float factor = float(edgeWeight / std::sqrt(squares));
    for (float& v : part)
        v = (v - mean) * factor;
    return part;
}

} // namespace

std::optional<FeaturePrint> fromImage(const ScanDecoding::Rgba& image)
{
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    const Planes planes = planesOf(image);
    FeaturePrint print;
    print.elements.reserve(elementCount);
    for (const std::vector<float>& part : { lumaPart(planes), colourPart(planes), edgePart(planes) })
        print.elements.insert(print.elements.end(), part.begin(), part.end());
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
