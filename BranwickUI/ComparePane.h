#pragma once

// One cell of the compare window: one compared item as a zoomable image on black, with a caption
// bar (name, dimensions and size, a "Preview" badge, the application's accessory and a zoom slider),
// a frame that marks the focused pane, the histogram and pixel inspector panels, the clipping
// overlay, a progress indicator while the image loads, and a placeholder once the item has left
// the catalogue.
//
// The pane belongs to a slot of the window: stepping puts another item into it and the pane keeps
// its zoom controller, its zoom mode and the image shown until the new one arrives. Loading and
// analysis run off the main thread (the shared image loader, the thumbnail reader for previews, the
// thread pool for the analysis buffer); every result carries the run it belongs to and is dropped
// when a newer run of this pane started meanwhile or its item is no longer compared, so a late
// result never shows an older image, nor one of an item that has left the pane.
//
// The pane leads and follows the window's sync bus through its image view (zoom relative to actual
// pixels and the visible centre, while Scroll Lock is on) and reports the pointer to the inspector
// bus while the pixel inspector is on.
//
// Thread affinity: GUI thread only. Owned by the compare content; the session and the inspector bus
// outlive it, the sync bus is shared with it.

#include "CompareInspectorBus.h"
#include "CompareSyncBus.h"

#include "Branwick/CompareSession.h"
#include "Branwick/ImageAnalysis.h"
#include "Branwick/ZoomController.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;

namespace BranwickUI {

class ElidedLabel;
class HistogramPanel;
class PixelInspectorPanel;
class ZoomSliderView;
class ZoomableImageView;

class ComparePane : public QWidget {
    Q_OBJECT
public:
    // Fills the context menu of the pane's item.
    using Menu = std::function<void(QMenu&, const Branwick::ViewerItem&)>;
    // Makes the caption bar's accessory for an item; called again when another item is stepped in.
    using Accessory = std::function<QWidget*(const Branwick::ViewerItem&, QWidget* parent)>;

    // The window-wide switches every pane follows.
    struct Switches {
        bool scrollLocked = false;
        bool showsPixelInspector = false;
        bool showsHistogram = false;
        bool showsClipping = false;
        std::uint8_t highlightThreshold = 250;
        std::uint8_t shadowThreshold = 5;
        bool operator==(const Switches&) const = default;
    };

    ComparePane(Branwick::CompareSession& session, std::shared_ptr<CompareSyncBus> syncBus,
        CompareInspectorBus& inspectorBus, QString removedTitle, QString removedDetail, Menu menu, Accessory accessory,
        QWidget* parent = nullptr);
    ~ComparePane() override;

    // The slot's item now; its record may be a newer one of the same item.
    void setItem(const Branwick::ViewerItem& item);
    const Branwick::ViewerItem& item() const { return m_item; }
    void setSwitches(const Switches& switches);
    const Switches& switches() const { return m_switches; }

    // "6000 × 4000 · 12.3 MB": the dimensions and the file size, each left out when unknown.
    static QString infoText(const Branwick::ViewerItem& item);

    // --- State ---
    Branwick::ZoomController& zoomController() { return *m_zoom; }
    // Present while an image is shown and the item has not left the catalogue.
    ZoomableImageView* imageView() const { return m_imageView; }
    const Branwick::ViewerImageRef& image() const { return m_image; }
    bool showingStandIn() const { return m_showingStandIn; }
    bool isLoading() const { return m_isLoading; }
    bool hasAnalysis() const { return m_analysis != nullptr; }
    const Branwick::ImageAnalysis::Histogram& histogram() const { return m_histogram; }
    bool hasClippingMask() const { return !m_clippingMask.isNull(); }
    // Analysis buffers built since the pane was made.
    int analysisBuildCount() const { return m_analysisBuilds; }
    bool isFocused() const;
    bool isRemoved() const;
    HistogramPanel* histogramPanel() const { return m_histogramPanel; }
    PixelInspectorPanel* pixelInspector() const { return m_inspector; }
    QWidget* removedPlaceholder() const { return m_removed; }
    QWidget* captionBar() const { return m_caption; }
    QWidget* accessory() const { return m_accessory; }
    QString captionName() const;
    QString captionInfo() const;
    bool showsPreviewBadge() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void sessionChanged();
    void refreshTasks();
    void startLoad();
    void startPreview(std::uint64_t run);
    void finishLoad(std::uint64_t run);
    void showImage(Branwick::ViewerImageRef image, bool standIn);
    void startAnalysis();
    void updateClippingMask();
    void updateInspector();
    void updateLayers();
    void updateCaption();
    void layoutChildren();
    void setLoading(bool loading);
    bool isTarget(std::int64_t id) const;
    void ensureImageView();
    void configureImageView();

    Branwick::CompareSession& m_session;
    QPointer<Branwick::CompareSession> m_sessionAlive;
    std::shared_ptr<CompareSyncBus> m_syncBus;
    CompareInspectorBus& m_inspectorBus;
    const QString m_removedTitle;
    const QString m_removedDetail;
    Menu m_menu;
    Accessory m_accessoryFactory;
    Branwick::ViewerItem m_item;
    bool m_hasItem = false;
    Switches m_switches;

    Branwick::ZoomController* m_zoom = nullptr; // a child
    ZoomableImageView* m_imageView = nullptr;
    QWidget* m_removed = nullptr;
    QProgressBar* m_progress = nullptr;
    HistogramPanel* m_histogramPanel = nullptr;
    PixelInspectorPanel* m_inspector = nullptr;
    QWidget* m_caption = nullptr;
    QHBoxLayout* m_captionLayout = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_previewBadge = nullptr;
    QWidget* m_accessory = nullptr;
    std::int64_t m_accessoryItemID = 0;
    ZoomSliderView* m_slider = nullptr;
    QWidget* m_frame = nullptr;

    // Loading
    QString m_loadIdentity;
    std::uint64_t m_loadRun = 0;
    std::stop_source m_loadStop;
    Branwick::ViewerImageRef m_image;
    bool m_showingStandIn = false;
    bool m_isLoading = false;
    // Analysis
    QString m_analysisIdentity;
    std::uint64_t m_analysisRun = 0;
    std::shared_ptr<const Branwick::ImageAnalysis::Buffer> m_analysis;
    Branwick::ImageAnalysis::Histogram m_histogram = Branwick::ImageAnalysis::Histogram::empty();
    QImage m_clippingMask;
    int m_analysisBuilds = 0;
};

} // namespace BranwickUI
