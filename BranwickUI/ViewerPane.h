#pragma once

// The single-item media viewer of a catalogue window: it always shows the session's focused item,
// an image in the zoomable view with the magnifier glass and the analysis panels, a video or audio
// file in the inline player, or the stored thumbnail as a preview when the file cannot be shown
// (missing, on an offline source, not decodable). It lends its zoom and playback controllers to
// the session while it is shown, keeps the magnifier palette open exactly while the palette
// magnifier is on, steps through the display list with the arrow keys and leaves the media view
// with Return and Escape.
//
// Loading never blocks the main thread: images come from the shared ViewerImageLoader, previews
// from the catalogue's thumbnail reader, and the analysis buffer is rendered on the thread pool.
// Every result carries the generation of its request and is dropped when a newer request (another
// item, a rotation, a changed file, a thumbnail rebuild) was made meanwhile. The two neighbouring
// images are prefetched into the loader's cache.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include "Branwick/ImageAnalysis.h"
#include "Branwick/PlaybackController.h"
#include "Branwick/ViewerSession.h"
#include "Branwick/ZoomController.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QMenu;
class QSettings;
class QStackedLayout;

namespace BranwickUI {

class ClippingLegendChip;
class HistogramPanel;
class MagnifierGlass;
class PixelInspectorPanel;
class PlayerView;
class ZoomableImageView;

class ViewerPane : public QWidget {
    Q_OBJECT
public:
    // Fills the context menu of the shown item.
    using ContextMenu = std::function<void(QMenu&, const Branwick::ViewerItem&)>;

    ViewerPane(Branwick::ViewerSession& session, QSettings* settings, QString missingFileDescription,
        ContextMenu contextMenu, QWidget* parent = nullptr);
    ~ViewerPane() override;

    enum class Content { noItem, loading, image, preview, player, fileMissing };
    Content content() const { return m_content; }

    Branwick::ZoomController& zoomController() { return *m_zoom; }
    Branwick::PlaybackController& playbackController() { return *m_playback; }
    ZoomableImageView* imageView() const { return m_imageView; }
    PlayerView* player() const { return m_player; }
    MagnifierGlass* glass() const { return m_glass; }
    HistogramPanel* histogramPanel() const { return m_histogramPanel; }
    PixelInspectorPanel* pixelInspector() const { return m_inspector; }
    ClippingLegendChip* clippingLegend() const { return m_legend; }
    // The placeholder's title and description while no image, preview or player is shown.
    QString placeholderTitle() const;
    QString placeholderText() const;
    // The image or preview on screen; null otherwise.
    const Branwick::ViewerImageRef& shownImage() const;
    const Branwick::ImageAnalysis::Histogram& histogram() const { return m_histogram; }
    bool hasClippingMask() const { return !m_clippingMask.isNull(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showImage(const Branwick::ViewerImageRef& image, bool preview, const Branwick::ViewerItem& item,
        const std::optional<QString>& path);
    void setContent(Content content);
    void startImageLoad(const Branwick::ViewerItem& item, const QString& path);
    void startPreviewLoad(const Branwick::ViewerItem& item);
    void resetAnalysis();
    void startAnalysis();
    void updateClippingMask();
    void updatePanels();
    void updateInspector();
    void updateGlass();
    void layoutOverlays();
    void schedulePrefetch();
    void cancelPrefetch();
    void syncPalette();
    // Gives the keys to the image view while an image is shown, else to the pane.
    void takeFocus();
    void navigate(int delta);
    bool answerMagnifierKey(Branwick::MagnifierKey key);
    void removePlayer();
    bool showsAnimated() const;

    Branwick::ViewerSession& m_session;
    // Null once the session is gone: a window destroys its session before its widgets.
    QPointer<Branwick::ViewerSession> m_sessionAlive;
    QSettings* m_settings;
    const QString m_missingFileDescription;
    ContextMenu m_contextMenu;
    Branwick::ZoomController* m_zoom = nullptr; // children
    Branwick::PlaybackController* m_playback = nullptr;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderTitle = nullptr;
    QLabel* m_placeholderText = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_imagePage = nullptr;
    ZoomableImageView* m_imageView = nullptr;
    MagnifierGlass* m_glass = nullptr;
    HistogramPanel* m_histogramPanel = nullptr;
    PixelInspectorPanel* m_inspector = nullptr;
    ClippingLegendChip* m_legend = nullptr;
    PlayerView* m_player = nullptr;
    Content m_content = Content::noItem;
    bool m_reclaimsFocus = false; // an embedded window took the keyboard; the pane takes it back

    std::optional<Branwick::ViewerItem> m_item;
    // Image load
    QString m_imageIdentity;
    std::uint64_t m_imageGeneration = 0;
    std::stop_source m_imageStop;
    Branwick::ViewerImageRef m_loadedImage;
    bool m_loadFailed = false;
    // Preview load
    QString m_previewIdentity;
    std::uint64_t m_previewGeneration = 0;
    Branwick::ViewerImageRef m_fallbackImage;
    bool m_fallbackFailed = false;
    bool m_showsPreview = false;
    // Analysis of the shown image
    std::uint64_t m_analysisGeneration = 0;
    Branwick::ViewerImageRef m_analysedImage;
    bool m_analysisRunning = false;
    std::shared_ptr<const Branwick::ImageAnalysis::Buffer> m_analysis;
    Branwick::ImageAnalysis::Histogram m_histogram = Branwick::ImageAnalysis::Histogram::empty();
    QImage m_clippingMask;
    // Prefetch of the neighbours
    std::stop_source m_prefetchStop;
};

} // namespace BranwickUI
