/*
 * Shows the session's focused item on one of several stacked pages: a placeholder, a busy bar, an
 * image with its overlays, or a player. Session signals, showEvent() and finished loads all lead
 * to refresh(), which picks the page from the item and from what has been loaded so far. The file
 * is tried first, and its thumbnail stands in when an image cannot be shown. Load and analysis
 * results come back through callbacks that compare a generation number and the focused item before
 * they change anything. Hiding the pane drops the loaded state, and showing it starts again.
 */
#include "ViewerPane.h"

#include "CompareAnalysisViews.h"
#include "LightboxStage.h"
#include "MagnifierGlass.h"
#include "PlayerView.h"
#include "ZoomableImageView.h"

#include "Branwick/ContextDelivery.h"
#include "Branwick/SourceReachability.h"
#include "Branwick/ViewerImageLoader.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace BranwickUI {

using Branwick::MagnifierKey;
using Branwick::MediaKind;
using Branwick::ViewerFallback;
using Branwick::ViewerImageLoader;
using Branwick::ViewerImageRef;
using Branwick::ViewerItem;
namespace Analysis = Branwick::ImageAnalysis;

namespace {

// Builds a centred title and text between two stretches. The labels come back through the
// reference parameters so that setContent() can rewrite them; the page belongs to parent.
QWidget* placeholderPage(QWidget* parent, QLabel*& title, QLabel*& text)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    title = new QLabel(page);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    text = new QLabel(page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

// Why a preview stands in for the file: an unplugged volume, a file that is there but was not shown,
// or a file that is gone. Reads the file system, so it runs off the main thread.
ViewerFallback fallbackReason(const std::optional<QString>& rootPath, const std::optional<QString>& filePath)
{
    // The volume is asked first: on an unplugged one the file does not exist either, and it would
    // be reported as missing.
    if (rootPath && Branwick::SourceReachability::isVolumeOffline(*rootPath))
        return ViewerFallback::sourceOffline;
    if (filePath && QFileInfo::exists(*filePath))
        return ViewerFallback::unreadable;
    return ViewerFallback::fileMissing;
}

} // namespace

// The placeholder, loading and image pages are built once here and kept; the player page is made
// by refresh() when an item needs it.
ViewerPane::ViewerPane(Branwick::ViewerSession& session, QSettings* settings, QString missingFileDescription,
    ContextMenu contextMenu, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_sessionAlive(&session)
    , m_settings(settings)
    , m_missingFileDescription(std::move(missingFileDescription))
    , m_contextMenu(std::move(contextMenu))
    , m_zoom(new Branwick::ZoomController(this))
    , m_playback(new Branwick::PlaybackController(this))
{
    setObjectName(QStringLiteral("viewerPane"));
    setFocusPolicy(Qt::StrongFocus);
    m_stack = new QStackedLayout(this);
    m_placeholder = placeholderPage(this, m_placeholderTitle, m_placeholderText);
    m_stack->addWidget(m_placeholder);

    m_loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* busy = new QProgressBar(m_loading);
    busy->setObjectName(QStringLiteral("loading"));
    // An empty range makes the bar a busy indicator with no percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(busy, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(m_loading);

    m_imagePage = new QWidget(this);
    m_imageView = new ZoomableImageView(m_imagePage);
    m_imageView->setController(m_zoom);
    // The image view may call back after the session has gone, so its callbacks test
    // m_sessionAlive first; a drag then gets no data.
    m_imageView->setDragOutData(
        [this] { return m_sessionAlive ? m_session.focusedItemDragData() : std::unique_ptr<QMimeData>(); });
    m_imageView->setOnNavigate([this](int delta) {
        if (m_sessionAlive)
            navigate(delta);
    });
    m_imageView->setOnDismiss([this] {
        if (m_sessionAlive)
            m_session.leaveMediaView();
    });
    m_glass = new MagnifierGlass(m_imagePage);
    m_histogramPanel = new HistogramPanel(m_imagePage);
    m_inspector = new PixelInspectorPanel(m_imagePage);
    m_legend = new ClippingLegendChip(settings, m_imagePage);
    connect(m_legend, &ClippingLegendChip::thresholdsChanged, this, &ViewerPane::updateClippingMask);
    m_stack->addWidget(m_imagePage);

    Branwick::MagnifierModel& magnifier = session.magnifier();
    // A hidden pane ignores the change, because showEvent() refreshes and prefetches for whatever
    // item is focused by then.
    connect(&session, &Branwick::ViewerSession::focusedItemChanged, this, [this] {
        if (!isVisible())
            return;
        refresh();
        schedulePrefetch();
    });
    connect(&session, &Branwick::ViewerSession::thumbnailsChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&session, &Branwick::ViewerSession::offlineSourcesChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&session, &Branwick::ViewerSession::viewerFlagsChanged, this, [this] {
        if (!isVisible())
            return;
        refresh();
        // The mask is updated separately because startAnalysis() returns at once when both the
        // histogram and clipping are off, which would leave the old mask on the image.
        startAnalysis();
        updateClippingMask();
    });
    connect(&magnifier, &Branwick::MagnifierModel::changed, this, [this] {
        if (!isVisible())
            return;
        syncPalette();
        // The refresh reaches showImage(), which installs or removes the pointer callback
        // according to whether the magnifier is on.
        refresh();
    });
    // Readings follow the pointer, so only the glass and the inspector are updated, without a full
    // refresh.
    connect(&magnifier, &Branwick::MagnifierModel::readingChanged, this, [this] {
        updateGlass();
        updateInspector();
    });
    // A native window embedded in the pane (the video surface) that the platform makes the focus
    // window would leave every widget of the window without keys: the pane takes them back.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        QWindow* top = window()->windowHandle();
        // A null focus window means that the application itself has lost the focus, and there is
        // nothing to take back.
        if (!focus || !top || !isVisible())
            return;
        if (focus == top) {
            // The flag is cleared as it is read, so an ordinary activation of the window leaves
            // the focus where it was.
            if (std::exchange(m_reclaimsFocus, false))
                takeFocus();
        } else if (top->isAncestorOf(focus)) {
            // Activation is only requested here and comes later as another focusWindowChanged; the
            // flag carries the intent over to that call, where takeFocus() runs.
            m_reclaimsFocus = true;
            top->requestActivate();
        }
    });
    setContent(Content::noItem);
}

ViewerPane::~ViewerPane()
{
    // The view's callbacks reach the session; they must not run while the pane goes.
    m_imageView->setOnPointerMoved({});
    m_imageStop.request_stop();
    cancelPrefetch();
}

// The null reference is static so that a reference can be returned in every case. Otherwise the
// result refers to a member that the next load resets, so work that outlives the call has to copy
// it, as the analysis job does.
const ViewerImageRef& ViewerPane::shownImage() const
{
    static const ViewerImageRef none;
    if (m_content != Content::image && m_content != Content::preview)
        return none;
    return m_showsPreview ? m_fallbackImage : m_loadedImage;
}

QString ViewerPane::placeholderTitle() const
{
    return m_stack->currentWidget() == m_placeholder ? m_placeholderTitle->text() : QString();
}

QString ViewerPane::placeholderText() const
{
    return m_stack->currentWidget() == m_placeholder ? m_placeholderText->text() : QString();
}

void ViewerPane::setContent(Content content)
{
    // The stack hands the focus of a page it hides to the first control of the next (the player's
    // play button, whose arrows then walk the window's controls): the pane keeps the keys instead.
    const QWidget* focus = QApplication::focusWidget();
    // Read before the page changes, since the change itself can move the focus.
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    m_content = content;
    switch (content) {
    case Content::noItem:
        m_placeholderTitle->setText(QStringLiteral("No Item Selected"));
        m_placeholderText->setText(QStringLiteral("Select an item in List or Thumbnails view."));
        m_stack->setCurrentWidget(m_placeholder);
        break;
    case Content::fileMissing:
        m_placeholderTitle->setText(QStringLiteral("File Missing"));
        m_placeholderText->setText(m_missingFileDescription);
        m_stack->setCurrentWidget(m_placeholder);
        break;
    case Content::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case Content::image:
    case Content::preview:
        m_stack->setCurrentWidget(m_imagePage);
        break;
    case Content::player:
        m_stack->setCurrentWidget(m_player);
        break;
    }
    // The stack has already turned to another page here, so the player is not deleted while it is
    // the current one.
    if (content != Content::player)
        removePlayer();
    if (content != Content::image && content != Content::preview) {
        m_imageView->setImage(nullptr);
        m_imageView->setAnimatedImagePath({});
        m_glass->hide();
        m_histogramPanel->hide();
        m_inspector->hide();
        m_legend->hide();
    }
    // takeFocus() chooses its widget by m_content, which is why the new content is stored before
    // this.
    if (hadFocus)
        takeFocus();
}

void ViewerPane::removePlayer()
{
    if (!m_player)
        return;
    m_stack->removeWidget(m_player);
    delete m_player; // pauses and lets go of the file
    m_player = nullptr;
}

// A preview is a still even when its item is animated, so it does get pixel readings, analysis and
// the glass.
bool ViewerPane::showsAnimated() const
{
    return m_item && !m_showsPreview && m_item->isAnimated();
}

// Can be called at any time and as often as wanted: a load starts only when its identity string
// has changed, and the load's callback calls this again to show the result. With no change it
// merely sets the same page up again.
void ViewerPane::refresh()
{
    m_item = m_session.focusedItem();
    if (!m_item) {
        m_imageIdentity.clear();
        m_previewIdentity.clear();
        m_imageStop.request_stop();
        resetAnalysis();
        setContent(Content::noItem);
        return;
    }
    const ViewerItem& item = *m_item;
    const std::optional<QString> path = m_session.fileURL(item);
    const bool showsFile
        = Branwick::ViewerSource::showsFile(path.has_value(), item.isMissing, m_session.isSourceOffline(item.rootID));
    const bool timeBased = item.kind == MediaKind::video || item.kind == MediaKind::audio;
    if (showsFile && timeBased) {
        m_imageIdentity.clear();
        m_previewIdentity.clear();
        m_imageStop.request_stop();
        resetAnalysis();
        // The player is kept from one clip to the next and only its source changes; setContent()
        // removes it once another page is shown.
        if (!m_player) {
            m_player = new PlayerView(this);
            m_stack->addWidget(m_player);
        }
        m_player->setSource(QUrl::fromLocalFile(*path));
        m_player->setController(m_playback);
        // A clip has no still image for the magnifier palette to sample, and no preview to
        // explain.
        m_session.setPaletteSourceImage(nullptr);
        m_session.setViewerFallback(std::nullopt);
        setContent(Content::player);
        return;
    }
    if (showsFile) {
        // Item 42 turned by 90 with file stamp 7 gives "42-90-7", so a new rotation or a changed
        // file loads again while a repeated signal does not.
        const QString identity = QStringLiteral("%1-%2-%3").arg(item.id).arg(item.rotation).arg(item.fileStamp);
        if (identity != m_imageIdentity)
            startImageLoad(item, *path);
        // startImageLoad() resets m_loadedImage, so an image found here belongs to the current
        // identity.
        if (m_loadedImage) {
            showImage(m_loadedImage, false, item, path);
            return;
        }
        // Neither an image nor a failure means that the load is still running. A failure goes on
        // to the preview below.
        if (!m_loadFailed) {
            setContent(Content::loading);
            return;
        }
    } else {
        // Forgetting the identity makes the file load anew once it can be shown again.
        m_imageIdentity.clear();
        m_imageStop.request_stop();
    }
    // The preview stage: for a file that is not shown, or an image that could not be decoded.
    const QString identity = QStringLiteral("%1-%2-%3-%4")
                                 .arg(item.id)
                                 .arg(item.rotation)
                                 .arg(m_session.thumbnailGeneration())
                                 .arg(item.fileStamp);
    // The thumbnail generation is part of this identity, so renewed thumbnails replace a preview
    // already on screen.
    if (identity != m_previewIdentity)
        startPreviewLoad(item);
    if (m_fallbackImage)
        showImage(m_fallbackImage, true, item, path);
    else
        setContent(m_fallbackFailed ? Content::fileMissing : Content::loading);
}

void ViewerPane::showImage(
    const ViewerImageRef& image, bool preview, const ViewerItem& item, const std::optional<QString>& path)
{
    // Set before the page changes, because shownImage() and showsAnimated() choose by it.
    m_showsPreview = preview;
    const bool animated = !preview && item.isAnimated();
    m_imageView->setBackgroundColor(
        m_session.isLightbox() ? LightboxStage::color() : palette().color(QPalette::Window).darker(115));
    m_imageView->setAllowsUpscaling(preview);
    // A file decoded smaller than it is keeps the file's pixels as its measure.
    const QSizeF document = preview ? QSizeF(image->width(), image->height())
                                    : QSizeF(double(image->fileWidth), double(image->fileHeight));
    // A 12000 x 8000 file decoded at 6000 x 4000 is passed with 12000 x 8000 as its size; a
    // preview is measured by its own pixels.
    m_imageView->setImage(image, document);
    m_imageView->setAnimatedImagePath(animated && path ? *path : QString());
    m_imageView->setClippingOverlay(animated ? QImage() : m_clippingMask);
    const Branwick::MagnifierModel& magnifier = m_session.magnifier();
    // Pointer readings serve the magnifier and the inspector. With neither on, or with an animated
    // image, the callback is removed.
    const bool wantsReadings = (magnifier.isOn() || m_session.viewerShowsPixelInspector()) && !animated;
    if (wantsReadings)
        m_imageView->setOnPointerMoved([this](const std::optional<Branwick::PointerReading>& reading) {
            m_session.magnifier().setReading(reading);
        });
    else
        m_imageView->setOnPointerMoved({});
    if (animated)
        m_imageView->setOnMagnifierKey({});
    else
        m_imageView->setOnMagnifierKey([this](MagnifierKey key) { return m_sessionAlive && answerMagnifierKey(key); });
    // The calls after this one ask shownImage(), which gives null until the content is image or
    // preview, so the content has to be set first.
    setContent(preview ? Content::preview : Content::image);
    updatePanels();
    updateGlass();
    updateInspector();
    layoutOverlays();
    startAnalysis();
}

// --- Loads ---

void ViewerPane::startImageLoad(const ViewerItem& item, const QString& path)
{
    m_imageIdentity = QStringLiteral("%1-%2-%3").arg(item.id).arg(item.rotation).arg(item.fileStamp);
    // The old image and its failure flag go before the load starts; otherwise refresh() would show
    // them under the new identity.
    m_loadedImage.reset();
    m_loadFailed = false;
    resetAnalysis();
    m_imageStop.request_stop();
    m_imageStop = std::stop_source();
    // A stop request may come too late for a load that has already finished. The generation number
    // catches that result when it arrives.
    const std::uint64_t generation = ++m_imageGeneration;
    const std::int64_t id = item.id;
    const bool animated = item.isAnimated();
    ViewerImageLoader::shared().load(
        path, item.rotation, m_imageStop.get_token(), this, [this, generation, id, animated](ViewerImageRef image) {
            if (generation != m_imageGeneration || m_session.focusedItemID() != id)
                return;
            m_loadedImage = image;
            // An animated image gives the palette nothing to sample.
            m_session.setPaletteSourceImage(animated ? nullptr : image);
            m_loadFailed = !image;
            m_session.setViewerFallback(std::nullopt);
            m_zoom->setOriginalScaleFactor(1.0);
            // Shows the image or, when it came back null, moves on to the preview stage.
            refresh();
        });
}

void ViewerPane::startPreviewLoad(const ViewerItem& item)
{
    m_previewIdentity = QStringLiteral("%1-%2-%3-%4")
                            .arg(item.id)
                            .arg(item.rotation)
                            .arg(m_session.thumbnailGeneration())
                            .arg(item.fileStamp);
    m_fallbackImage.reset();
    m_fallbackFailed = false;
    resetAnalysis();
    const std::uint64_t generation = ++m_previewGeneration;
    const std::shared_ptr<Branwick::ThumbnailProvider> provider = m_session.thumbnails();
    if (!provider) {
        // No callback follows in this case: refresh() reads the flag as soon as this returns and
        // shows the missing-file page.
        m_fallbackFailed = true;
        m_session.setPaletteSourceImage(nullptr);
        m_session.setViewerFallback(std::nullopt);
        m_zoom->setOriginalScaleFactor(1.0);
        return;
    }
    struct Preview {
        ViewerImageRef image;
        ViewerFallback reason = ViewerFallback::fileMissing;
    };
    const std::int64_t id = item.id;
    const std::optional<std::int64_t> fileWidth = item.orientedPixelWidth;
    auto delivery = std::make_shared<Branwick::ContextDelivery<Preview>>(
        this, [this, generation, id, fileWidth](Preview preview) {
            if (generation != m_previewGeneration || m_session.focusedItemID() != id)
                return;
            m_fallbackImage = preview.image;
            m_session.setPaletteSourceImage(preview.image);
            m_fallbackFailed = !preview.image;
            if (preview.image) {
                m_session.setViewerFallback(preview.reason);
                // A preview 512 pixels wide for a file of 4096 gives 0.125. With an unknown or
                // zero file width the factor stays 1.
                m_zoom->setOriginalScaleFactor(
                    fileWidth && *fileWidth > 0 ? double(preview.image->width()) / double(*fileWidth) : 1.0);
            } else {
                m_session.setViewerFallback(std::nullopt);
                m_zoom->setOriginalScaleFactor(1.0);
            }
            refresh();
        });
    // Both paths are taken from the session here, so that the job works on copies and does not
    // reach into the pane or the session.
    const std::optional<QString> rootPath = m_session.rootPath(item);
    const std::optional<QString> filePath = m_session.fileURL(item);
    provider->submit([id, fileWidth, fileHeight = item.orientedPixelHeight, rootPath, filePath, delivery](
                         Branwick::ThumbnailProvider& reader) {
        Preview preview;
        if (const Branwick::ThumbnailProvider::Image thumbnail = reader.image(id))
            preview.image = ViewerImageLoader::fromThumbnail(*thumbnail, fileWidth, fileHeight);
        // The reason is only reported along with a preview, so the file system is not asked when
        // there is none.
        if (preview.image)
            preview.reason = fallbackReason(rootPath, filePath);
        delivery->deliver(std::move(preview));
    });
}

// --- Analysis ---

void ViewerPane::resetAnalysis()
{
    // Raising the generation makes the result of a job still running stale, and its callback drops
    // it.
    ++m_analysisGeneration;
    m_analysisRunning = false;
    m_analysedImage.reset();
    m_analysis.reset();
    m_histogram = Analysis::Histogram::empty();
    m_clippingMask = QImage();
    m_imageView->setClippingOverlay({});
    updatePanels();
}

void ViewerPane::startAnalysis()
{
    // Analysis is made only for a still image and only while the histogram or the clipping display
    // wants it; both share one buffer.
    const ViewerImageRef& image = shownImage();
    if (!(m_session.viewerShowsHistogram() || m_session.viewerShowsClipping()) || !image || showsAnimated())
        return;
    // The same image is not analysed twice. If the job is still running, its callback will finish
    // the work; if it gave no buffer, it is not tried again until resetAnalysis().
    if (m_analysedImage == image) {
        if (m_analysis)
            updateClippingMask();
        return;
    }
    if (m_analysisRunning && m_analysedImage == image)
        return;
    const std::uint64_t generation = ++m_analysisGeneration;
    m_analysedImage = image;
    m_analysisRunning = true;
    const std::optional<std::int64_t> id = m_session.focusedItemID();
    using Result = std::shared_ptr<const Analysis::Buffer>;
    auto delivery = std::make_shared<Branwick::ContextDelivery<Result>>(this, [this, generation, id](Result buffer) {
        if (generation != m_analysisGeneration || m_session.focusedItemID() != id)
            return;
        m_analysisRunning = false;
        if (!buffer)
            return;
        // The buffer is kept so that moving a clipping threshold rebuilds the mask from it without
        // another analysis.
        m_analysis = std::move(buffer);
        m_histogram = Analysis::makeHistogram(*m_analysis);
        updateClippingMask();
        updatePanels();
    });
    // The job holds its own reference to the image, so the pixels stay alive even if the pane
    // moves on meanwhile.
    QThreadPool::globalInstance()->start([image, delivery] {
        std::optional<Analysis::Buffer> buffer = Analysis::makeBuffer(*image);
        // A null result tells the callback that no buffer could be made.
        delivery->deliver(buffer ? std::make_shared<const Analysis::Buffer>(std::move(*buffer)) : nullptr);
    });
}

void ViewerPane::updateClippingMask()
{
    // The mask stays null when clipping is off or nothing has been analysed, and setting it then
    // clears the overlay.
    QImage mask;
    if (m_session.viewerShowsClipping() && m_analysis)
        mask = clippingOverlay(*m_analysis, Analysis::thresholdValue(ClippingThresholds::highlight(m_settings), 250),
            Analysis::thresholdValue(ClippingThresholds::shadow(m_settings), 5));
    m_clippingMask = mask;
    m_imageView->setClippingOverlay(showsAnimated() ? QImage() : m_clippingMask);
}

// --- Overlays ---

void ViewerPane::updatePanels()
{
    const bool onImage = m_content == Content::image || m_content == Content::preview;
    m_histogramPanel->setVisible(onImage && m_session.viewerShowsHistogram() && !m_histogram.isEmpty());
    m_histogramPanel->setHistogram(m_histogram);
    // Tells the panels whether their figures come from the preview rather than from the file
    // itself.
    m_histogramPanel->setDescribesStandIn(m_showsPreview);
    m_inspector->setVisible(onImage && m_session.viewerShowsPixelInspector());
    m_inspector->setDescribesStandIn(m_showsPreview);
    m_legend->setVisible(onImage && m_session.viewerShowsClipping());
    layoutOverlays();
}

void ViewerPane::updateInspector()
{
    // Skipped while hidden, since this runs for each change of the reading.
    if (!m_inspector->isVisible())
        return;
    const ViewerImageRef image = showsAnimated() ? nullptr : shownImage();
    const auto& reading = m_session.magnifier().reading();
    m_inspector->inspect(image.get(), reading ? std::optional(reading->imageFraction) : std::nullopt);
}

void ViewerPane::updateGlass()
{
    const Branwick::MagnifierModel& magnifier = m_session.magnifier();
    const ViewerImageRef image = showsAnimated() ? nullptr : shownImage();
    // The glass needs a still image and a pointer reading as well as the magnifier's consent.
    const bool shows = magnifier.showsGlass() && image && magnifier.reading();
    m_glass->setVisible(shows);
    if (shows) {
        m_glass->setInputs(image, magnifier.reading(), magnifier.step(), Branwick::storedMagnifierCoverage(m_settings));
        m_glass->raise();
    }
}

void ViewerPane::layoutOverlays()
{
    m_imageView->setGeometry(m_imagePage->rect());
    // The glass covers the image's viewport, where pointer readings are measured.
    m_glass->setGeometry(
        QRect(m_imageView->viewport()->mapTo(m_imagePage, QPoint(0, 0)), m_imageView->viewport()->size()));
    const QRect area = m_glass->geometry();
    constexpr int inset = 8;
    // QRect::right() is the last pixel inside, hence the + 1. In an area from 0 to 799 a panel 200
    // wide goes to 799 - 8 - 200 + 1 = 592, covers 592 to 791 and leaves 8 pixels free.
    m_histogramPanel->move(area.right() - inset - m_histogramPanel->width() + 1, area.top() + inset);
    m_inspector->move(area.left() + inset, area.top() + inset);
    m_legend->move(area.right() - inset - m_legend->width() + 1, area.bottom() - inset - m_legend->height() + 1);
    // showImage() calls this after updateGlass() has raised the glass, so the panels end up above
    // it.
    m_histogramPanel->raise();
    m_inspector->raise();
    m_legend->raise();
}

void ViewerPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

// --- Prefetch ---

void ViewerPane::cancelPrefetch()
{
    m_prefetchStop.request_stop();
    // A stop source stays stopped once asked, so later loads need tokens from a new one.
    m_prefetchStop = std::stop_source();
}

void ViewerPane::schedulePrefetch()
{
    // Neighbours of the previous item are given up first, so that their loads do not compete with
    // the new ones.
    cancelPrefetch();
    const std::optional<std::int64_t> id = m_session.focusedItemID();
    if (!id || m_session.hasCompareTargets())
        return;
    for (const ViewerItem& neighbour : m_session.neighbourItems(*id)) {
        // There is no receiver and no callback: the pane takes nothing back from these loads.
        // Neighbours without a file path are passed over.
        if (const std::optional<QString> path = m_session.fileURL(neighbour))
            ViewerImageLoader::shared().load(*path, neighbour.rotation, m_prefetchStop.get_token(), nullptr, {});
    }
}

// --- Magnifier, keys, navigation ---

void ViewerPane::syncPalette()
{
    const Branwick::MagnifierModel& magnifier = m_session.magnifier();
    // The palette is shown only when the magnifier is on in palette style; any other state hides
    // it.
    if (magnifier.isOn() && magnifier.activeStyle() == Branwick::MagnifierStyle::palette)
        m_session.showMagnifierPalette();
    else
        m_session.hideMagnifierPalette();
}

// Hands the key to the magnifier model and returns the model's answer on whether it was used.
bool ViewerPane::answerMagnifierKey(MagnifierKey key)
{
    Branwick::MagnifierModel& magnifier = m_session.magnifier();
    const Branwick::MagnifierStyle preferred = Branwick::preferredMagnifierStyle(m_settings);
    switch (key) {
    case MagnifierKey::toggle:
        return magnifier.toggle(preferred, false);
    case MagnifierKey::toggleAlternate:
        return magnifier.toggle(Branwick::resolved(preferred, true), true);
    case MagnifierKey::increase:
        return magnifier.adjustStep(1);
    case MagnifierKey::decrease:
        return magnifier.adjustStep(-1);
    case MagnifierKey::dismiss:
        return magnifier.dismiss();
    }
    return false;
}

void ViewerPane::navigate(int delta)
{
    // The reading belongs to the image being left, so it is cleared before the focus moves.
    m_session.magnifier().clearReading();
    // Only the sign of delta counts: -3 moves one item to the left, just as -1 does.
    m_session.moveFocus(delta < 0 ? Branwick::MoveDirection::left : Branwick::MoveDirection::right, 1, false);
}

void ViewerPane::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        navigate(-1);
        return;
    case Qt::Key_Right:
        navigate(1);
        return;
    case Qt::Key_Space:
        // On an image the key does nothing, yet it is still consumed and does not reach the parent
        // widget.
        if (!m_item || m_item->kind != MediaKind::image)
            m_playback->togglePlayPause();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        m_session.leaveMediaView();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ViewerPane::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_item || !m_contextMenu)
        return;
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_contextMenu(*menu, *m_item);
    if (menu->isEmpty()) {
        // An empty menu is never opened, so it would never close and delete itself.
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

// --- Appearing ---

void ViewerPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_sessionAlive)
        return;
    // The controllers are registered before the refresh, so the session already knows them when
    // the item is set up.
    m_session.setActiveZoomController(m_zoom);
    m_session.setActivePlaybackController(m_playback);
    syncPalette();
    refresh();
    schedulePrefetch();
    // The focus is taken once the event loop runs again, after the show has been handled; the pane
    // may have been hidden by then, hence the check.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            takeFocus();
    });
}

// Call after m_content is set, since the content decides which widget gets the focus.
void ViewerPane::takeFocus()
{
    // The image view answers the zoom, pan and magnifier keys before handing the rest to the pane.
    if (m_content == Content::image || m_content == Content::preview)
        m_imageView->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void ViewerPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!m_sessionAlive)
        return;
    m_session.magnifier().clearReading();
    m_session.setPaletteSourceImage(nullptr);
    m_session.hideMagnifierPalette();
    cancelPrefetch();
    removePlayer();
    // Another pane may have registered its own controller in the meantime, so only this pane's is
    // withdrawn. The zoom controller below follows the same rule.
    if (m_session.activePlaybackController() == m_playback)
        m_session.setActivePlaybackController(nullptr);
    m_session.setViewerFallback(std::nullopt);
    if (m_session.activeZoomController() == m_zoom)
        m_session.setActiveZoomController(nullptr);
    // Shown again, the pane loads afresh.
    m_imageIdentity.clear();
    m_previewIdentity.clear();
    m_imageStop.request_stop();
    m_loadedImage.reset();
    m_fallbackImage.reset();
    resetAnalysis();
    // removePlayer() has already deleted the player page, so the content must not go on naming it
    // until the next refresh().
    if (m_content == Content::player)
        setContent(Content::loading);
}

} // namespace BranwickUI
