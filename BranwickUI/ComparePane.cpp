/*
 * Shows one compared item: its image, caption, histogram, pixel inspector and clipping marks, or a
 * placeholder once it is removed. setItem and setSwitches update the layers and call refreshTasks,
 * which starts a load when the item's load key has changed. The load goes to the file or falls
 * back to the thumbnail, then through showImage and finishLoad to startAnalysis, whose buffer
 * feeds the histogram and the mask. Run numbers make late results drop out.
 */
#include "ComparePane.h"

#include "CompareAnalysisViews.h"
#include "ElidedLabel.h"
#include "ZoomSliderView.h"
#include "ZoomableImageView.h"

#include "Branwick/ContextDelivery.h"
#include "Branwick/MediaFormat.h"
#include "Branwick/ViewerImageLoader.h"
#include "Branwick/ViewerSource.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace BranwickUI {

using Branwick::ViewerImageLoader;
using Branwick::ViewerImageRef;
using Branwick::ViewerItem;
namespace Analysis = Branwick::ImageAnalysis;

namespace {

constexpr int panelInset = 8;

// The caption bar's backdrop: black at 55 %.
class CaptionBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 140)); }
};

// The frame of the pane, over everything and blind to the mouse.
class FocusFrame : public QWidget {
public:
    // The callback is asked at each paint, so a focus change needs only an update() of the frame,
    // not a stored flag.
    FocusFrame(QWidget* parent, std::function<bool()> focused)
        : QWidget(parent)
        , m_focused(std::move(focused))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = m_focused();
        const double line = focused ? 2 : 1;
        painter.setPen(QPen(focused ? palette().color(QPalette::Highlight) : QColor(255, 255, 255, 20), line));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle shrinks by half the line width: 1 for the
        // focused line of 2, 0.5 for the line of 1. Otherwise the outer half would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 3, 3);
    }

private:
    std::function<bool()> m_focused;
};

QFont captionFont(const QFont& base, double scale, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

// Shown in the dark whatever the desktop's scheme.
QWidget* makeRemovedPlaceholder(QWidget* parent, const QString& title, const QString& detail)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("removed"));
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(page->style()->standardIcon(QStyle::SP_TrashIcon).pixmap(28, 28));
    symbol->setAlignment(Qt::AlignCenter);
    auto* titleLabel = new QLabel(title, page);
    titleLabel->setObjectName(QStringLiteral("removedTitle"));
    titleLabel->setFont(captionFont(page->font(), 1.0, QFont::Medium));
    titleLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 140);"));
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* detailLabel = new QLabel(detail, page);
    detailLabel->setObjectName(QStringLiteral("removedDetail"));
    detailLabel->setFont(captionFont(page->font(), 0.85));
    detailLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 90);"));
    detailLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    layout->addWidget(titleLabel);
    layout->addWidget(detailLabel);
    layout->addStretch(1);
    return page;
}

} // namespace

ComparePane::ComparePane(Branwick::CompareSession& session, std::shared_ptr<CompareSyncBus> syncBus,
    CompareInspectorBus& inspectorBus, QString removedTitle, QString removedDetail, Menu menu, Accessory accessory,
    QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_sessionAlive(&session)
    , m_syncBus(std::move(syncBus))
    , m_inspectorBus(inspectorBus)
    , m_removedTitle(std::move(removedTitle))
    , m_removedDetail(std::move(removedDetail))
    , m_menu(std::move(menu))
    , m_accessoryFactory(std::move(accessory))
    , m_zoom(new Branwick::ZoomController(this))
{
    setObjectName(QStringLiteral("comparePane"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setMinimumSize(160, 120);

    m_removed = makeRemovedPlaceholder(this, m_removedTitle, m_removedDetail);
    m_removed->hide();
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("loading"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_progress->hide();
    m_histogramPanel = new HistogramPanel(this);
    m_histogramPanel->hide();
    m_inspector = new PixelInspectorPanel(this);
    m_inspector->hide();

    m_caption = new CaptionBar(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    // Light controls on the dark bar, whatever the desktop's scheme.
    QPalette dark = m_caption->palette();
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
        dark.setColor(role, Qt::white);
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    m_caption->setPalette(dark);
    m_captionLayout = new QHBoxLayout(m_caption);
    m_captionLayout->setContentsMargins(10, 6, 10, 6);
    m_captionLayout->setSpacing(8);
    m_name = new ElidedLabel(m_caption);
    m_name->setFont(captionFont(font(), 0.9, QFont::Medium));
    m_info = new QLabel(m_caption);
    m_info->setFont(captionFont(font(), 0.8));
    m_info->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 140);"));
    m_previewBadge = new QLabel(QStringLiteral("\u26A0 Preview"), m_caption);
    m_previewBadge->setObjectName(QStringLiteral("previewBadge"));
    m_previewBadge->setFont(captionFont(font(), 0.8));
    m_previewBadge->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    m_previewBadge->hide();
    m_slider = new ZoomSliderView(m_caption);
    // The controller belongs to the pane and not to an image view, so the slider stays bound while
    // views come and go in updateLayers.
    m_slider->setController(m_zoom);
    m_captionLayout->addWidget(m_name, 1);
    m_captionLayout->addWidget(m_info);
    m_captionLayout->addWidget(m_previewBadge);
    m_captionLayout->addStretch(0);
    m_captionLayout->addWidget(m_slider);

    m_frame = new FocusFrame(this, [this] { return isFocused(); });

    connect(&session, &Branwick::CompareSession::compareFocusedIDChanged, this, [this] { m_frame->update(); });
    connect(&session, &Branwick::CompareSession::compareEntriesChanged, this, &ComparePane::sessionChanged);
    connect(&session, &Branwick::CompareSession::thumbnailsChanged, this, &ComparePane::refreshTasks);
    connect(&inspectorBus, &CompareInspectorBus::changed, this, &ComparePane::updateInspector);
}

ComparePane::~ComparePane()
{
    // The view's callbacks reach the buses and the session; they must not run while the pane goes.
    if (m_imageView) {
        m_imageView->setOnPointerMoved({});
        m_imageView->setOnFocusClaimed({});
        m_imageView->setOnNavigate({});
    }
    m_loadStop.request_stop();
}

// --- Inputs ---

void ComparePane::setItem(const ViewerItem& item)
{
    // CompareContent hands every pane its item after each session change, so an equal item must
    // cost nothing and must not restart the load.
    if (m_hasItem && item == m_item)
        return;
    m_item = item;
    m_hasItem = true;
    // The accessory is tied to the item's id: a changed record of the same item, such as a new
    // rotation, keeps the widget, while another item gets a new one. A factory that returned null
    // is asked again at the next change.
    if (m_accessoryFactory && (!m_accessory || m_accessoryItemID != item.id)) {
        delete m_accessory;
        m_accessory = m_accessoryFactory(item, m_caption);
        m_accessoryItemID = item.id;
        if (m_accessory)
            m_captionLayout->insertWidget(m_captionLayout->indexOf(m_slider), m_accessory);
    }
    setAccessibleName(item.name);
    updateCaption();
    updateLayers();
    refreshTasks();
}

void ComparePane::setSwitches(const Switches& switches)
{
    if (switches == m_switches)
        return;
    // Stored first, because the helpers below read m_switches; old serves only to detect what
    // changed.
    const Switches old = std::exchange(m_switches, switches);
    if (m_imageView)
        configureImageView();
    if (old.showsClipping != switches.showsClipping || old.highlightThreshold != switches.highlightThreshold
        || old.shadowThreshold != switches.shadowThreshold)
        updateClippingMask();
    // Only the focused pane broadcasts, and only as the lock turns on, so the others align with it
    // instead of overwriting each other.
    if (switches.scrollLocked && !old.scrollLocked && isFocused())
        m_zoom->broadcastCurrentState();
    updateLayers();
    // Comes after updateLayers, which decides whether the inspector is visible; updateInspector
    // does nothing for a hidden one.
    updateInspector();
    refreshTasks();
}

void ComparePane::sessionChanged()
{
    // The content hands over the slot's new record; what is read here is the removal.
    updateLayers();
    m_frame->update();
}

bool ComparePane::isFocused() const
{
    return m_sessionAlive && m_hasItem && m_session.compareFocusedID() == m_item.id;
}

bool ComparePane::isRemoved() const
{
    return m_sessionAlive && m_hasItem && m_session.compareRemovedIDs().contains(m_item.id);
}

// Lets a late load or analysis result be dropped when its item has left the comparison or the
// session is gone.
bool ComparePane::isTarget(std::int64_t id) const
{
    if (!m_sessionAlive)
        return false;
    const std::vector<std::int64_t>& targets = m_session.compareTargets();
    return std::find(targets.begin(), targets.end(), id) != targets.end();
}

// An unknown size or dimension is left out together with its separator; with neither, the text is
// empty and updateCaption hides the label.
QString ComparePane::infoText(const ViewerItem& item)
{
    QStringList parts;
    if (const auto dimensions = Branwick::MediaFormat::dimensions(item.orientedPixelWidth, item.orientedPixelHeight))
        parts << *dimensions;
    if (const auto size = Branwick::MediaFormat::fileSize(item.fileSize))
        parts << *size;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ComparePane::captionName() const
{
    return m_name->text();
}

QString ComparePane::captionInfo() const
{
    // isHidden reports only an explicit hide, so the answer holds even when the pane itself is not
    // on screen, where isVisible would be false.
    return m_info->isHidden() ? QString() : m_info->text();
}

bool ComparePane::showsPreviewBadge() const
{
    return !m_previewBadge->isHidden();
}

// --- Loading ---

void ComparePane::refreshTasks()
{
    if (!m_hasItem || !m_sessionAlive)
        return;
    // The file's stamp too, so a file changed on disk is read again.
    const QString load = QStringLiteral("%1-%2-%3-%4")
                             .arg(m_item.id)
                             .arg(m_item.rotation)
                             .arg(m_session.thumbnailGeneration())
                             .arg(m_item.fileStamp);
    // A load starts only when one of the four parts of its key differs. Item 7 at rotation 0 gives
    // 7-0-3- plus the stamp at thumbnail generation 3 and 7-0-4- plus the stamp at 4, so that step
    // loads again.
    if (load != m_loadIdentity)
        startLoad();
    startAnalysis();
}

void ComparePane::startLoad()
{
    // Must be built exactly as in refreshTasks; with any difference the comparison there would not
    // match and each refresh would restart the load.
    m_loadIdentity = QStringLiteral("%1-%2-%3-%4")
                         .arg(m_item.id)
                         .arg(m_item.rotation)
                         .arg(m_session.thumbnailGeneration())
                         .arg(m_item.fileStamp);
    // A stop_source that has been asked to stop stays so, hence the new one for this load.
    m_loadStop.request_stop();
    m_loadStop = std::stop_source();
    // Each load has its own number. Callbacks carry it and give up when it is no longer the
    // latest, so the outcome does not depend on how quickly the old load obeys the stop request.
    const std::uint64_t run = ++m_loadRun;
    // The image stays on screen under the indicator; its analysis goes until the next one.
    ++m_analysisRun;
    // With the key and the buffer cleared, the startAnalysis in finishLoad measures again even if
    // the same image object is still shown. The raised run number drops a result still on its way.
    m_analysisIdentity.clear();
    m_analysis.reset();
    m_histogram = Analysis::Histogram::empty();
    m_clippingMask = QImage();
    setLoading(true);
    if (m_imageView)
        m_imageView->setClippingOverlay({});
    updateLayers();

    const std::optional<QString> path = m_session.fileURL(m_item);
    if (!Branwick::ViewerSource::showsFile(
            path.has_value(), m_item.isMissing, m_session.isSourceOffline(m_item.rootID))) {
        startPreview(run);
        return;
    }
    const std::int64_t id = m_item.id;
    ViewerImageLoader::shared().load(
        *path, m_item.rotation, m_loadStop.get_token(), this, [this, run, id](ViewerImageRef image) {
            if (run != m_loadRun)
                return;
            // A null image means the load gave nothing to show; the preview continues under the
            // same run number, so a newer load still overrides it.
            if (!image) {
                startPreview(run);
                return;
            }
            if (isTarget(id)) {
                m_zoom->setOriginalScaleFactor(1.0);
                showImage(image, false);
            }
            finishLoad(run);
        });
}

void ComparePane::startPreview(std::uint64_t run)
{
    const std::shared_ptr<Branwick::ThumbnailProvider> provider = m_session.thumbnails();
    if (!provider) {
        finishLoad(run);
        return;
    }
    const std::int64_t id = m_item.id;
    const std::optional<std::int64_t> fileWidth = m_item.orientedPixelWidth;
    auto delivery = std::make_shared<Branwick::ContextDelivery<ViewerImageRef>>(
        this, [this, run, id, fileWidth](ViewerImageRef preview) {
            if (run != m_loadRun)
                return;
            if (preview && isTarget(id)) {
                // The preview is measured against the file: a preview 512 pixels wide of a file
                // 4096 pixels wide gives 512 / 4096 = 0.125.
                if (fileWidth && *fileWidth > 0)
                    m_zoom->setOriginalScaleFactor(double(preview->width()) / double(*fileWidth));
                showImage(preview, true);
            }
            finishLoad(run);
        });
    provider->submit(
        [id, fileWidth, fileHeight = m_item.orientedPixelHeight, delivery](Branwick::ThumbnailProvider& reader) {
            ViewerImageRef preview;
            // A missing thumbnail is delivered as null rather than skipped, because the callback
            // must still reach finishLoad to end the loading state.
            if (const Branwick::ThumbnailProvider::Image thumbnail = reader.image(id))
                preview = ViewerImageLoader::fromThumbnail(*thumbnail, fileWidth, fileHeight);
            delivery->deliver(std::move(preview));
        });
}

void ComparePane::finishLoad(std::uint64_t run)
{
    if (run != m_loadRun)
        return;
    // Cleared first, as startAnalysis refuses to run while m_isLoading is set.
    setLoading(false);
    startAnalysis();
}

void ComparePane::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    m_progress->setVisible(loading);
    layoutChildren();
}

void ComparePane::showImage(ViewerImageRef image, bool standIn)
{
    m_image = std::move(image);
    m_showingStandIn = standIn;
    updateLayers();
    updateCaption();
    updateInspector();
}

// --- Analysis ---

void ComparePane::startAnalysis()
{
    if (!m_hasItem || !m_sessionAlive || m_isLoading)
        return;
    const bool wanted = m_switches.showsHistogram || m_switches.showsClipping;
    // The image object too: a new image of the same size under the same item is measured again.
    const QString identity
        = Analysis::analysisKey(m_item.id, m_item.rotation, std::int64_t(m_session.thumbnailGeneration()),
              m_image ? m_image->width() : 0, m_image ? m_image->height() : 0, wanted)
        + QStringLiteral("@%1").arg(quintptr(m_image.get()));
    if (identity == m_analysisIdentity)
        return;
    // Remembered before the early returns. The key is built from wanted too, so a key stored while
    // both features were off differs from the one after turning either on, and the analysis starts
    // then.
    m_analysisIdentity = identity;
    if (!wanted || !m_image)
        return;
    // The buffer depends on the image alone, so switching clipping off and on again reuses it and
    // only the mask is made anew. startLoad drops it, so it does not belong to an earlier image.
    if (m_analysis) {
        updateClippingMask();
        return;
    }
    const std::uint64_t run = ++m_analysisRun;
    const std::int64_t id = m_item.id;
    const ViewerImageRef image = m_image;
    using Result = std::shared_ptr<const Analysis::Buffer>;
    auto delivery = std::make_shared<Branwick::ContextDelivery<Result>>(this, [this, run, id, image](Result buffer) {
        // Drops a result that has been overtaken by a newer run, is empty, belongs to an item no
        // longer compared or describes an image no longer shown.
        if (run != m_analysisRun || !buffer || !isTarget(id) || image != m_image)
            return;
        m_analysis = std::move(buffer);
        m_histogram = Analysis::makeHistogram(*m_analysis);
        updateClippingMask();
        updateLayers();
    });
    ++m_analysisBuilds;
    QThreadPool::globalInstance()->start([image, delivery] {
        std::optional<Analysis::Buffer> buffer = Analysis::makeBuffer(*image);
        delivery->deliver(buffer ? std::make_shared<const Analysis::Buffer>(std::move(*buffer)) : nullptr);
    });
}

void ComparePane::updateClippingMask()
{
    // An empty mask clears the overlay, so this also serves to remove the marks when clipping is
    // off or nothing has been measured yet.
    QImage mask;
    if (m_switches.showsClipping && m_analysis)
        mask = clippingOverlay(*m_analysis, m_switches.highlightThreshold, m_switches.shadowThreshold);
    m_clippingMask = mask;
    if (m_imageView)
        m_imageView->setClippingOverlay(m_switches.showsClipping ? m_clippingMask : QImage());
}

// --- Layers ---

void ComparePane::ensureImageView()
{
    if (m_imageView)
        return;
    m_imageView = new ZoomableImageView(this);
    m_imageView->setBackgroundColor(Qt::black);
    m_imageView->setArrowsAlwaysNavigate(true);
    m_imageView->setPreservesZoomAcrossImages(true);
    m_imageView->setController(m_zoom);
    m_imageView->setIsActivePane([this] { return isFocused(); });
    m_imageView->setOnFocusClaimed([this] {
        if (m_sessionAlive && m_hasItem)
            m_session.focusCompareItem(m_item.id);
    });
    m_imageView->setOnNavigate([this](int step) {
        if (m_sessionAlive && m_hasItem)
            m_session.stepCompareItem(m_item.id, step);
    });
    m_imageView->setOnDismiss([] {});
    ZoomableImageView* view = m_imageView;
    // Held weakly: a view is a child widget and may be destroyed after the bus, and its calls then
    // do nothing.
    const std::weak_ptr<CompareSyncBus> bus = m_syncBus;
    m_imageView->setOnUserZoomOrPan([bus, view](const CompareSyncBus::State& state) {
        if (const auto shared = bus.lock())
            shared->publish(view->syncIdentity(), state);
    });
    m_imageView->setSyncTarget(
        [bus](CompareSyncBus::Identity identity, ZoomableImageView::SyncFollower follower) {
            if (const auto shared = bus.lock())
                shared->registerFollower(identity, std::move(follower));
        },
        [bus](CompareSyncBus::Identity identity) {
            if (const auto shared = bus.lock())
                shared->unregisterFollower(identity);
        });
    // setSwitches configures only an existing view, so a new one catches up with the current
    // switches here.
    configureImageView();
    m_imageView->show();
}

void ComparePane::configureImageView()
{
    // The pointer is reported only while the inspector is on. An empty reading is passed on as no
    // point, which clears the shared one if it came from this item.
    if (m_switches.showsPixelInspector) {
        m_imageView->setOnPointerMoved([this](const std::optional<Branwick::PointerReading>& reading) {
            if (m_hasItem)
                m_inspectorBus.publish(
                    reading ? std::optional<QPointF>(reading->imageFraction) : std::nullopt, m_item.id);
        });
    } else {
        m_imageView->setOnPointerMoved({});
    }
    m_imageView->setClippingOverlay(m_switches.showsClipping ? m_clippingMask : QImage());
}

void ComparePane::updateLayers()
{
    const bool removed = isRemoved();
    m_removed->setVisible(removed);
    // m_image is kept while the item is removed, so if the item is back the next call makes a new
    // view from it.
    if (!removed && m_image) {
        ensureImageView();
        m_imageView->setAllowsUpscaling(m_showingStandIn);
        // A file decoded smaller than it is keeps the file's pixels as its measure.
        const QSizeF document = m_showingStandIn ? QSizeF(m_image->width(), m_image->height())
                                                 : QSizeF(double(m_image->fileWidth), double(m_image->fileHeight));
        m_imageView->setImage(m_image, document);
        m_imageView->setClippingOverlay(m_switches.showsClipping ? m_clippingMask : QImage());
    } else if (m_imageView) {
        // Gone with the image: a removed pane neither zooms, nor follows, nor reports the pointer.
        // Later, since this may run inside one of the view's own callbacks.
        ZoomableImageView* gone = std::exchange(m_imageView, nullptr);
        gone->setOnPointerMoved({});
        gone->setOnFocusClaimed({});
        gone->setOnNavigate({});
        gone->setOnUserZoomOrPan({});
        gone->setController(nullptr); // a view made meanwhile keeps the controller's commands
        gone->hide();
        gone->deleteLater();
    }
    // The panel stays hidden until a measurement fills the histogram; startLoad empties it, so old
    // levels do not show beside a new image.
    m_histogramPanel->setVisible(m_switches.showsHistogram && !removed && !m_histogram.isEmpty());
    m_histogramPanel->setHistogram(m_histogram);
    m_histogramPanel->setDescribesStandIn(m_showingStandIn);
    m_inspector->setVisible(m_switches.showsPixelInspector && !removed);
    m_inspector->setDescribesStandIn(m_showingStandIn);
    layoutChildren();
}

void ComparePane::updateInspector()
{
    // isVisibleTo ignores whether the pane itself is on screen, so an inspector that is switched
    // on is filled before the window shows.
    if (!m_inspector->isVisibleTo(this) || !m_hasItem)
        return;
    // With a point published by item 7, every pane gets the same fraction under Scroll Lock;
    // otherwise only the pane of item 7 does and the others get none.
    m_inspector->inspect(m_image.get(), m_inspectorBus.pointFor(m_item.id, m_switches.scrollLocked));
}

void ComparePane::updateCaption()
{
    m_name->setText(m_item.name);
    const QString info = infoText(m_item);
    m_info->setText(info);
    m_info->setVisible(!info.isEmpty());
    m_previewBadge->setVisible(m_showingStandIn);
}

void ComparePane::layoutChildren()
{
    const QRect area = rect();
    const int captionHeight = m_caption->sizeHint().height();
    // The image ends above the caption bar: its scroll bars, unlike the platform's floating ones
    // elsewhere, take room at the bottom edge, and the bar would hide the horizontal one.
    const QRect imageArea = area.adjusted(0, 0, 0, -std::min(captionHeight, area.height()));
    if (m_imageView)
        m_imageView->setGeometry(imageArea);
    m_removed->setGeometry(area);
    m_caption->setGeometry(0, area.height() - captionHeight, area.width(), captionHeight);
    m_progress->move(imageArea.center() - QPoint(m_progress->width() / 2, m_progress->height() / 2));
    m_histogramPanel->resize(m_histogramPanel->sizeHint());
    // QRect::right() is left + width - 1, hence the + 1: in a pane 400 wide a panel 120 wide
    // starts at 399 - 8 - 120 + 1 = 272 and ends 8 pixels before the edge.
    m_histogramPanel->move(area.right() - panelInset - m_histogramPanel->width() + 1, area.top() + panelInset);
    m_inspector->resize(m_inspector->sizeHint());
    m_inspector->move(area.left() + panelInset, area.top() + panelInset);
    m_frame->setGeometry(area);
    // New children are placed on top, so an image view made later would cover the panels. Raising
    // in this order puts the frame last and so above everything.
    m_progress->raise();
    m_histogramPanel->raise();
    m_inspector->raise();
    m_caption->raise();
    m_frame->raise();
}

void ComparePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// --- Input ---

void ComparePane::mousePressEvent(QMouseEvent* event)
{
    // The black margins and the caption bar focus the pane too.
    if (m_sessionAlive && m_hasItem)
        m_session.focusCompareItem(m_item.id);
    QWidget::mousePressEvent(event);
}

void ComparePane::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_hasItem || !m_menu)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu(*menu, m_item);
    if (menu->isEmpty()) {
        // WA_DeleteOnClose acts only when a menu closes, and this one is never shown, so it is
        // deleted by hand.
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

} // namespace BranwickUI
