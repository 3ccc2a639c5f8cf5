/*
 * Turns a decoded video frame into a QImage plus the rotation, mirroring and row order to paint it
 * with. A frame takes one of three routes: wrapped in place when Qt has an image format for its
 * pixels, converted by swscale when its layout is in the table, or handed to toImage(). The scaler
 * and its colour settings are kept between frames, so a clip of constant size and format sets them
 * up once. To paint, displaySize() gives the proportions of the target and transformOnto() the
 * mapping onto it.
 */
#include "VideoFramePicture.h"

#include <QVideoFrameFormat>

#include <array>
#include <optional>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace BranwickUI {

namespace {

// Pairs the format swscale is told with the frame plane each of its slots reads; -1 leaves a slot
// null.
struct SwscaleLayout {
    AVPixelFormat format;
    std::array<int, 3> planes; // the frame's plane feeding each of swscale's
};

std::optional<SwscaleLayout> swscaleLayoutOf(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_YUV420P:
        return SwscaleLayout { AV_PIX_FMT_YUV420P, { 0, 1, 2 } };
    // Slot 1 (U) reads frame plane 2 and slot 2 (V) reads plane 1, so the frame passes as plain
    // YUV420P.
    case F::Format_YV12: // V before U
        return SwscaleLayout { AV_PIX_FMT_YUV420P, { 0, 2, 1 } };
    case F::Format_YUV422P:
        return SwscaleLayout { AV_PIX_FMT_YUV422P, { 0, 1, 2 } };
    case F::Format_YUV420P10:
        return SwscaleLayout { AV_PIX_FMT_YUV420P10LE, { 0, 1, 2 } };
    case F::Format_NV12:
        // Chroma is interleaved in one plane, so the third slot stays empty. NV21 differs in the
        // format named, not in the planes.
        return SwscaleLayout { AV_PIX_FMT_NV12, { 0, 1, -1 } };
    case F::Format_NV21:
        return SwscaleLayout { AV_PIX_FMT_NV21, { 0, 1, -1 } };
    case F::Format_P010:
        return SwscaleLayout { AV_PIX_FMT_P010LE, { 0, 1, -1 } };
    case F::Format_P016:
        return SwscaleLayout { AV_PIX_FMT_P016LE, { 0, 1, -1 } };
    case F::Format_UYVY:
        return SwscaleLayout { AV_PIX_FMT_UYVY422, { 0, -1, -1 } };
    case F::Format_YUYV:
        return SwscaleLayout { AV_PIX_FMT_YUYV422, { 0, -1, -1 } };
    case F::Format_Y8:
        return SwscaleLayout { AV_PIX_FMT_GRAY8, { 0, -1, -1 } };
    case F::Format_Y16:
        return SwscaleLayout { AV_PIX_FMT_GRAY16LE, { 0, -1, -1 } };
    default:
        return std::nullopt;
    }
}

int degreesOf(QVideoFrame::RotationAngle angle)
{
    switch (angle) {
    case QVideoFrame::Rotation90:
        return 90;
    case QVideoFrame::Rotation180:
        return 180;
    case QVideoFrame::Rotation270:
        return 270;
    default:
        return 0;
    }
}

// Cleanup function for the wrapped image: QImage calls it once no image shares the pixels. It owns
// the heap copy of the frame made in picture().
void unmapHeldFrame(void* info)
{
    auto* frame = static_cast<QVideoFrame*>(info);
    frame->unmap();
    delete frame;
}

} // namespace

QSizeF VideoFramePicture::displaySize() const
{
    const QSizeF size = image.size();
    // At 90 degrees a 1920 x 1080 image is shown as 1080 x 1920.
    return rotation % 180 == 0 ? size : size.transposed();
}

QTransform VideoFramePicture::transformOnto(const QRectF& target) const
{
    // A null image has no width or height to divide by, so the identity is returned.
    if (image.isNull())
        return {};
    const double width = image.width();
    const double height = image.height();
    // The scale acts before the rotation, so on a quarter turn the image's width lands along the
    // target's height. For 1920 x 1080 at 90 degrees onto 540 x 960, sx is 960 / 1920 = 0.5 and sy
    // is 540 / 1080 = 0.5.
    const bool sideways = rotation % 180 != 0;
    const double sx = (sideways ? target.height() : target.width()) / width;
    const double sy = (sideways ? target.width() : target.height()) / height;
    // Read from the last call up: centre the image on the origin, flip the rows when stored bottom
    // up, scale, turn upright, mirror, and move to the target's centre.
    QTransform transform;
    transform.translate(target.center().x(), target.center().y());
    transform.scale(mirrored ? -1 : 1, 1);
    transform.rotate(rotation);
    transform.scale(sx, bottomUp ? -sy : sy);
    transform.translate(-width / 2, -height / 2);
    return transform;
}

VideoFrameConverter::~VideoFrameConverter()
{
    sws_freeContext(m_scaler);
}

VideoFramePicture VideoFrameConverter::picture(const QVideoFrame& frame)
{
    VideoFramePicture result;
    if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0)
        return result;
    const QVideoFrameFormat surface = frame.surfaceFormat();
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    result.rotation = degreesOf(frame.rotationAngle());
    result.mirrored = frame.mirrored();
    result.bottomUp = surface.scanLineDirection() == QVideoFrameFormat::BottomToTop;

    if (const QImage::Format imageFormat = QVideoFrameFormat::imageFormatFromPixelFormat(format);
        imageFormat != QImage::Format_Invalid) {
        // The image reads the frame's own memory, which stays mapped while the image lives.
        auto* held = new QVideoFrame(frame);
        // Until the image exists nothing else owns the held frame, so a failed map must delete it
        // here.
        if (!held->map(QVideoFrame::ReadOnly)) {
            delete held;
            return result;
        }
        const uchar* bits = held->bits(0);
        result.image
            = QImage(bits, held->width(), held->height(), held->bytesPerLine(0), imageFormat, unmapHeldFrame, held);
        return result;
    }

    const std::optional<SwscaleLayout> layout = swscaleLayoutOf(format);
    if (!layout) {
        // toImage() hands the picture over upright.
        VideoFramePicture upright;
        // The rotation and flips gathered in result are left behind; applied again they would turn
        // the picture twice.
        upright.image = frame.toImage();
        return upright;
    }
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return result;
    const int width = mapped.width();
    const int height = mapped.height();
    std::array<const uint8_t*, 4> source {};
    std::array<int, 4> sourceStride {};
    for (std::size_t i = 0; i < layout->planes.size(); ++i) {
        const int plane = layout->planes[i];
        if (plane < 0)
            continue;
        if (plane >= mapped.planeCount()) {
            mapped.unmap();
            return result;
        }
        source[i] = mapped.bits(plane);
        sourceStride[i] = mapped.bytesPerLine(plane);
    }
    // At the frame's own size swscale takes its unscaled path: a colour conversion, no filtering.
    // A scaler made anew for another size or layout starts with the default colours.
    const std::array<int, 3> sourceKey { width, height, int(layout->format) };
    if (sourceKey != m_sourceKey) {
        m_sourceKey = sourceKey;
        // No real colour key is negative, so -1 forces the colour details to be set on the new
        // scaler.
        m_colourKey = -1;
    }
    // The call may free the old context and return another, so the member must take the result.
    m_scaler = sws_getCachedContext(m_scaler, width, height, layout->format, width, height, AV_PIX_FMT_RGB32,
        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        mapped.unmap();
        return result;
    }
    const bool fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full;
    // A colour space other than BT.709 and BT.2020, undefined included, is read as BT.601.
    const int matrix = surface.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ? SWS_CS_ITU709
        : surface.colorSpace() == QVideoFrameFormat::ColorSpace_BT2020             ? SWS_CS_BT2020
                                                                                   : SWS_CS_ITU601;
    // One number for both settings: matrix value 1 gives 2 for limited range and 3 for full.
    const int colourKey = matrix * 2 + (fullRange ? 1 : 0);
    if (colourKey != m_colourKey) {
        // Output is full range; brightness 0 and contrast and saturation of 65536 (1.0 in 16.16
        // fixed point) leave the picture unadjusted.
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
            1, 0, 1 << 16, 1 << 16);
        m_colourKey = colourKey;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        mapped.unmap();
        return result;
    }
    uint8_t* destination[4] = { image.bits(), nullptr, nullptr, nullptr };
    const int destinationStride[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    const int rows = sws_scale(m_scaler, source.data(), sourceStride.data(), 0, height, destination, destinationStride);
    // The converted pixels are in the image's own memory, so the frame is no longer needed.
    mapped.unmap();
    if (rows == height)
        result.image = std::move(image);
    return result;
}

} // namespace BranwickUI
