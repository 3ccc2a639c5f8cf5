#pragma once

// What the media viewer needs of a catalogue window's session, so that the viewer knows nothing of
// catalogues, databases or windows: the focused item, its file, its neighbours, the analysis
// switches, the magnifier, the stored thumbnails for previews, and the controllers and images the
// viewer lends back while it is on screen (which the menus and the status bar read). The lent
// properties are plain stored state here; the rest is answered by the application's session part.
//
// Thread affinity: GUI thread only. Owned by the catalogue session; views hold a reference while
// they exist.

#include "MagnifierModel.h"
#include "MediaKind.h"
#include "PlaybackController.h"
#include "ThumbnailProvider.h"
#include "ViewerImage.h"
#include "ViewerSource.h"
#include "ZoomController.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Branwick {

// The item as the viewer reads it, copied when the focus changes.
struct ViewerItem {
    std::int64_t id = 0;
    QString name;
    std::int64_t rootID = 0;
    MediaKind kind = MediaKind::image;
    std::optional<QString> contentTypeIdentifier;
    bool isMissing = false;
    int rotation = 0;
    QString fileStamp; // changes when the file's size or modification time does
    std::optional<std::int64_t> orientedPixelWidth;
    std::optional<std::int64_t> orientedPixelHeight;
    std::optional<std::int64_t> fileSize;
    bool operator==(const ViewerItem&) const = default;

    // An animated GIF, which the viewer plays from its file.
    bool isAnimated() const;
};

enum class MoveDirection { up, down, left, right };

class ViewerSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // --- Read ---
    virtual std::optional<ViewerItem> focusedItem() const = 0;
    virtual std::optional<std::int64_t> focusedItemID() const = 0;
    virtual MagnifierModel& magnifier() = 0;
    virtual bool viewerShowsPixelInspector() const = 0;
    virtual bool viewerShowsHistogram() const = 0;
    virtual bool viewerShowsClipping() const = 0;
    virtual std::uint64_t thumbnailGeneration() const = 0;
    virtual std::shared_ptr<ThumbnailProvider> thumbnails() const = 0;
    virtual bool isSourceOffline(std::int64_t rootID) const = 0;
    virtual bool hasCompareTargets() const = 0;
    // Whether the window uses the lightbox backdrop.
    virtual bool isLightbox() const = 0;

    // --- Operations ---
    // The file's path; none shows the preview.
    virtual std::optional<QString> fileURL(const ViewerItem& item) const = 0;
    // The item's source folder as stored; none when the source is unknown.
    virtual std::optional<QString> rootPath(const ViewerItem& item) const = 0;
    // At most the next image then the previous one around id, in display order, skipping missing files.
    virtual std::vector<ViewerItem> neighbourItems(std::int64_t id) const = 0;
    virtual void leaveMediaView() = 0;
    virtual void showMagnifierPalette() = 0;
    virtual void hideMagnifierPalette() = 0;
    // What a drag of the shown image hands out: its file and whatever lets the catalogue know its
    // own drag again; none refuses (the session says why).
    virtual std::unique_ptr<QMimeData> focusedItemDragData() = 0;
    virtual void moveFocus(MoveDirection direction, int columns, bool extend) = 0;

    // --- Lent by the viewer while it is shown ---
    // The image on screen, for the magnifier palette; none for an animated item.
    const ViewerImageRef& paletteSourceImage() const { return m_paletteSourceImage; }
    void setPaletteSourceImage(ViewerImageRef image);
    ZoomController* activeZoomController() const { return m_activeZoomController; }
    void setActiveZoomController(ZoomController* controller);
    PlaybackController* activePlaybackController() const { return m_activePlaybackController; }
    void setActivePlaybackController(PlaybackController* controller);
    const std::optional<ViewerFallback>& viewerFallback() const { return m_viewerFallback; }
    void setViewerFallback(const std::optional<ViewerFallback>& fallback);

Q_SIGNALS:
    void focusedItemChanged(); // the focused id or the focused item's record
    void viewerFlagsChanged();
    void thumbnailsChanged(); // the provider or its generation
    void offlineSourcesChanged();
    void paletteSourceImageChanged();
    void activeZoomControllerChanged();
    void activePlaybackControllerChanged();
    void viewerFallbackChanged();

private:
    ViewerImageRef m_paletteSourceImage;
    QPointer<ZoomController> m_activeZoomController;
    QPointer<PlaybackController> m_activePlaybackController;
    std::optional<ViewerFallback> m_viewerFallback;
};

} // namespace Branwick
