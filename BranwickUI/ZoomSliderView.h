#pragma once

// The compact zoom control of an image display: zoom out, a logarithmic slider from the fit
// magnification to 400 % of actual pixels, zoom in and a menu of the zoom presets. It reads a
// ZoomController and calls its commands, so it drives whichever display installed them; with no
// controller it is disabled.
//
// Thread affinity: GUI thread only. Owned by its parent widget; does not own the controller, which
// it follows until the controller is destroyed or replaced.

#include <QKeySequence>
#include <QPointer>
#include <QWidget>

class QMenu;
class QSlider;
class QToolButton;

namespace Branwick {
class ZoomController;
}

namespace BranwickUI {

class ZoomSliderView : public QWidget {
    Q_OBJECT
public:
    // Slider steps between fit and 400 %: fine enough to look continuous.
    static constexpr int sliderSteps = 10000;

    // The keys that zoom the same display, named in the buttons' tips; empty where none does.
    struct Keys {
        QKeySequence zoomIn;
        QKeySequence zoomOut;
    };

    explicit ZoomSliderView(QWidget* parent = nullptr);
    ZoomSliderView(const Keys& keys, QWidget* parent);

    void setController(Branwick::ZoomController* controller);
    Branwick::ZoomController* controller() const { return m_controller; }

    // For tests and the toolbar's tips.
    QSlider* slider() const { return m_slider; }
    QMenu* presetMenu() const { return m_presets; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QToolButton* presetButton() const { return m_presetButton; }

private:
    void refresh();
    void sliderMoved(int value);
    void rebuildPresets();

    QPointer<Branwick::ZoomController> m_controller;
    QToolButton* m_zoomOut = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QToolButton* m_presetButton = nullptr;
    QMenu* m_presets = nullptr;
    QMetaObject::Connection m_connection;
    bool m_refreshing = false;
};

} // namespace BranwickUI
