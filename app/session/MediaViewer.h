#pragma once

// The session's part for the media viewer: it answers what the viewer asks of the window (the
// focused item, its file, its neighbours for prefetching, the analysis switches, the magnifier),
// keeps what the viewer lends while it is shown (zoom and playback controllers, the image on
// screen, why a preview is shown), and offers the commands that menus and the toolbar reach the
// viewer with: zooming, the magnifier and its palette, and Set Poster Frame, each with the query
// that enables it.
//
// The analysis switches are this part's own, kept in the preferences.
//
// Thread affinity: GUI thread only. Owner: the catalogue session (one per session), its parent;
// reads the shared state, the display list, the browser, selection, navigation, drag, source and
// thumbnail parts it is given.

#include "Branwick/ViewerSession.h"

#include <functional>
#include <memory>

class QSettings;

namespace Trovella {

class AlbumNavigation;
class BrowserState;
class DisplayList;
class DragOut;
class SelectionModel;
class SessionState;
class SourceAccess;
class ThumbnailMaintenance;
struct MediaItem;

// The floating magnifier palette as the window makes it. close() closes the window, after which
// the palette calls the close handler it was made with (once); the user closing it does the same.
class MagnifierPaletteWindow {
public:
    virtual ~MagnifierPaletteWindow() = default;
    // Opens the palette for a magnified square of width points, or brings the open one forward.
    virtual void show(double magnifiedWidth) = 0;
    virtual void resize(double magnifiedWidth) = 0;
    virtual void close() = 0;
};

class MediaViewer : public Branwick::ViewerSession {
    Q_OBJECT
public:
    // The parts it reads and drives; the analysis switches start as preferences hold them (none:
    // all off, and not kept).
    struct Parts {
        SessionState& state;
        const DisplayList& display;
        BrowserState& browser;
        SelectionModel& selection;
        const AlbumNavigation& navigation;
        DragOut& dragOut;
        const SourceAccess& access;
        ThumbnailMaintenance& thumbnails;
    };
    MediaViewer(Parts parts, QSettings* preferences, QObject* parent);
    ~MediaViewer() override;

    // --- ViewerSession ---
    std::optional<Branwick::ViewerItem> focusedItem() const override;
    std::optional<std::int64_t> focusedItemID() const override;
    Branwick::MagnifierModel& magnifier() override { return *m_magnifier; }
    bool viewerShowsPixelInspector() const override;
    bool viewerShowsHistogram() const override;
    bool viewerShowsClipping() const override;
    std::uint64_t thumbnailGeneration() const override;
    std::shared_ptr<Branwick::ThumbnailProvider> thumbnails() const override;
    bool isSourceOffline(std::int64_t rootID) const override;
    bool hasCompareTargets() const override { return m_hasCompareTargets; }
    // The compare state's targets changed (any: whether there are some): the commands follow.
    void compareTargetsDidChange(bool any);
    bool isLightbox() const override;
    std::optional<QString> fileURL(const Branwick::ViewerItem& item) const override;
    std::optional<QString> rootPath(const Branwick::ViewerItem& item) const override;
    std::vector<Branwick::ViewerItem> neighbourItems(std::int64_t id) const override;
    void leaveMediaView() override;
    void showMagnifierPalette() override;
    void hideMagnifierPalette() override;
    std::unique_ptr<QMimeData> focusedItemDragData() override;
    void moveFocus(Branwick::MoveDirection direction, int columns, bool extend) override;

    const Branwick::MagnifierModel& magnifier() const { return *m_magnifier; }

    // An item as the viewer and the compare panes read it.
    static Branwick::ViewerItem viewerItem(const MediaItem& item);

    // --- Analysis switches (stored in the preferences by the session) ---
    void setViewerShowsPixelInspector(bool shows);
    void setViewerShowsHistogram(bool shows);
    void setViewerShowsClipping(bool shows);

    // --- Zoom commands of the menu bar ---
    // The media view shows an image whose display has lent its zoom controller, and the window
    // shows items rather than album tiles.
    bool canZoom() const;
    void zoomIn();
    void zoomOut();
    void actualSize();
    void zoomToFit();
    // A "Zoom To" entry: checked while the display's mode is that preset; choosing an unchecked one
    // applies it.
    bool isZoomPresetChecked(const Branwick::ZoomMode& preset) const;
    void chooseZoomPreset(const Branwick::ZoomMode& preset);

    // --- Magnifier commands ---
    // In the media view, on an image that is not an animated GIF.
    bool canUseMagnifier() const;
    // The menu item: the preferred style ("magnifierStyle"), on or off.
    void toggleMagnifier();
    // The toolbar button: with the alternate modifier held, the other style, switching an on one.
    void toggleMagnifierFromToolbar(bool alternate);
    bool magnifierPaletteVisible() const { return m_paletteVisible; }
    // Back to 200 % and the palette's size for it; only while the palette is shown.
    void resetMagnifierPalette();
    // How the window makes palettes; none: the palette is only marked shown or hidden.
    using PaletteFactory = std::function<std::unique_ptr<MagnifierPaletteWindow>(std::function<void()> onClosed)>;
    void setPaletteFactory(PaletteFactory factory) { m_paletteFactory = std::move(factory); }
    // The palette's magnified width for the current step and the stored coverage.
    double paletteMagnifiedWidth() const;

    // --- Set Poster Frame ---
    bool canSetPosterFrame() const;
    void setPosterFrameCommand();

Q_SIGNALS:
    void magnifierPaletteVisibleChanged();
    // Something the enabling queries above read changed.
    void commandsChanged();

private:
    void setPaletteVisible(bool visible);
    void paletteClosed();
    void focusMayHaveChanged();
    void setViewerFlag(bool& flag, const QString& key, bool shows);

    Parts m_parts;
    SessionState& m_state;
    QSettings* m_preferences;
    bool m_showsPixelInspector = false;
    bool m_showsHistogram = false;
    bool m_showsClipping = false;
    Branwick::MagnifierModel* m_magnifier = nullptr; // a child
    std::unique_ptr<MagnifierPaletteWindow> m_palette;
    PaletteFactory m_paletteFactory;
    bool m_paletteVisible = false;
    bool m_hasCompareTargets = false;
    std::optional<Branwick::ViewerItem> m_lastFocused;
};

} // namespace Trovella
