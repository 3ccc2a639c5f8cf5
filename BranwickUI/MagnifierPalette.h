#pragma once

// The palette style of the magnifier: a small floating window titled "Magnifier" that shows the
// pixels under the pointer in the media view, enlarged to the magnifier's step, with a slider for
// the step, the pointed pixel's colour and its position in the file's pixels. Its magnified area
// stays square: the window is always 78 points taller than wide. Unless tests run, its frame is
// remembered under "magnifierPalette".
//
// Thread affinity: GUI thread only. The presenter is owned by the session's viewer part (through
// the window's adapter); it owns the palette window while it is open.

#include "WindowPresenter.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QSettings;
class QSlider;

namespace Branwick {
class ViewerSession;
}

namespace BranwickUI {

class MagnifierPaletteView : public QWidget {
    Q_OBJECT
public:
    static constexpr int controlsHeight = 78;
    static constexpr int minimumWidth = 180;

    MagnifierPaletteView(Branwick::ViewerSession& session, QSettings* settings, QWidget* parent = nullptr);

    // The position in the file's pixels under the pointer, as shown ("X 12  Y 34"); empty without.
    QString positionText() const;
    QString colourText() const;
    bool showsImage() const;

    // Where the readout under the slider goes and what it says, as drawn.
    struct Readout {
        std::optional<QColor> swatch;
        QRect swatchRect;
        QString colour;
        QRect colourRect; // just the text
        QString position; // elided where even its own line is too narrow
        QRect positionRect;
        bool previewNote = false;
        QRect noteRect;
    };
    Readout readoutLayout() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QFont readoutFont() const;
    QFont noteFont() const;

    Branwick::ViewerSession& m_session;
    QSettings* m_settings;
    QSlider* m_slider = nullptr;
    QLabel* m_stepTitle = nullptr;
};

class MagnifierPalettePresenter : public WindowPresenter {
    Q_OBJECT
public:
    using WindowPresenter::WindowPresenter;

    // Opens the palette for a magnified square magnifiedWidth points wide (at least 180), or brings
    // the open one forward keeping its size and place. Without a remembered frame it is placed 40
    // points in from anchor's right edge and 60 below its top.
    void show(Branwick::ViewerSession& session, QSettings* settings, double magnifiedWidth, QWidget* anchor);
    // Resizes the open palette for magnifiedWidth, keeping its top edge.
    void resize(double magnifiedWidth);
    // The window size for a magnified width.
    static QSize frameSize(double magnifiedWidth);
};

} // namespace BranwickUI
