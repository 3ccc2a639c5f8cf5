#pragma once

// The application's style: Fusion, with scroll bars drawn in bands across their length. Fusion
// fills and lines a bar's full length, and the raster engine splits a fill that tall across Qt's
// thread pool and waits for every piece: over a millisecond per scroll bar on every scroll step or
// list change, more when the pool is busy. Short bands are filled on the painting thread.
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
