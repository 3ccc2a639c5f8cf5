/*
 * Answers the viewer's questions from the session's other parts and passes menu, toolbar and
 * viewer requests on to them. Changes in those parts arrive through the connections made in the
 * constructor: focus changes are first compared with the last reported item, and what the enabling
 * queries depend on ends in commandsChanged. The zoom commands ask canZoom themselves before they
 * touch the lent controller. The palette has a window and a separate visible flag, and a close
 * from either side goes through paletteClosed.
 */
#include "MediaViewer.h"

#include "AlbumNavigation.h"
#include "BrowserState.h"
#include "DisplayList.h"
#include "DragOut.h"
#include "ImportJobs.h"
#include "ItemLibrary.h"
#include "SelectionModel.h"
#include "SessionState.h"
#include "SourceAccess.h"
#include "ThumbnailMaintenance.h"

#include "Branwick/MediaItemProtocol.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSettings>

namespace Trovella {

using Branwick::MagnifierModel;
using Branwick::MagnifierStyle;
using Branwick::ViewerItem;
using Branwick::ViewMode;

namespace {

// Handed to the magnifier model as its way to hide the pointer. Qt keeps override cursors on a
// stack, so each call with true needs one with false after it; two hides in a row would need two
// restores. Without a GUI application there is no cursor to change.
void setCursorHidden(bool hidden)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (hidden)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

ViewerItem viewerItemAt(const ItemLibrary& library, Row row)
{
    return MediaViewer::viewerItem(library.item(row));
}

} // namespace

// The file stamp and the oriented size are worked out through the record view, the rest is copied.
// These fields also bound what focusMayHaveChanged can notice: a change to the item that alters
// none of them is not reported.
ViewerItem MediaViewer::viewerItem(const MediaItem& item)
{
    const Branwick::RecordItemView<MediaItem> view(item);
    ViewerItem viewer;
    viewer.id = item.id;
    viewer.name = item.name;
    viewer.rootID = item.rootID;
    viewer.kind = item.kind;
    viewer.contentTypeIdentifier = item.contentTypeIdentifier;
    viewer.isMissing = item.isMissing;
    viewer.rotation = item.rotation;
    viewer.fileStamp = Branwick::Items::fileStamp(view);
    viewer.orientedPixelWidth = Branwick::Items::orientedPixelWidth(view);
    viewer.orientedPixelHeight = Branwick::Items::orientedPixelHeight(view);
    viewer.fileSize = item.fileSize;
    return viewer;
}

MediaViewer::MediaViewer(Parts parts, QSettings* preferences, QObject* parent)
    : Branwick::ViewerSession(parent)
    , m_parts(parts)
    , m_state(parts.state)
    , m_preferences(preferences)
    , m_magnifier(new MagnifierModel(setCursorHidden, this))
{
    if (preferences) {
        // A key that was never stored reads as an invalid QVariant, whose toBool is false, so the
        // switch starts off.
        m_showsPixelInspector = preferences->value(QStringLiteral("viewerShowsPixelInspector")).toBool();
        m_showsHistogram = preferences->value(QStringLiteral("viewerShowsHistogram")).toBool();
        m_showsClipping = preferences->value(QStringLiteral("viewerShowsClipping")).toBool();
    }
    connect(&m_state, &SessionState::focusedItemIDChanged, this, &MediaViewer::focusMayHaveChanged);
    // The focused item's data can change while its id stays the same, so item changes are checked
    // too; the comparison in the slot drops those that leave the focused item as it was.
    connect(&m_state, &SessionState::itemsChanged, this, &MediaViewer::focusMayHaveChanged);
    connect(&m_state, &SessionState::thumbnailsChanged, this, &MediaViewer::thumbnailsChanged);
    connect(
        &parts.thumbnails, &ThumbnailMaintenance::thumbnailGenerationChanged, this, &MediaViewer::thumbnailsChanged);
    connect(&parts.access, &SourceAccess::offlineRootIDsChanged, this, &MediaViewer::offlineSourcesChanged);
    // From here on come the inputs of the enabling queries. A query that starts to read another
    // state needs its connection here, or menus and toolbar keep showing the old answer.
    connect(&m_state, &SessionState::isLockedChanged, this, &MediaViewer::commandsChanged);
    connect(&m_state, &SessionState::jobStateChanged, this, &MediaViewer::commandsChanged);
    connect(&parts.navigation, &AlbumNavigation::activeFolderIDChanged, this, &MediaViewer::commandsChanged);
    connect(&parts.browser, &BrowserState::viewModeChanged, this, &MediaViewer::commandsChanged);
    connect(this, &MediaViewer::focusedItemChanged, this, &MediaViewer::commandsChanged);
    connect(this, &MediaViewer::activeZoomControllerChanged, this, &MediaViewer::commandsChanged);
    connect(this, &MediaViewer::activePlaybackControllerChanged, this, &MediaViewer::commandsChanged);
    connect(m_magnifier, &MagnifierModel::changed, this, &MediaViewer::commandsChanged);
    // The baseline for the comparison. Without it, the first item change after an item was already
    // focused would count as a focus change.
    m_lastFocused = focusedItem();
}

// Moving the palette into a local empties m_palette first, so a close handler that runs during its
// destruction finds nothing to release a second time.
MediaViewer::~MediaViewer()
{
    // The palette's close handler must not reach a part being destroyed.
    if (auto palette = std::move(m_palette))
        palette.reset();
}

void MediaViewer::focusMayHaveChanged()
{
    std::optional<ViewerItem> now = focusedItem();
    if (now == m_lastFocused)
        return;
    // Stored before the signal, so a slot that leads back here compares with the new item and does
    // not emit again.
    m_lastFocused = std::move(now);
    Q_EMIT focusedItemChanged();
}

// Gives none also when an id is focused but the library has no row for it; focusedItemID still
// returns the id in that case.
std::optional<ViewerItem> MediaViewer::focusedItem() const
{
    const std::optional<ItemID> id = m_state.focusedItemID();
    if (!id)
        return std::nullopt;
    const Row row = m_state.library().rowOf(*id);
    if (row == noRow)
        return std::nullopt;
    return viewerItemAt(m_state.library(), row);
}

std::optional<std::int64_t> MediaViewer::focusedItemID() const
{
    return m_state.focusedItemID();
}

bool MediaViewer::viewerShowsPixelInspector() const
{
    return m_showsPixelInspector;
}

bool MediaViewer::viewerShowsHistogram() const
{
    return m_showsHistogram;
}

bool MediaViewer::viewerShowsClipping() const
{
    return m_showsClipping;
}

// flag refers to one of the three switch members. The value is written to the preferences even
// when it is unchanged, but the signal follows only a real change, and after the assignment, so
// slots read the new value.
void MediaViewer::setViewerFlag(bool& flag, const QString& key, bool shows)
{
    const bool changed = flag != shows;
    flag = shows;
    if (m_preferences)
        m_preferences->setValue(key, shows);
    if (changed)
        Q_EMIT viewerFlagsChanged();
}

void MediaViewer::setViewerShowsPixelInspector(bool shows)
{
    setViewerFlag(m_showsPixelInspector, QStringLiteral("viewerShowsPixelInspector"), shows);
}

void MediaViewer::setViewerShowsHistogram(bool shows)
{
    setViewerFlag(m_showsHistogram, QStringLiteral("viewerShowsHistogram"), shows);
}

void MediaViewer::setViewerShowsClipping(bool shows)
{
    setViewerFlag(m_showsClipping, QStringLiteral("viewerShowsClipping"), shows);
}

std::uint64_t MediaViewer::thumbnailGeneration() const
{
    return m_parts.thumbnails.thumbnailGeneration();
}

std::shared_ptr<Branwick::ThumbnailProvider> MediaViewer::thumbnails() const
{
    return m_state.thumbnails();
}

bool MediaViewer::isSourceOffline(std::int64_t rootID) const
{
    return m_parts.access.offlineRootIDs().count(rootID) != 0;
}

// Emits on every call, also when any repeats the value held. canZoom is false while there are
// targets.
void MediaViewer::compareTargetsDidChange(bool any)
{
    m_hasCompareTargets = any;
    Q_EMIT commandsChanged();
}

bool MediaViewer::isLightbox() const
{
    // Read from the preferences at each call, so there is no cached copy to keep in step.
    const QSettings* preferences = m_preferences;
    return preferences
        && preferences->value(QStringLiteral("appearanceSetting")).toString() == QLatin1String("lightbox");
}

std::optional<QString> MediaViewer::fileURL(const ViewerItem& item) const
{
    const ItemLibrary& library = m_state.library();
    // The row is looked up anew from the id, because the viewer may hold an item that has since
    // left the library; it then has no file to give.
    const Row row = library.rowOf(item.id);
    if (row == noRow)
        return std::nullopt;
    const auto [access, roots] = m_parts.access.rootAccessSnapshot();
    return SourceAccess::resolveItemURL(library, row, access, roots);
}

std::optional<QString> MediaViewer::rootPath(const ViewerItem& item) const
{
    const auto& roots = m_state.rootsByID();
    const auto found = roots.find(item.rootID);
    if (found == roots.end())
        return std::nullopt;
    return found->second.path;
}

// Looks one place forward and then one back in the display order, so the next item comes first in
// the result. A neighbour that is missing or not an image is left out, not replaced by one further
// away. An id that is not displayed has no neighbours.
std::vector<ViewerItem> MediaViewer::neighbourItems(std::int64_t id) const
{
    const DisplayList& display = m_parts.display;
    const std::optional<std::size_t> position = display.indexOf(id);
    if (!position)
        return {};
    const ItemLibrary& library = m_state.library();
    std::vector<ViewerItem> neighbours;
    for (const std::ptrdiff_t offset : { 1, -1 }) {
        // Signed, so that stepping back from the first item gives -1 and is caught below; an
        // unsigned index would wrap to a huge value. At position 0 of 3, only index 1 is looked
        // at.
        const std::ptrdiff_t index = std::ptrdiff_t(*position) + offset;
        if (index < 0 || index >= std::ptrdiff_t(display.size()))
            continue;
        const Row row = display.rows()[std::size_t(index)];
        // Kind and flags are read by row, so an item is built only for a neighbour that is kept.
        if (Branwick::MediaKind(library.kinds()[row]) != Branwick::MediaKind::image
            || (library.flags()[row] & ItemFlag::missing))
            continue;
        neighbours.push_back(viewerItemAt(library, row));
    }
    return neighbours;
}

void MediaViewer::leaveMediaView()
{
    m_parts.browser.leaveMediaView();
}

std::unique_ptr<QMimeData> MediaViewer::focusedItemDragData()
{
    DragOut& out = m_parts.dragOut;
    const std::optional<QUrl> url = out.focusedItemDragURL();
    if (!url)
        return nullptr;
    return std::unique_ptr<QMimeData>(out.makeMimeData({ *url }));
}

void MediaViewer::moveFocus(Branwick::MoveDirection direction, int columns, bool extend)
{
    // Whatever is not up, down or left falls through to right, so a further direction would need
    // its own branch here.
    const FocusDirection move = direction == Branwick::MoveDirection::up ? FocusDirection::up
        : direction == Branwick::MoveDirection::down                     ? FocusDirection::down
        : direction == Branwick::MoveDirection::left                     ? FocusDirection::left
                                                                         : FocusDirection::right;
    m_parts.selection.moveFocus(move, columns, extend);
}

// --- Zoom ---

bool MediaViewer::canZoom() const
{
    // A true result guarantees that activeZoomController() is not null, which the commands below
    // rely on when they call it unchecked. The focused item is built only once these tests have
    // passed.
    if (hasCompareTargets() || m_parts.browser.viewMode() != ViewMode::media || !activeZoomController()
        || m_parts.navigation.activeFolderID())
        return false;
    const std::optional<ViewerItem> item = focusedItem();
    return item && item->kind == Branwick::MediaKind::image;
}

void MediaViewer::zoomIn()
{
    if (canZoom())
        activeZoomController()->zoomIn();
}

void MediaViewer::zoomOut()
{
    if (canZoom())
        activeZoomController()->zoomOut();
}

void MediaViewer::actualSize()
{
    if (canZoom())
        activeZoomController()->actualSize();
}

void MediaViewer::zoomToFit()
{
    if (canZoom())
        activeZoomController()->zoomToFit();
}

bool MediaViewer::isZoomPresetChecked(const Branwick::ZoomMode& preset) const
{
    return canZoom() && activeZoomController()->mode() == preset;
}

void MediaViewer::chooseZoomPreset(const Branwick::ZoomMode& preset)
{
    // An already checked preset is not applied a second time.
    if (canZoom() && !isZoomPresetChecked(preset))
        activeZoomController()->applyMode(preset);
}

// --- Magnifier ---

bool MediaViewer::canUseMagnifier() const
{
    // Asks less than canZoom: no zoom controller is needed, and compare targets or an active
    // folder play no part. The two toggles below do not consult it.
    if (m_parts.browser.viewMode() != ViewMode::media)
        return false;
    const std::optional<ViewerItem> item = focusedItem();
    return item && item->kind == Branwick::MediaKind::image && !item->isAnimated();
}

void MediaViewer::toggleMagnifier()
{
    m_magnifier->toggle(Branwick::preferredMagnifierStyle(m_preferences), false);
}

void MediaViewer::toggleMagnifierFromToolbar(bool alternate)
{
    const MagnifierStyle preferred = Branwick::preferredMagnifierStyle(m_preferences);
    m_magnifier->toggle(Branwick::resolved(preferred, alternate), alternate);
}

double MediaViewer::paletteMagnifiedWidth() const
{
    // Depends on the model's current step, so a caller that changes the step has to do that before
    // asking for the width.
    return m_magnifier->step().glassDiameter(Branwick::scale(Branwick::storedMagnifierCoverage(m_preferences)));
}

void MediaViewer::showMagnifierPalette()
{
    // A palette still open is reused and only shown again. After a close m_palette is empty, so
    // the next show makes a new window.
    if (!m_palette && m_paletteFactory)
        m_palette = m_paletteFactory([this] { paletteClosed(); });
    if (m_palette)
        m_palette->show(paletteMagnifiedWidth());
    setPaletteVisible(true);
}

void MediaViewer::hideMagnifierPalette()
{
    if (m_palette)
        m_palette->close(); // its close handler forgets it
    // With a window, paletteClosed has already lowered the flag by the time close returns, and
    // this does nothing; without one, this is what marks the palette hidden.
    setPaletteVisible(false);
}

void MediaViewer::paletteClosed()
{
    // Runs inside the palette's own close: it is released once that has returned.
    if (MagnifierPaletteWindow* closing = m_palette.release())
        QMetaObject::invokeMethod(
            this, [closing] { delete closing; }, Qt::QueuedConnection);
    // m_palette is already empty here, although the window itself is deleted later from the event
    // loop. A show in between therefore makes a new window and cannot reach the closing one.
    setPaletteVisible(false);
    // The magnifier goes off only if it is on in the palette style; another style stays on. By now
    // the palette is forgotten and marked hidden, so a dismissal that leads back to
    // hideMagnifierPalette changes nothing more.
    if (m_magnifier->isOn() && m_magnifier->activeStyle() == MagnifierStyle::palette)
        m_magnifier->dismiss();
}

void MediaViewer::resetMagnifierPalette()
{
    if (!m_paletteVisible)
        return;
    // The step goes first, since the width passed to resize is computed from it.
    m_magnifier->setStep(Branwick::MagnifierStep::defaultStep().percent());
    if (m_palette)
        m_palette->resize(paletteMagnifiedWidth());
}

void MediaViewer::setPaletteVisible(bool visible)
{
    if (m_paletteVisible == visible)
        return;
    // Set before the signals, so slots that ask magnifierPaletteVisible get the new state. The
    // second signal tells menus and toolbar to refresh.
    m_paletteVisible = visible;
    Q_EMIT magnifierPaletteVisibleChanged();
    Q_EMIT commandsChanged();
}

// --- Poster frame ---

bool MediaViewer::canSetPosterFrame() const
{
    if (!m_parts.thumbnails.posterFrameTarget())
        return false;
    const Branwick::PlaybackController* player = activePlaybackController();
    // Needs a lent player that knows its current time, an unlocked session, and none of the three
    // jobs running: import, regeneration or thumbnail rebuild.
    return player && player->currentTime() && !m_state.isLocked() && !m_state.isImporting() && !m_state.isRegenerating()
        && !m_state.isRebuildingThumbnails();
}

void MediaViewer::setPosterFrameCommand()
{
    const std::optional<MediaItem> target = m_parts.thumbnails.posterFrameTarget();
    const Branwick::PlaybackController* player = activePlaybackController();
    if (!target || !player)
        return;
    const std::optional<double> time = player->currentTime();
    // Asked again here because the state may have changed since the command was enabled. The time
    // passed on is the one read above, so the frame is that of the moment the command ran.
    if (time && canSetPosterFrame())
        m_parts.thumbnails.setPosterFrame(*time, target->id);
}

} // namespace Trovella
