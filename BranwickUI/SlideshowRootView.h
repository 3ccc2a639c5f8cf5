#pragma once

// The view of a running slideshow, full screen and inside the catalogue window: a black stage with
// the current slide (and, during a crossfade or push, the outgoing one) fitted to the view, the
// black overlay of a fade, the five-star flash after a rating, and the heads-up display (HUD): the
// slide counter, back, play/pause, forward, the time per slide, the volume, the transition menu
// and stop. The HUD shows when the pointer moves and hides 2.5 seconds later unless pinned. The
// view keeps no show state beyond the HUD's visibility: it maps the model's values and calls its
// operations.
//
// Thread affinity: GUI thread only. The model outlives the view (its host drops the view first).

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowModel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace BranwickUI {

class SlideshowVideoLayerView;

class SlideshowRootView : public QWidget {
    Q_OBJECT
public:
    static constexpr double hudHideSeconds = 2.5;

    SlideshowRootView(Branwick::SlideshowModel& model, std::function<void()> onStop, QWidget* parent = nullptr);
    ~SlideshowRootView() override;

    Branwick::SlideshowModel& model() const { return m_model; }
    bool hudVisible() const { return m_hudVisible; }
    // Whether the bar is on screen: shown or pinned.
    bool hudShown() const;
    void showHUD();

    // For tests and the accessibility layer: the HUD's texts and controls.
    QString counterText() const;
    QString durationText() const;
    QString flashText() const; // the flash's accessible text; empty without a flash
    QToolButton* hudButton(const QString& name) const;
    QWidget* hud() const { return m_hud; }
    // The rectangles a slide takes on a stage of this size (the outgoing one first), as drawn now.
    static QRectF fittedRect(QSizeF picture, QSizeF stage);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Overlay;
    void modelChanged();
    void hideHUD();
    void refreshHUD();
    void attachVideos();
    QImage pictureOf(const Branwick::SlideshowModel::Slide& slide, QSize target) const;
    double offsetOf(bool outgoing) const;

    Branwick::SlideshowModel& m_model;
    std::function<void()> m_onStop;
    bool m_hudVisible = false;
    bool m_pinned = false;
    std::optional<Branwick::SlideshowClock::Handle> m_hideTask;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The frames of the current and the outgoing slide's players, painted by paintEvent.
    SlideshowVideoLayerView* m_currentVideo = nullptr;
    SlideshowVideoLayerView* m_outgoingVideo = nullptr;
    Overlay* m_overlay = nullptr;
    QWidget* m_hud = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_duration = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_transitionButton = nullptr;
};

} // namespace BranwickUI
