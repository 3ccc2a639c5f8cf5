#pragma once

// The glass style of the magnifier: a circle over the viewer's image, centred on the pointer, that
// shows the pixels under it enlarged to the magnifier's step while the picture keeps its zoom. It
// covers the zoomable view, takes no mouse events and draws only while it has an image and a
// pointer reading.
//
// Thread affinity: GUI thread only. Owned by its parent widget (the viewer pane).

#include "Branwick/Magnifier.h"
#include "Branwick/ViewerImage.h"
#include "Branwick/ViewerSource.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace BranwickUI {

class MagnifierGlass : public QWidget {
    Q_OBJECT
public:
    explicit MagnifierGlass(QWidget* parent = nullptr);

    // image: the bitmap on screen; its scaleToFile() says how many of its pixels make a file pixel.
    void setInputs(Branwick::ViewerImageRef image, std::optional<Branwick::PointerReading> reading,
        Branwick::MagnifierStep step, Branwick::MagnifierCoverage coverage);

    // What the glass would show now: its diameter, centre and the image square it magnifies.
    struct Geometry {
        double diameter = 0;
        QPointF centre;
        std::optional<QRect> source; // in pixels of the bitmap
    };
    std::optional<Geometry> glassGeometry() const;

    // The square of a bitmap around a pointer fraction, as the glass and the palette cut it.
    static std::optional<QRect> cropAround(const Branwick::ViewerImage& image, QPointF fraction, double side);
    // The bitmap's pixels in that square, sharing nothing with it.
    static QImage crop(const Branwick::ViewerImage& image, const QRect& square);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Branwick::ViewerImageRef m_image;
    std::optional<Branwick::PointerReading> m_reading;
    Branwick::MagnifierStep m_step;
    Branwick::MagnifierCoverage m_coverage = Branwick::MagnifierCoverage::standard;
};

} // namespace BranwickUI
