#pragma once

// The application's style: Fusion, with each scroll bar's groove kept as an opaque pixmap per size
// and palette, and a long slider drawn in short bands. Fusion fills and lines a bar's full length,
// and the raster engine splits a fill that tall across Qt's thread pool and waits for every piece:
// over a millisecond per scroll bar on every scroll step or list change, more when the pool is
// busy. The pixels are Fusion's.
//
// Thread affinity: GUI thread only.

#include <QPixmap>
#include <QProxyStyle>

namespace BranwickUI {

class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;

private:
    mutable QPixmap m_scratch;
};

} // namespace BranwickUI
