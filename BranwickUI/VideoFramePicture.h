#pragma once

// A decoded video frame as a picture to paint. The YUV and grey layouts that players hand out are
// converted to 32-bit RGB by libswscale at the frame's own size, with the frame's matrix and range;
// RGB layouts are wrapped without a copy; anything else goes through QVideoFrame::toImage(). At
// 1080p the conversion costs a fifth of what toImage() does, which is what lets the main thread
// paint a 30-frame-per-second clip and still have time for everything drawn over it.
// The picture is left as stored; the rotation and mirroring it should be shown with come with it.
//
// Thread affinity: a converter is used by one thread at a time (it keeps its scaler between
// frames); pictures are values. A picture that wraps a frame keeps that frame mapped until the
// last copy of its image goes.

#include <QImage>
#include <QTransform>
#include <QVideoFrame>

#include <array>

struct SwsContext;

namespace BranwickUI {

struct VideoFramePicture {
    QImage image; // null when the frame could not be read
    int rotation = 0; // degrees clockwise, 0, 90, 180 or 270, to show the image upright
    bool mirrored = false; // flipped about its vertical axis once upright
    bool bottomUp = false; // rows stored from the bottom up

    // The size the picture takes on screen, rotation applied.
    QSizeF displaySize() const;
    // Maps the image's own rectangle onto target, a rectangle of displaySize()'s proportions.
    QTransform transformOnto(const QRectF& target) const;
};

class VideoFrameConverter {
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // Never throws; an invalid or unreadable frame gives a picture with a null image.
    VideoFramePicture picture(const QVideoFrame& frame);

private:
    SwsContext* m_scaler = nullptr;
    std::array<int, 3> m_sourceKey {}; // the width, height and layout m_scaler converts
    int m_colourKey = -1; // the matrix and range m_scaler was last set to
};

} // namespace BranwickUI
