/*
 * Paints a round magnifier from four inputs that setInputs stores together before asking for a
 * repaint. Each paint calls glassGeometry, which turns the reading, step and coverage into a
 * diameter, a centre and a source square; cropAround works out that square. paintEvent then layers
 * shadow, enlarged pixels, rim and outline. Nothing is cached between paints, so the geometry
 * follows the widget's current size and device pixel ratio.
 */
#include "MagnifierGlass.h"

#include "Branwick/ImageAnalysis.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace BranwickUI {

namespace GlassGeometry = Branwick::MagnifierGeometry;
namespace Analysis = Branwick::ImageAnalysis;

MagnifierGlass::MagnifierGlass(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("magnifierGlass"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void MagnifierGlass::setInputs(Branwick::ViewerImageRef image, std::optional<Branwick::PointerReading> reading,
    Branwick::MagnifierStep step, Branwick::MagnifierCoverage coverage)
{
    m_image = std::move(image);
    m_reading = reading;
    m_step = step;
    m_coverage = coverage;
    update();
}

// Goes in two steps: the fraction becomes a pixel, then a square of the rounded side is placed for
// that pixel. If either step yields nothing, so does this, and callers draw their placeholder
// instead.
std::optional<QRect> MagnifierGlass::cropAround(const Branwick::ViewerImage& image, QPointF fraction, double side)
{
    const auto pixel = Analysis::pixelLocation(fraction.x(), fraction.y(), image.width(), image.height());
    if (!pixel)
        return std::nullopt;
    const auto rect
        = Analysis::cropRect(pixel->first, pixel->second, std::llround(side), image.width(), image.height());
    if (!rect)
        return std::nullopt;
    return QRect(int(rect->x), int(rect->y), int(rect->side), int(rect->side));
}

QImage MagnifierGlass::crop(const Branwick::ViewerImage& image, const QRect& square)
{
    if (image.levels.empty())
        return {};
    const Branwick::ViewerImage::Level& level = image.full();
    // This QImage only wraps the level's memory; copy() then allocates new pixels, so the result
    // stays valid after the bitmap is gone.
    const QImage whole(
        level.pixels.data(), level.width, level.height, level.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    return whole.copy(square);
}

std::optional<MagnifierGlass::Geometry> MagnifierGlass::glassGeometry() const
{
    if (!m_image || !m_reading)
        return std::nullopt;
    Geometry result;
    result.diameter = GlassGeometry::fittedDiameter(m_step.glassDiameter(Branwick::scale(m_coverage)), QSizeF(size()));
    result.centre = GlassGeometry::glassCentre(m_reading->viewPoint, result.diameter, QSizeF(size()));
    const double side
        = GlassGeometry::sourcePixels(m_step.percent(), result.diameter, devicePixelRatioF(), m_image->scaleToFile());
    // The source may be empty while the diameter and centre are valid; the glass is then still
    // drawn, but without pixels.
    result.source = cropAround(*m_image, m_reading->imageFraction, side);
    return result;
}

void MagnifierGlass::paintEvent(QPaintEvent*)
{
    const std::optional<Geometry> glass = glassGeometry();
    if (!glass)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF circle(0, 0, glass->diameter, glass->diameter);
    circle.moveCenter(glass->centre);
    QPainterPath disc;
    disc.addEllipse(circle);
    // A soft shadow below the glass, outside the disc only: the pixels in it are shown as they are.
    {
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        painter.setClipPath(outside.subtracted(disc));
        painter.setPen(Qt::NoPen);
        // The rings go from largest to smallest with alphas 3, 10, 17 and 25. As each smaller
        // ellipse also lies over the larger ones, the shadow darkens towards the disc.
        for (int ring = 8; ring > 0; ring -= 2) {
            painter.setBrush(QColor(0, 0, 0, int(115 / 8.0 * (9 - ring) / 4)));
            painter.drawEllipse(circle.translated(0, 3).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0));
        }
    }
    painter.setClipPath(disc);
    if (glass->source) {
        // Smoothing is off so that enlarged pixels keep hard edges instead of blending into each
        // other.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const Branwick::ViewerImage::Level& level = m_image->full();
        const QImage whole(
            level.pixels.data(), level.width, level.height, level.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        painter.fillRect(circle, Qt::black);
        painter.drawImage(circle, whole, QRectF(*glass->source));
    } else {
        painter.fillRect(circle, QColor(0, 0, 0, 77));
    }
    // The soft inner rim: black at 35 % fading inwards over about three points, strokes only.
    painter.setBrush(Qt::NoBrush);
    // The three strokes have alphas 89, 59 and 29, each one unit further in; the half-unit inset
    // keeps a stroke of width 1 inside the circle.
    for (int step = 0; step < 3; ++step) {
        painter.setPen(QPen(QColor(0, 0, 0, 89 * (3 - step) / 3), 1));
        painter.drawEllipse(circle.adjusted(step + 0.5, step + 0.5, -step - 0.5, -step - 0.5));
    }
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace BranwickUI
