#pragma once

// The image surface of the media viewer: one still image (or an animated GIF played from its file)
// at any magnification between 0.02 and 40 points per image pixel, fitted, zoomed with the wheel,
// pinch or commands, panned by dragging or with the arrows, with an optional clipping overlay drawn
// over the image without interpolation. Only the visible part is painted, from the halved copy of
// the image nearest the size on screen.
//
// The view publishes its magnification, fit, actual-pixels magnification, mode and visible centre
// into a ZoomController and installs its eight commands there. Its owner gets pointer readings,
// magnifier keys, navigation and dismissal through callbacks, and hands it the data of a drag out
// (the file, copied or linked, never moved).
//
// In a compare pane the view also leads and follows its neighbours: after the user's own zooms and
// pans (not wheel scrolling, resizes or image changes) it reports its zoom relative to actual
// pixels and its visible centre, unless they are within 0.001 and 0.002 of what it last reported;
// as a follower it applies another pane's state, never smaller than its own fit, without reporting
// it back.
//
// Document units: the image is laid out at documentSize (by default the bitmap's own size); the
// media viewer passes the file's pixel size, so an image decoded smaller than its file still
// zooms and measures in the file's pixels.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the controller belongs to the owner
// and may outlive the view, whose installed commands then do nothing.

#include "Branwick/Magnifier.h"
#include "Branwick/ViewerImage.h"
#include "Branwick/ViewerSource.h"
#include "Branwick/ZoomMath.h"

#include "CompareSyncBus.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMovie;
class QVariantAnimation;

namespace Branwick {
class ZoomController;
}

namespace BranwickUI {

class ZoomableImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ZoomableImageView(QWidget* parent = nullptr);
    ~ZoomableImageView() override;

    // --- Inputs ---
    // A different image (another object) applies the mode again (fit unless preservesZoomAcrossImages
    // keeps a free zoom); the same object again changes nothing.
    void setImage(Branwick::ViewerImageRef image, QSizeF documentSize = {});
    // An animated GIF shown in place of the still image; empty for none.
    void setAnimatedImagePath(const QString& path);
    void setController(Branwick::ZoomController* controller);
    void setBackgroundColor(const QColor& color);
    void setAllowsUpscaling(bool allows) { m_allowsUpscaling = allows; }
    void setArrowsAlwaysNavigate(bool always) { m_arrowsAlwaysNavigate = always; }
    void setPreservesZoomAcrossImages(bool preserves) { m_preservesZoomAcrossImages = preserves; }
    // Stretched over the whole image, nearest pixel; a null image removes it.
    void setClippingOverlay(const QImage& overlay);
    void setIsActivePane(std::function<bool()> isActive) { m_isActivePane = std::move(isActive); }
    void setOnFocusClaimed(std::function<void()> callback) { m_onFocusClaimed = std::move(callback); }
    void setDragOutData(std::function<std::unique_ptr<QMimeData>()> provider) { m_dragOutData = std::move(provider); }
    // Pointer tracking is on only while a callback is set.
    void setOnPointerMoved(std::function<void(const std::optional<Branwick::PointerReading>&)> callback);
    void setOnMagnifierKey(std::function<bool(Branwick::MagnifierKey)> callback)
    {
        m_onMagnifierKey = std::move(callback);
    }
    void setOnNavigate(std::function<void(int)> callback) { m_onNavigate = std::move(callback); }
    void setOnDismiss(std::function<void()> callback) { m_onDismiss = std::move(callback); }
    // --- Synchronised zoom ---
    using SyncFollower = std::function<void(const CompareSyncBus::State&)>;
    void setOnUserZoomOrPan(std::function<void(const CompareSyncBus::State&)> callback)
    {
        m_onUserZoomOrPan = std::move(callback);
    }
    // Registers this view's follower under syncIdentity() the first time it is called; the view
    // unregisters itself when it goes.
    void setSyncTarget(std::function<void(CompareSyncBus::Identity, SyncFollower)> registerTarget,
        std::function<void(CompareSyncBus::Identity)> unregisterTarget);
    CompareSyncBus::Identity syncIdentity() const { return this; }
    // A neighbour's state: free mode, its zoom on this display (at least the fit), then its centre.
    void applySyncState(const CompareSyncBus::State& state);
    // Reports the current zoom and centre as after a user zoom or pan.
    void reportUserZoomOrPan();

    // --- State ---
    double magnification() const { return m_magnification; }
    // An animated zoom is under way; magnification() reaches its target when it ends.
    bool isZooming() const { return m_animation != nullptr; }
    Branwick::ZoomMode mode() const { return m_mode; }
    double actualMagnification() const;
    double fitMagnification() const;
    QSizeF documentSize() const { return m_documentSize; }
    const Branwick::ViewerImageRef& image() const { return m_image; }
    // Where the document's top-left corner is drawn in the viewport, in points.
    QPointF documentOrigin() const;
    // The visible part of the document, in document units.
    QRectF visibleDocumentRect() const;
    bool hasClippingOverlay() const { return !m_overlay.isNull(); }

    // --- Commands (also installed into the controller) ---
    void zoomIn();
    void zoomOut();
    void actualSize();
    void zoomToFit();
    void applyMode(const Branwick::ZoomMode& mode);
    void setMagnificationCommand(double magnification);
    void setVisibleCenter(QPointF fraction);

    // Handles a key as the window-wide key monitor does; true when consumed.
    bool handleMonitoredKey(QKeyEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void installCommands();
    void claimKeyFocus();
    void setMode(const Branwick::ZoomMode& mode);
    void publishState();
    // Shows magnification m with the document point anchor at the viewport point at.
    void setMagnificationAt(double magnification, QPointF anchor, QPointF at);
    void animateMagnification(double target, QPointF anchor);
    void reapplyMode(bool animated);
    // The current mode's magnification for the viewport without the scroll bars a fitted image
    // does not need; none in free mode.
    std::optional<double> targetMagnification() const;
    // The magnification a zoom step by factor lands on.
    double steppedMagnification(double factor) const;
    // The room an automatic scroll bar of that orientation takes from the viewport when shown.
    int scrollBarRoom(Qt::Orientation orientation) const;
    // The viewport once content of this size has the scroll bars it needs; which ones it needs.
    QSize scrolledViewportSize(QSizeF content, bool* horizontal, bool* vertical) const;
    void refreshForViewport();
    void updateScrollRanges();
    void panByArrow(int dx, int dy);
    void updatePointer(QPointF viewportPoint);
    bool beginFileDrag(QPointF viewportPoint);
    QPointF viewportCentre() const;
    QPointF documentPointAt(QPointF viewportPoint) const;
    void rebuildLevels();

    QPointer<Branwick::ZoomController> m_controller;
    Branwick::ViewerImageRef m_image;
    std::vector<QImage> m_levels; // wrappers of the image's levels, sharing its pixels
    QSizeF m_documentSize;
    QString m_animatedPath;
    QMovie* m_movie = nullptr;
    QImage m_overlay;
    QColor m_background;
    double m_magnification = 1.0;
    Branwick::ZoomMode m_mode = Branwick::ZoomMode::fit();
    bool m_allowsUpscaling = false;
    bool m_arrowsAlwaysNavigate = false;
    bool m_preservesZoomAcrossImages = false;
    std::function<bool()> m_isActivePane;
    std::function<void()> m_onFocusClaimed;
    std::function<std::unique_ptr<QMimeData>()> m_dragOutData;
    std::function<void(const std::optional<Branwick::PointerReading>&)> m_onPointerMoved;
    std::function<bool(Branwick::MagnifierKey)> m_onMagnifierKey;
    std::function<void(int)> m_onNavigate;
    std::function<void()> m_onDismiss;
    std::function<void(const CompareSyncBus::State&)> m_onUserZoomOrPan;
    std::function<void(CompareSyncBus::Identity)> m_unregisterSyncTarget;
    bool m_syncRegistered = false;
    std::optional<CompareSyncBus::State> m_lastBroadcast;
    QVariantAnimation* m_animation = nullptr;
    // A press that may become a pan or a file drag.
    std::optional<QPointF> m_pressPoint;
    bool m_panning = false;
    bool m_fileDragInFlight = false;
    QPoint m_panStartScroll;
    bool m_settingScroll = false;
};

} // namespace BranwickUI
