/*
 * Shows one copy of a reviewed group in a window of its own, with its information beside it. The
 * session holds what is previewed: buttons and arrow keys ask it to step, its signals call
 * refresh, and refresh reads the target again, fills the labels and calls load. load shows the
 * full picture, or else a symbol that a stored thumbnail replaces when there is one. Each load has
 * its own stop source, which late callbacks check before they touch the window. The presenter at
 * the end owns the window, places it and hands it the callback for its closing.
 */
#include "ReviewPreviewWindow.h"

#include "ItemInfoView.h"
#include "ReviewCopyCell.h"
#include "SymbolIcons.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/SourceAccess.h"
#include "app/session/ThumbnailLoader.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include "Branwick/ViewerImageLoader.h"
#include "Branwick/ZoomController.h"
#include "BranwickUI/SymbolIcons.h"
#include "BranwickUI/ZoomSliderView.h"
#include "BranwickUI/ZoomableImageView.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Trovella {

namespace {

// Goes to the thumbnail loader as its picture size; the full picture does not pass through that
// loader.
constexpr int fallbackEdge = 1024;

bool isGIF(const MediaItem& item)
{
    // An item without a type identifier counts as not a GIF.
    return item.contentTypeIdentifier && *item.contentTypeIdentifier == QStringLiteral("com.compuserve.gif");
}

} // namespace

// The stored thumbnail scaled to fit the picture area, its shape kept and 12 points in from every
// edge, or the kind's symbol at its own size in the middle.
class PreviewFallback : public QWidget {
public:
    using QWidget::QWidget;

    void setPicture(const QPixmap& picture, bool fitted)
    {
        // Kept as given and scaled at each painting, so a resize fits it anew without another
        // load.
        m_picture = picture;
        m_fitted = fitted;
        update();
    }
    const QPixmap& picture() const { return m_picture; }
    // Where the picture is drawn, in this widget.
    QRect pictureRect() const
    {
        if (m_picture.isNull())
            return {};
        // Sizes are device-independent: a symbol 128 pixels wide at ratio 2 counts as 64. In a
        // widget of 1024 x 624 the area is 1000 x 600, so a fitted picture of 400 x 300 grows to
        // 800 x 600, while an unfitted one keeps its size.
        const QSizeF natural = m_picture.deviceIndependentSize();
        const QRect area = rect().adjusted(12, 12, -12, -12);
        const QSize shown
            = m_fitted ? natural.scaled(QSizeF(area.size()), Qt::KeepAspectRatio).toSize() : natural.toSize();
        QRect placed(QPoint(), shown);
        placed.moveCenter(area.center());
        return placed;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(pictureRect(), m_picture);
    }

private:
    QPixmap m_picture;
    bool m_fitted = false;
};

ReviewPreviewWindow::ReviewPreviewWindow(
    CatalogueSession& session, ScanKind kind, QSettings* preferences, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_session(&session)
    , m_kind(kind)
    , m_zoom(new Branwick::ZoomController(this))
    , m_thumbnails(new ThumbnailLoader(this))
{
    m_thumbnails->setPictureSize(fallbackEdge);
    // Thumbnails for a copy the fallback no longer stands for are ignored.
    connect(m_thumbnails, &ThumbnailLoader::imageArrived, this, [this](ItemID id) {
        if (m_fallbackID == id)
            showFallback();
    });
    setWindowTitle(
        kind == ScanKind::duplicates ? QStringLiteral("Duplicate Preview") : QStringLiteral("Similar Preview"));
    resize(1000, 760);
    setMinimumSize(780, 460);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The information scrolls within its column, never sideways: Advanced lists can be long.
    m_infoScroll = new QScrollArea(this);
    m_infoScroll->setObjectName(QStringLiteral("previewInfo"));
    m_infoScroll->setFrameShape(QFrame::NoFrame);
    m_infoScroll->setWidgetResizable(true);
    m_infoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_infoScroll->setFixedWidth(290);
    m_info = new ItemInfoView(preferences, m_infoScroll);
    m_infoScroll->setWidget(m_info);
    row->addWidget(m_infoScroll);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    row->addWidget(line);

    m_viewer = new QWidget(this);
    m_viewer->setAutoFillBackground(true);
    QPalette black = m_viewer->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    m_viewer->setPalette(black);
    auto* column = new QVBoxLayout(m_viewer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_picture = new QStackedWidget(m_viewer);
    m_imageView = new BranwickUI::ZoomableImageView(m_picture);
    // The slider in the bar gets the same controller, so both work on one zoom.
    m_imageView->setController(m_zoom);
    m_imageView->setBackgroundColor(Qt::black);
    m_imageView->setAllowsUpscaling(false);
    m_imageView->setArrowsAlwaysNavigate(false);
    m_imageView->setPreservesZoomAcrossImages(false);
    m_imageView->setIsActivePane([] { return true; });
    m_imageView->setOnNavigate([this](int offset) { step(offset); });
    m_fallback = new PreviewFallback(m_picture);
    m_picture->addWidget(m_fallback);
    m_picture->addWidget(m_imageView);
    column->addWidget(m_picture, 1);

    m_bar = new QWidget(m_viewer);
    m_bar->setAutoFillBackground(true);
    QPalette barPalette = black;
    barPalette.setColor(QPalette::Window, QColor(15, 15, 15));
    // The zoom slider's buttons draw in the button text colour: light on the dark bar too.
    barPalette.setColor(QPalette::ButtonText, Qt::white);
    // And the bar's push buttons dark under that light text, as buttons are in a dark appearance.
    barPalette.setColor(QPalette::Button, QColor(58, 58, 58));
    m_bar->setPalette(barPalette);
    auto* bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(8);
    m_name = new QLabel(m_bar);
    QFont semibold = m_name->font();
    semibold.setWeight(QFont::DemiBold);
    m_name->setFont(semibold);
    m_position = new QLabel(m_bar);
    m_position->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
    bar->addWidget(m_name);
    bar->addWidget(m_position);
    bar->addStretch();
    m_zoomSlider = new BranwickUI::ZoomSliderView(m_bar);
    m_zoomSlider->setController(m_zoom);
    bar->addWidget(m_zoomSlider);
    m_remove = new QPushButton(QStringLiteral("Remove"), m_bar);
    m_remove->setToolTip(QString::fromUtf8(ReviewCopyCell::removeHelp));
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (!m_session)
            return;
        // Read at the click, not when the button is built, so that the copy removed is the one the
        // preview stands on now.
        if (const auto& target = m_session->scanReviews().previewTarget(m_kind))
            m_session->itemRemoval().removeFromCatalogue(ItemIDSet { target->currentID });
    });
    bar->addWidget(m_remove);
    column->addWidget(m_bar);
    row->addWidget(m_viewer, 1);

    auto stepButton = [this](const char* symbol, const char* help, int offset) {
        // A child of the viewer but in no layout, because it floats over the picture;
        // placeStepButtons gives it its place.
        auto* button = new QToolButton(m_viewer);
        button->setAutoRaise(true);
        // Light over the black viewer, whatever the palette's text colour, and without the raised
        // panel a hovered tool button draws: a plain chevron, as the slideshow's buttons are.
        button->setIcon(BranwickUI::symbolIcon(QString::fromLatin1(symbol), QColor(255, 255, 255, 178)));
        button->setIconSize(QSize(24, 24));
        button->setToolTip(QString::fromUtf8(help));
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 10px; border: none; background: transparent; }"));
        connect(button, &QToolButton::clicked, this, [this, offset] { step(offset); });
        return button;
    };
    m_previous = stepButton("chevron.backward", "Previous copy (\u2190)", -1);
    m_next = stepButton("chevron.forward", "Next copy (\u2192)", +1);

    // The window's own Close: the catalogue window's menu does not reach this one.
    auto* closing = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this);
    closing->setContext(Qt::WindowShortcut);
    connect(closing, &QShortcut::activated, this, &QWidget::close);

    ScanReviews& reviews = session.scanReviews();
    // This signal carries the kind it concerns, so a change for the other kind is left out here.
    // The results signals below are separate for the two kinds and need no such test.
    connect(&reviews, &ScanReviews::previewTargetChanged, this, [this](ScanKind changed) {
        if (changed == m_kind)
            refresh();
    });
    connect(&reviews,
        m_kind == ScanKind::duplicates ? &ScanReviews::duplicateResultsChanged : &ScanReviews::similarResultsChanged,
        this, &ReviewPreviewWindow::refresh);
    connect(&session, &CatalogueSession::itemsChanged, this, &ReviewPreviewWindow::refresh);
    connect(&session, &CatalogueSession::isLockedChanged, this, &ReviewPreviewWindow::refresh);
    connect(&session.thumbnailMaintenance(), &ThumbnailMaintenance::thumbnailGenerationChanged, this,
        &ReviewPreviewWindow::refresh);
    // The signals connected above report later changes, so the first filling is done by hand.
    refresh();
}

ReviewPreviewWindow::~ReviewPreviewWindow()
{
    // A picture may still be loading; its callback then returns early.
    if (m_loading)
        m_loading->request_stop();
}

void ReviewPreviewWindow::closeQuietly()
{
    // Set before close(), which delivers closeEvent before it returns; the handler reads the flag
    // to leave the callback out.
    m_closingQuietly = true;
    close();
}

void ReviewPreviewWindow::placeOver(QWidget* catalogueWindow)
{
    if (catalogueWindow) {
        const QRect frame = catalogueWindow->frameGeometry();
        // Insets are 8 percent of the width and 6 percent of the height on each side, but at least
        // 40 and 30. A frame of 1500 x 1000 gives 120 and 60, so a window of 1260 x 880; Qt raises
        // a smaller result to the minimum size.
        const int dx = std::max(int(0.08 * frame.width()), 40);
        const int dy = std::max(int(0.06 * frame.height()), 30);
        setGeometry(frame.adjusted(dx, dy, -dx, -dy));
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Without a catalogue window the preview keeps its size and is centred on the part of the
        // primary screen that system bars leave free.
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
}

QSize ReviewPreviewWindow::shownFallbackSize() const
{
    // An invalid size tells the caller that the fallback is not the current page.
    return m_picture->currentWidget() == m_fallback ? m_fallback->pictureRect().size() : QSize();
}

QRect ReviewPreviewWindow::fallbackArea() const
{
    return m_fallback->rect().adjusted(12, 12, -12, -12);
}

bool ReviewPreviewWindow::showsPicture() const
{
    // The page alone does not tell: with no copy to show, refresh hides the bar but leaves the
    // current page as it was.
    return m_picture->currentWidget() == m_imageView && m_bar->isVisible();
}

void ReviewPreviewWindow::step(int offset)
{
    // Nothing is redrawn here; the session's signal for the new target brings refresh.
    if (m_session)
        m_session->scanReviews().stepPreview(m_kind, offset);
}

void ReviewPreviewWindow::refresh()
{
    if (!m_session)
        return;
    const ScanReviews& reviews = m_session->scanReviews();
    const std::vector<ItemID> members = reviews.previewMembers(m_kind);
    const std::optional<PreviewTarget>& target = reviews.previewTarget(m_kind);
    // Empty without a target, and also when the library no longer holds the targeted copy; both
    // blank the window below.
    const std::optional<MediaItem> current = target ? m_session->library().item(target->currentID) : std::nullopt;
    const bool stepping = members.size() >= 2;
    m_previous->setVisible(stepping);
    m_next->setVisible(stepping);
    placeStepButtons();
    if (!current) {
        m_info->clear();
        m_bar->setVisible(false);
        m_picture->setVisible(false);
        if (m_loading)
            m_loading->request_stop();
        // With the key emptied, the same copy loads again if it comes back within the same
        // thumbnail generation.
        m_loadKey.clear();
        return;
    }
    m_bar->setVisible(true);
    m_picture->setVisible(true);
    m_info->setItem(*current, m_session->sourceAccess().fileURL(*current), m_session->store());
    m_name->setText(current->name);
    const auto at = std::find(members.begin(), members.end(), current->id);
    // Positions count from 1: index 1 among 5 members reads "2 of 5". The label is hidden for a
    // lone copy and for one that is not among the members.
    m_position->setVisible(stepping && at != members.end());
    if (at != members.end())
        m_position->setText(QStringLiteral("%1 of %2").arg(at - members.begin() + 1).arg(members.size()));
    m_zoomSlider->setVisible(current->kind == Branwick::MediaKind::image);
    m_remove->setEnabled(!m_session->isLocked());
    load();
}

// One load per copy and thumbnail generation: the full picture, else the stored thumbnail, else
// the kind's symbol. A load for a copy the window has left is dropped.
void ReviewPreviewWindow::load()
{
    const ScanReviews& reviews = m_session->scanReviews();
    const std::optional<PreviewTarget>& target = reviews.previewTarget(m_kind);
    const std::optional<MediaItem> item = target ? m_session->library().item(target->currentID) : std::nullopt;
    // Copy 42 in generation 3 gives "42-3", no copy gives "-1-3". A refresh after a lock change
    // yields the same key and ends below, so the picture is not loaded again.
    const QString key = QStringLiteral("%1-%2")
                            .arg(item ? item->id : -1)
                            .arg(m_session->thumbnailMaintenance().thumbnailGeneration());
    if (key == m_loadKey)
        return;
    m_loadKey = key;
    if (m_loading)
        m_loading->request_stop();
    // A stop source cannot be reset once stopped, so each load gets a new one. Callbacks of the
    // former load hold the former source and stay stopped.
    m_loading = std::make_shared<std::stop_source>();
    // Blank until the new load brings something, so that the former copy's picture does not stand
    // beside the new name. Without an id in m_fallbackID, its late thumbnails are ignored too.
    m_imageView->setImage(nullptr);
    m_fallback->setPicture({}, false);
    m_fallbackID.reset();
    m_picture->setCurrentWidget(m_fallback);
    if (!item)
        return;
    const MediaItem copy = *item;
    const std::optional<QString> path = m_session->sourceAccess().fileURL(copy);
    // The callbacks may run after the window is gone or has moved to another copy: the guarded
    // pointer covers the first case, this load's stop source the second.
    QPointer<ReviewPreviewWindow> self(this);
    const auto stop = m_loading;
    auto fallback = [self, copy, stop] {
        if (!self || stop->stop_requested() || !self->m_session)
            return;
        const QString symbol = copy.kind == Branwick::MediaKind::video ? QStringLiteral("film")
            : copy.kind == Branwick::MediaKind::audio                  ? QStringLiteral("waveform")
                                                                       : QStringLiteral("photo");
        // The symbol comes first, since a thumbnail may come late or not at all. The id is set
        // before the request so that an arrival matches it, and showFallback then takes a
        // thumbnail the loader already holds.
        self->m_fallback->setPicture(symbolIcon(symbol).pixmap(64, 64), false);
        self->m_fallbackID = copy.id;
        self->m_thumbnails->setProvider(self->m_session->thumbnails());
        self->m_thumbnails->setWanted({ copy.id });
        self->showFallback();
    };
    // For these the full picture is not tried at all.
    if (copy.kind != Branwick::MediaKind::image || copy.isMissing || !path) {
        fallback();
        return;
    }
    // In the similar-images review even a GIF gets an empty animation path.
    const bool animated = m_kind == ScanKind::duplicates && isGIF(copy);
    Branwick::ViewerImageLoader::shared().load(*path, copy.rotation, stop->get_token(), this,
        [self, stop, fallback, animated, path = *path](Branwick::ViewerImageRef image) {
            if (!self || stop->stop_requested())
                return;
            // No image means the load failed, which ends in the same fallback as a missing file.
            if (!image) {
                fallback();
                return;
            }
            self->m_imageView->setImage(image);
            self->m_imageView->setAnimatedImagePath(animated ? path : QString());
            // Switched last, when the view already has its image.
            self->m_picture->setCurrentWidget(self->m_imageView);
        });
}

void ReviewPreviewWindow::showFallback()
{
    if (!m_fallbackID)
        return;
    // A null image means there is no thumbnail yet, and the symbol stays.
    const QImage image = m_thumbnails->image(*m_fallbackID);
    if (!image.isNull())
        m_fallback->setPicture(QPixmap::fromImage(image), true);
}

void ReviewPreviewWindow::placeStepButtons()
{
    // The buttons are sized first because their place depends on it: in a viewer 700 high, a
    // button 44 high goes to 350 - 22 = 328.
    const int middle = m_viewer->height() / 2;
    for (QToolButton* button : { m_previous, m_next })
        button->adjustSize();
    m_previous->move(0, middle - m_previous->height() / 2);
    m_next->move(m_viewer->width() - m_next->width(), middle - m_next->height() / 2);
    // The picture stack is a sibling of the buttons, so they must stay above it to be seen and
    // clicked.
    m_previous->raise();
    m_next->raise();
}

void ReviewPreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeStepButtons();
}

void ReviewPreviewWindow::keyPressEvent(QKeyEvent* event)
{
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // Qt reports the Command key as ControlModifier on macOS. The key is taken even when there is
    // no session to act on.
    if (command && event->key() == Qt::Key_Z) {
        if (m_session)
            shift ? m_session->undoManager().redo() : m_session->undoManager().undo();
        return;
    }
    // Arrows that the focused child leaves unhandled arrive here; with Ctrl held they go on to the
    // base class.
    if (!command && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)) {
        step(event->key() == Qt::Key_Right ? +1 : -1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReviewPreviewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (m_closingQuietly)
        return;
    // Moved out before it runs, so it is called at most once. The local variable also keeps it
    // alive if it destroys the presenter, whose destructor sets an empty callback.
    if (auto onClosed = std::exchange(m_onClosed, {}))
        onClosed();
}

// --- Presenter ---

ReviewPreviewPresenter::ReviewPreviewPresenter(CatalogueSession& session, ScanKind kind, QSettings* preferences,
    QWidget* catalogueWindow, std::function<void()> onClosed)
    : m_window(new ReviewPreviewWindow(session, kind, preferences))
{
    // The presenter deletes the window itself, so a close just hides it and bringToFront can show
    // it again.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setOnClosed(std::move(onClosed));
    // Placed before the first show, so that it does not appear and then jump.
    m_window->placeOver(catalogueWindow);
    m_window->show();
    bringToFront();
}

ReviewPreviewPresenter::~ReviewPreviewPresenter()
{
    if (m_window) {
        // Cleared first, so that the owner is not called for a window it is dropping. Deletion
        // waits for the event loop because this destructor may run inside the window's own
        // closeEvent, through the callback.
        m_window->setOnClosed({});
        m_window->deleteLater();
    }
}

void ReviewPreviewPresenter::bringToFront()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ReviewPreviewPresenter::close()
{
    // Closing this way skips the callback, so the caller is not told of a close it asked for.
    if (m_window)
        m_window->closeQuietly();
}

} // namespace Trovella
