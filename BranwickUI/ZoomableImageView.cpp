/*
 * Draws an image at some magnification inside a scroll area, and turns keys, wheel, pinches, mouse
 * and controller commands into zooms, pans, navigation and file drags. Zooms end in
 * setMagnificationAt(), which sets the magnification, then the scroll ranges, then the scroll
 * values, and publishes the result to the controller. m_mode decides whether a change of viewport
 * refits the image or leaves the zoom alone. reportUserZoomOrPan() passes the user's changes on to
 * synchronised views, while applySyncState() takes theirs in without reporting back. Positions are
 * worked out afresh from the document size, m_magnification and the scroll bars, so those must
 * agree before a repaint.
 */
#include "ZoomableImageView.h"

#include "Branwick/ZoomController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDrag>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMovie>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace BranwickUI {

using Branwick::MagnifierKey;
using Branwick::PointerReading;
using Branwick::ZoomMode;
namespace ZoomMath = Branwick::ZoomMath;

namespace {

constexpr double zoomStep = 1.414;
constexpr double zoomOutStep = 0.7072135785007072; // 1 / 1.414
// Less than this past an edge of the viewport is rounding, not something to scroll to.
constexpr double edgeSlack = 0.01;
// How long an animated zoom (a zoom command, a double-click) takes.
constexpr int zoomAnimationMilliseconds = 300;

// Keys the viewer names by position, read from the X key code where the platform gives one so that
// they sit in the same place on every layout, else from the key.
enum class PhysicalKey { toggle, escape, returnKey, space, left, right, up, down, keypadPlus, keypadMinus, other };

// A listed key code decides at once, and only an event with code 0 is judged by key(). A nonzero
// code that is not listed gives other even if the key types one of the characters below, so a key
// does not change its role with the layout.
PhysicalKey physicalKey(const QKeyEvent* event)
{
    switch (event->nativeScanCode()) {
    case 49:
        return PhysicalKey::toggle; // left of 1
    case 9:
        return PhysicalKey::escape;
    case 36:
    case 104:
        return PhysicalKey::returnKey;
    case 65:
        return PhysicalKey::space;
    case 113:
        return PhysicalKey::left;
    case 114:
        return PhysicalKey::right;
    case 111:
        return PhysicalKey::up;
    case 116:
        return PhysicalKey::down;
    case 86:
        return PhysicalKey::keypadPlus;
    case 82:
        return PhysicalKey::keypadMinus;
    case 0:
        break;
    default:
        return PhysicalKey::other;
    }
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    switch (event->key()) {
    case Qt::Key_QuoteLeft:
        return PhysicalKey::toggle;
    case Qt::Key_Escape:
        return PhysicalKey::escape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PhysicalKey::returnKey;
    case Qt::Key_Space:
        return PhysicalKey::space;
    case Qt::Key_Left:
        return PhysicalKey::left;
    case Qt::Key_Right:
        return PhysicalKey::right;
    case Qt::Key_Up:
        return PhysicalKey::up;
    case Qt::Key_Down:
        return PhysicalKey::down;
    // Without a key code, only the keypad's plus and minus count. Those of the main row are other,
    // and handleMonitoredKey() looks them up by their text instead.
    case Qt::Key_Plus:
        return keypad ? PhysicalKey::keypadPlus : PhysicalKey::other;
    case Qt::Key_Minus:
        return keypad ? PhysicalKey::keypadMinus : PhysicalKey::other;
    default:
        return PhysicalKey::other;
    }
}

// A null focus gives false, since qobject_cast of null is null, so keys still reach the view when
// no widget has the focus.
bool isEditingText(QWidget* focus)
{
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus);
}

} // namespace

ZoomableImageView::ZoomableImageView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("zoomableImage"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tells Qt that the viewport paints all its pixels itself, so nothing is erased beforehand.
    // paintEvent() has to keep that promise, which is why it fills with m_background before any
    // early return.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_background = palette().color(QPalette::Window).darker(115);
    // On the application object the filter sees keys sent to the other widgets of the window too,
    // which a filter on this view would miss.
    qApp->installEventFilter(this);
}

ZoomableImageView::~ZoomableImageView()
{
    // The sync registration and the controller's commands both lead back to this view, so they are
    // withdrawn before it goes. The sync target is unregistered only if a registration was made.
    qApp->removeEventFilter(this);
    if (m_syncRegistered && m_unregisterSyncTarget)
        m_unregisterSyncTarget(syncIdentity());
    if (m_controller)
        m_controller->uninstall();
}

// --- Inputs ---

void ZoomableImageView::setImage(Branwick::ViewerImageRef image, QSizeF documentSize)
{
    // Without a given size, one document unit is one image pixel. With one, the two may differ,
    // and painting converts between them by the ratio of their widths and heights.
    if (documentSize.isEmpty() && image)
        documentSize = QSizeF(image->width(), image->height());
    if (image == m_image && documentSize == m_documentSize)
        return;
    m_image = std::move(image);
    m_documentSize = m_image ? documentSize : QSizeF();
    // m_levels points into the pixel buffers of m_image, so it has to be rebuilt right after the
    // image is replaced, before a repaint could read buffers that went with the old image.
    rebuildLevels();
    // Only a free zoom survives a new image, and only with m_preservesZoomAcrossImages set. Any
    // other mode, a percentage or fit to width included, goes back to fit.
    if (!(m_preservesZoomAcrossImages && m_mode.kind() == ZoomMode::Kind::free))
        setMode(ZoomMode::fit());
    // reapplyMode() returns early when the mode names no magnification, so the ranges for the new
    // document size are set here and not left to it.
    updateScrollRanges();
    reapplyMode(false);
    publishState();
    viewport()->update();
}

void ZoomableImageView::rebuildLevels()
{
    // The QImages below wrap the level buffers without copying them. They stay valid only while
    // m_image holds the image, so m_levels must never outlast it.
    m_levels.clear();
    if (!m_image)
        return;
    for (const Branwick::ViewerImage::Level& level : m_image->levels)
        m_levels.emplace_back(
            level.pixels.data(), level.width, level.height, level.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
}

void ZoomableImageView::setAnimatedImagePath(const QString& path)
{
    if (path == m_animatedPath)
        return;
    m_animatedPath = path;
    // Deleting the movie also ends its frameChanged connection, so no frame of the old file asks
    // for a repaint. While a valid movie exists, paintEvent() draws its current frame in place of
    // m_levels.
    delete m_movie;
    m_movie = nullptr;
    if (!path.isEmpty()) {
        m_movie = new QMovie(path, QByteArray(), this);
        if (m_movie->isValid()) {
            connect(m_movie, &QMovie::frameChanged, viewport(), [this] { viewport()->update(); });
            m_movie->start();
        } else {
            delete m_movie; // the still image stays
            m_movie = nullptr;
        }
    }
    viewport()->update();
}

void ZoomableImageView::setController(Branwick::ZoomController* controller)
{
    // The old controller gives up its commands before the new one receives them, so that it can no
    // longer drive this view. Passing null only detaches; installCommands() and publishState()
    // then return at once.
    if (m_controller && m_controller != controller)
        m_controller->uninstall();
    m_controller = controller;
    installCommands();
    if (m_controller)
        m_controller->setMode(m_mode);
    publishState();
}

void ZoomableImageView::installCommands()
{
    if (!m_controller)
        return;
    // The controller stores these callables and may still hold them when the view is gone. Each
    // captures a QPointer, which turns null on destruction, so a late call does nothing instead of
    // using a dead object.
    QPointer<ZoomableImageView> self(this);
    const auto run = [self](auto member) {
        return [self, member] {
            if (self)
                (self->*member)();
        };
    };
    Branwick::ZoomController::Commands commands;
    commands.zoomIn = run(&ZoomableImageView::zoomIn);
    commands.zoomOut = run(&ZoomableImageView::zoomOut);
    commands.actualSize = run(&ZoomableImageView::actualSize);
    commands.zoomToFit = run(&ZoomableImageView::zoomToFit);
    commands.setMagnification = [self](double m) {
        if (self)
            self->setMagnificationCommand(m);
    };
    commands.applyMode = [self](const ZoomMode& mode) {
        if (self)
            self->applyMode(mode);
    };
    commands.setVisibleCenter = [self](QPointF fraction) {
        if (self)
            self->setVisibleCenter(fraction);
    };
    commands.broadcastCurrentState = run(&ZoomableImageView::reportUserZoomOrPan);
    m_controller->install(std::move(commands));
}

void ZoomableImageView::setBackgroundColor(const QColor& color)
{
    if (color == m_background)
        return;
    m_background = color;
    viewport()->update();
}

void ZoomableImageView::setClippingOverlay(const QImage& overlay)
{
    if (overlay.isNull() && m_overlay.isNull())
        return;
    // Compares the buffers' addresses, not their pixels, which costs nothing for a large overlay.
    // The same image passed again is ignored, while an equal one in a new buffer counts as a
    // change and repaints.
    if (!overlay.isNull() && !m_overlay.isNull() && overlay.constBits() == m_overlay.constBits())
        return;
    m_overlay = overlay;
    viewport()->update();
}

void ZoomableImageView::setOnPointerMoved(std::function<void(const std::optional<PointerReading>&)> callback)
{
    m_onPointerMoved = std::move(callback);
    // Without tracking, Qt sends moves only while a button is held. It is switched on only when
    // someone listens, so an unobserved view is spared the extra events; panning works either way.
    viewport()->setMouseTracking(bool(m_onPointerMoved));
    setMouseTracking(bool(m_onPointerMoved));
}

// --- Geometry ---

double ZoomableImageView::actualMagnification() const
{
    // At this magnification one document unit covers one device pixel: a ratio of 2 gives 0.5.
    // Before the window has a native handle the widget's own ratio is used, and a ratio that is
    // not positive counts as 1.
    const QWindow* handle = window() ? window()->windowHandle() : nullptr;
    const double ratio = handle ? handle->devicePixelRatio() : devicePixelRatioF();
    return ratio > 0 ? 1.0 / ratio : 1.0;
}

double ZoomableImageView::fitMagnification() const
{
    // A fitted image needs no scroll bars, so it fits the area they would take too.
    const QSize area = maximumViewportSize();
    return ZoomMath::fitMagnification(m_allowsUpscaling, { m_documentSize.width(), m_documentSize.height() },
        { double(area.width()), double(area.height()) }, actualMagnification());
}

int ZoomableImageView::scrollBarRoom(Qt::Orientation orientation) const
{
    // Bars that float over the content, or are never or always shown, change nothing here: the
    // always shown ones are already outside maximumViewportSize().
    const Qt::ScrollBarPolicy policy
        = orientation == Qt::Horizontal ? horizontalScrollBarPolicy() : verticalScrollBarPolicy();
    if (policy != Qt::ScrollBarAsNeeded || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
        return 0;
    return orientation == Qt::Horizontal ? horizontalScrollBar()->sizeHint().height()
                                         : verticalScrollBar()->sizeHint().width();
}

QSize ZoomableImageView::scrolledViewportSize(QSizeF content, bool* horizontal, bool* vertical) const
{
    // Works out which bars the content needs and the room they leave. With an area of 800 by 600,
    // bars 15 thick and content of 790 by 700, the height overflows; the vertical bar leaves 785,
    // so the width overflows too and the result is 785 by 585. One pass is enough, because each of
    // the two checks can only add the one bar still missing.
    const QSize area = maximumViewportSize();
    const int barHeight = scrollBarRoom(Qt::Horizontal);
    const int barWidth = scrollBarRoom(Qt::Vertical);
    bool wide = content.width() > area.width() + edgeSlack;
    bool tall = content.height() > area.height() + edgeSlack;
    // One bar takes room from the other axis, which may then need its own.
    if (wide && !tall)
        tall = content.height() > area.height() - barHeight + edgeSlack;
    if (tall && !wide)
        wide = content.width() > area.width() - barWidth + edgeSlack;
    if (horizontal)
        *horizontal = wide;
    if (vertical)
        *vertical = tall;
    return QSize(area.width() - (tall ? barWidth : 0), area.height() - (wide ? barHeight : 0));
}

QPointF ZoomableImageView::documentOrigin() const
{
    // Gives the viewport position of the document's top left corner. An axis that fits is centred,
    // and one that overflows sits at minus its scroll value.
    const QSizeF content = m_documentSize * m_magnification;
    const QSize v = viewport()->size();
    // Centred on whole device pixels, so an image at 100 % or 200 % keeps its pixels crisp.
    const double ratio = std::max(1.0, viewport()->devicePixelRatioF());
    // With 101 points to spare, a ratio of 1 gives 51, as 50.5 would fall between two pixels. At a
    // ratio of 2 the result stays 50.5, which is a whole device pixel there.
    const auto centred = [ratio](double room) { return std::floor(room / 2 * ratio + 0.5) / ratio; };
    const double x = content.width() <= v.width() + edgeSlack ? centred(v.width() - content.width())
                                                              : -horizontalScrollBar()->value();
    const double y = content.height() <= v.height() + edgeSlack ? centred(v.height() - content.height())
                                                                : -verticalScrollBar()->value();
    return { x, y };
}

QRectF ZoomableImageView::visibleDocumentRect() const
{
    if (m_documentSize.isEmpty() || m_magnification <= 0)
        return {};
    // Turns documentOrigin() round: an origin of -600 at magnification 2 puts the left edge at 300
    // document units. A centred image leaves margins that lie outside the document, so the result
    // is cut to it.
    const QPointF origin = documentOrigin();
    const QRectF visible(-origin / m_magnification, QSizeF(viewport()->size()) / m_magnification);
    return visible.intersected(QRectF(QPointF(0, 0), m_documentSize));
}

QPointF ZoomableImageView::documentPointAt(QPointF viewportPoint) const
{
    return (viewportPoint - documentOrigin()) / m_magnification;
}

QPointF ZoomableImageView::viewportCentre() const
{
    return QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
}

void ZoomableImageView::updateScrollRanges()
{
    // Ranges for the viewport as it will be once the bars these ranges show or hide have been laid
    // out, not as it is now: an image fitted while the bars of a zoom still show needs none.
    const QSizeF content = m_documentSize * m_magnification;
    bool wide = false;
    bool tall = false;
    const QSize v = scrolledViewportSize(content, &wide, &tall);
    // A bar shown as needed appears only if its range is not empty, so an axis that scrolls gets
    // at least 1 and one that does not gets exactly 0. Content 790 wide in a viewport of 785 gives
    // 4.99, rounded up to 5, so the last fraction of a point can be reached.
    const auto range = [](bool scrolls, double over) { return scrolls ? std::max(1, int(std::ceil(over))) : 0; };
    // Changing a range can move the scroll value and so call scrollContentsBy(). The flag stops
    // that from publishing a state in which only one axis is up to date.
    m_settingScroll = true;
    horizontalScrollBar()->setRange(0, range(wide, content.width() - v.width() - edgeSlack));
    verticalScrollBar()->setRange(0, range(tall, content.height() - v.height() - edgeSlack));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setPageStep(v.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    m_settingScroll = false;
}

void ZoomableImageView::setMagnificationAt(double magnification, QPointF anchor, QPointF at)
{
    // Zooms so that the document point anchor lands on the viewport point at. The ranges must be
    // updated before the values, since a scroll bar cuts a value to its current range and would
    // hold a zoom in to the old limits.
    m_magnification = ZoomMath::clamp(magnification);
    updateScrollRanges();
    m_settingScroll = true;
    // Anchor 500 at magnification 2 lies 1000 points into the content; to show it at viewport
    // position 400 the bar goes to 600. An axis that fits has an empty range, so its value stays 0
    // and documentOrigin() centres it.
    horizontalScrollBar()->setValue(int(std::lround(anchor.x() * m_magnification - at.x())));
    verticalScrollBar()->setValue(int(std::lround(anchor.y() * m_magnification - at.y())));
    m_settingScroll = false;
    viewport()->update();
    publishState();
}

void ZoomableImageView::publishState()
{
    if (!m_controller)
        return;
    m_controller->setMagnificationValue(m_magnification);
    m_controller->setFitMagnification(fitMagnification());
    m_controller->setActualMagnification(actualMagnification());
    // The centre is sent as a fraction of the document, so it can be applied to an image of
    // another size. An empty document has no such fraction, and dividing by its size would give no
    // usable number.
    if (!m_documentSize.isEmpty()) {
        const QRectF visible = visibleDocumentRect();
        m_controller->setVisibleCenterFraction(
            QPointF(visible.center().x() / m_documentSize.width(), visible.center().y() / m_documentSize.height()));
    }
}

void ZoomableImageView::setMode(const ZoomMode& mode)
{
    m_mode = mode;
    if (m_controller)
        m_controller->setMode(mode);
}

std::optional<double> ZoomableImageView::targetMagnification() const
{
    const ZoomMath::Size document { m_documentSize.width(), m_documentSize.height() };
    const QSize area = maximumViewportSize();
    std::optional<double> target = ZoomMath::magnificationForMode(
        m_mode, m_allowsUpscaling, document, { double(area.width()), double(area.height()) }, actualMagnification());
    // Fitted on one axis, the other may overflow: its scroll bar then narrows the fitted axis.
    if (target && m_mode.kind() == ZoomMode::Kind::fitWidth
        && m_documentSize.height() * *target > area.height() + edgeSlack) {
        // With an area 800 wide and a bar of 15, the second call fits the width to 785. Without it
        // the vertical bar would take part of the fitted width and bring up a horizontal bar as
        // well.
        target = ZoomMath::magnificationForMode(m_mode, m_allowsUpscaling, document,
            { double(area.width() - scrollBarRoom(Qt::Vertical)), double(area.height()) }, actualMagnification());
    } else if (target && m_mode.kind() == ZoomMode::Kind::fitHeight
        && m_documentSize.width() * *target > area.width() + edgeSlack) {
        target = ZoomMath::magnificationForMode(m_mode, m_allowsUpscaling, document,
            { double(area.width()), double(area.height() - scrollBarRoom(Qt::Horizontal)) }, actualMagnification());
    }
    return target;
}

void ZoomableImageView::reapplyMode(bool animated)
{
    const QSize v = maximumViewportSize();
    const std::optional<double> target = targetMagnification();
    if (!target)
        return;
    // An area of a point or less comes from a view that is not laid out yet. Modes other than fit
    // wait for a real size, which the next resize or show brings through refreshForViewport().
    if (m_mode.kind() != ZoomMode::Kind::fit && !(v.width() > 1 && v.height() > 1))
        return;
    // The middle of what is visible now is kept in the middle, so refitting after a resize does
    // not jump to another part of the image.
    const QPointF centre = m_documentSize.isEmpty() ? QPointF() : visibleDocumentRect().center();
    if (animated)
        animateMagnification(*target, centre);
    else
        setMagnificationAt(*target, centre, viewportCentre());
}

void ZoomableImageView::refreshForViewport()
{
    // In a mode without a target magnification the first call changes nothing, yet a new viewport
    // size still alters the scroll ranges, the fit and the visible centre. The two calls after it
    // cover that case.
    reapplyMode(false);
    updateScrollRanges();
    publishState();
}

void ZoomableImageView::animateMagnification(double target, QPointF anchor)
{
    target = ZoomMath::clamp(target);
    if (m_animation) {
        // Stopping an animation midway does not emit finished, so the zoom it replaces neither
        // jumps to its own target nor reports itself.
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    // A hidden view has nothing to animate, so it goes straight to the target, and reports it just
    // as the finished handler does for an animated zoom.
    if (!isVisible()) {
        setMagnificationAt(target, anchor, viewportCentre());
        reportUserZoomOrPan();
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(zoomAnimationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation->setStartValue(m_magnification);
    m_animation->setEndValue(target);
    // The anchor drifts from where it is now to the centre as the zoom runs.
    const QPointF from = anchor * m_magnification + documentOrigin();
    QPointer<QVariantAnimation> animation = m_animation;
    connect(
        m_animation, &QVariantAnimation::valueChanged, this, [this, anchor, from, animation](const QVariant& value) {
            if (!animation)
                return;
            // Progress is measured in time, so the anchor travels evenly while the magnification
            // itself eases in and out. The lower bound of 1 keeps a duration of 0 from dividing by
            // zero.
            const double progress = animation->currentTime() / double(std::max(1, animation->duration()));
            const QPointF at = from + (viewportCentre() - from) * std::clamp(progress, 0.0, 1.0);
            setMagnificationAt(value.toDouble(), anchor, at);
        });
    connect(m_animation, &QVariantAnimation::finished, this, [this, target, anchor, animation] {
        // Lands exactly on the target, with the anchor in the centre, before reporting.
        // Synchronised views therefore hear of an animated zoom once, at its end, and not at every
        // frame.
        setMagnificationAt(target, anchor, viewportCentre());
        if (m_animation == animation) {
            m_animation->deleteLater();
            m_animation = nullptr;
        }
        reportUserZoomOrPan();
    });
    m_animation->start();
}

// --- Commands ---

void ZoomableImageView::claimKeyFocus()
{
    // Runs for zoom commands and mouse presses, so that keys go to the view last used. A hidden
    // view leaves the focus where it is and does not call m_onFocusClaimed.
    if (!window() || !isVisible())
        return;
    setFocus(Qt::OtherFocusReason);
    if (m_onFocusClaimed)
        m_onFocusClaimed();
}

double ZoomableImageView::steppedMagnification(double factor) const
{
    // Two steps of 1.414 make 199.94 %, which would draw every pixel blurred: a step that lands
    // this close to a whole power of two of actual pixels (100 %, 200 %, 50 % ...) lands on it.
    // A step pressed while the last one still runs steps from where that one lands, so two
    // quick presses go as far as two slow ones.
    const double actual = actualMagnification();
    const double from = m_animation ? m_animation->endValue().toDouble() : m_magnification;
    const double stepped = from * factor;
    if (!(stepped > 0) || !(actual > 0))
        return stepped;
    // From 1, one step gives 1.414, whose nearest power of two is 1; that is 41 % off, so it
    // stays. The next gives 1.9994, only 0.03 % below 2, and becomes exactly 2. With an actual
    // magnification of 0.5 the same steps are measured from 0.5.
    const double named = actual * std::exp2(std::round(std::log2(stepped / actual)));
    return std::abs(stepped / named - 1) < 0.002 ? named : stepped;
}

void ZoomableImageView::zoomIn()
{
    claimKeyFocus();
    // The mode is set before the animation starts: were it still fit, a resize during the zoom
    // would refit the image at once.
    setMode(ZoomMode::free());
    animateMagnification(steppedMagnification(zoomStep), visibleDocumentRect().center());
}

void ZoomableImageView::zoomOut()
{
    claimKeyFocus();
    setMode(ZoomMode::free());
    animateMagnification(steppedMagnification(zoomOutStep), visibleDocumentRect().center());
}

void ZoomableImageView::actualSize()
{
    applyMode(ZoomMode::percent(1.0));
}

void ZoomableImageView::zoomToFit()
{
    applyMode(ZoomMode::fit());
}

void ZoomableImageView::applyMode(const ZoomMode& mode)
{
    // The mode is stored first because reapplyMode() reads its target from m_mode. A mode without
    // a target is still stored and published, but leaves the magnification as it is.
    claimKeyFocus();
    setMode(mode);
    reapplyMode(true);
}

void ZoomableImageView::setMagnificationCommand(double magnification)
{
    if (std::isnan(magnification))
        return;
    const double value = ZoomMath::clamp(magnification);
    // A value within 0.001 of the fit counts as fit, so bringing the slider down to its lower end
    // also makes the image follow later resizes. Any other value is a free zoom.
    setMode(std::abs(value - fitMagnification()) <= 0.001 ? ZoomMode::fit() : ZoomMode::free());
    // Set directly, not animated, and without taking the key focus, so a slider being dragged is
    // followed at once and keeps the focus.
    setMagnificationAt(value, visibleDocumentRect().center(), viewportCentre());
    reportUserZoomOrPan();
}

void ZoomableImageView::setVisibleCenter(QPointF fraction)
{
    if (m_documentSize.isEmpty() || std::isnan(fraction.x()) || std::isnan(fraction.y()))
        return;
    const QPointF centre(fraction.x() * m_documentSize.width(), fraction.y() * m_documentSize.height());
    // Keeps the magnification and mode and does not report, so a position received from another
    // view is not sent round again. Near an edge the scroll range limits how far the centre can
    // move.
    setMagnificationAt(m_magnification, centre, viewportCentre());
}

// --- Painting ---

void ZoomableImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_background);
    if (m_documentSize.isEmpty() || (m_levels.empty() && !m_movie))
        return;
    const QPointF origin = documentOrigin();
    const QRectF imageRect(origin, m_documentSize * m_magnification);
    // Only the part of the image inside the exposed rectangle is drawn, so the cost depends on the
    // area repainted and not on the size of a strongly zoomed image.
    const QRectF target = imageRect.intersected(QRectF(event->rect()));
    if (target.isEmpty())
        return;
    // Document units of the painted part.
    const QRectF document((target.topLeft() - origin) / m_magnification, target.size() / m_magnification);

    if (m_movie) {
        const QImage frame = m_movie->currentImage();
        if (!frame.isNull()) {
            const double sx = frame.width() / m_documentSize.width();
            const double sy = frame.height() / m_documentSize.height();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, m_magnification * sx < 2);
            painter.drawImage(target, frame,
                QRectF(document.x() * sx, document.y() * sy, document.width() * sx, document.height() * sy));
        }
    } else {
        // The smallest copy with at least one of its pixels per device pixel.
        const double devicePixelsWide = m_documentSize.width() * m_magnification * viewport()->devicePixelRatioF();
        std::size_t chosen = 0;
        // Relies on the levels running from large to small, so the last one that is wide enough is
        // the smallest that will do. For 1500 device pixels and levels of 4000, 2000 and 1000, the
        // 2000 is taken. If none is wide enough, index 0, the largest, is stretched.
        for (std::size_t index = 1; index < m_levels.size(); ++index) {
            if (m_levels[index].width() >= devicePixelsWide)
                chosen = index;
        }
        const QImage& level = m_levels[chosen];
        const double sx = level.width() / m_documentSize.width();
        const double sy = level.height() / m_documentSize.height();
        const double devicePerLevelPixel = devicePixelsWide / level.width();
        // Whole device pixels per image pixel copy exactly; smoothing would only blur them.
        const bool whole = std::abs(devicePerLevelPixel - std::round(devicePerLevelPixel)) < 1e-6;
        // From 2 device pixels per level pixel upwards smoothing is off and the pixels show as
        // sharp squares. Thus 0.7 and 1.5 are smoothed, while 1 and 2.5 are not.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, devicePerLevelPixel < 2 && !whole);
        painter.drawImage(
            target, level, QRectF(document.x() * sx, document.y() * sy, document.width() * sx, document.height() * sy));
    }
    if (!m_overlay.isNull()) {
        // The overlay is stretched over the whole document whatever its own resolution, so it need
        // not match the level drawn beneath it. Smoothing stays off so that its marks do not blend
        // into their neighbours.
        const double sx = m_overlay.width() / m_documentSize.width();
        const double sy = m_overlay.height() / m_documentSize.height();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, m_overlay,
            QRectF(document.x() * sx, document.y() * sy, document.width() * sx, document.height() * sy));
    }
}

void ZoomableImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    refreshForViewport();
}

void ZoomableImageView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    refreshForViewport();
}

void ZoomableImageView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Another screen may have another device pixel ratio, which changes actualMagnification() and
    // with it the percentages, even though the view's size stays the same.
    if (event->type() == QEvent::ScreenChangeInternal)
        refreshForViewport();
}

void ZoomableImageView::scrollContentsBy(int, int)
{
    // The whole viewport is repainted because documentOrigin() reads the scroll bars at paint
    // time. Scrolling by the user publishes here; a scroll made by setMagnificationAt() is
    // published there, once both axes are set.
    viewport()->update();
    if (!m_settingScroll)
        publishState();
}

// --- Input ---

void ZoomableImageView::wheelEvent(QWheelEvent* event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // A usual wheel notch is 120 units and counts as one step; finer devices send parts of it. A
    // purely horizontal turn gives 0 and is ignored.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    if (m_animation)
        m_animation->stop();
    setMode(ZoomMode::free());
    const QPointF at = event->position();
    // Half the exponent makes a notch half a zoom command: one notch is a factor of about 1.19 and
    // two make 1.414. The point under the pointer is both anchor and destination, so it stays
    // where it is.
    setMagnificationAt(steppedMagnification(std::pow(zoomStep, steps / 2)), documentPointAt(at), at);
    // Each notch is a finished zoom: a wheel has no gesture end.
    reportUserZoomOrPan();
}

bool ZoomableImageView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            setMode(ZoomMode::free());
            const QPointF at = viewport()->mapFromGlobal(gesture->globalPosition());
            // The gesture's value is the change since its last event: 0.05 enlarges by 5 %. The
            // parts multiply up over the pinch, and only its end is reported to synchronised
            // views.
            setMagnificationAt(m_magnification * (1 + gesture->value()), documentPointAt(at), at);
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture)
            reportUserZoomOrPan();
    }
    if (event->type() == QEvent::Leave && m_onPointerMoved)
        m_onPointerMoved(std::nullopt);
    return QAbstractScrollArea::viewportEvent(event);
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event)
{
    claimKeyFocus();
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Remembers where the press and the scroll bars began. Whether it becomes a pan, a file drag
    // or just a click is settled in mouseMoveEvent(), once the pointer has moved far enough.
    m_pressPoint = event->position();
    m_panStartScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event)
{
    updatePointer(event->position());
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton) || m_fileDragInFlight)
        return;
    if (!m_panning) {
        if ((event->position() - *m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        const QRectF visible = visibleDocumentRect();
        // Half a document unit of tolerance keeps rounding from making a fitted image look partly
        // hidden. An image that is wholly visible has nothing to pan, so the gesture is offered as
        // a file drag first.
        const bool larger
            = visible.width() + 0.5 < m_documentSize.width() || visible.height() + 0.5 < m_documentSize.height();
        if (!larger && beginFileDrag(*m_pressPoint)) {
            // The press is used up by the drag, which has already ended here. Without the reset,
            // further moves would go on to pan from the old press point.
            m_pressPoint.reset();
            return;
        }
        m_panning = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    const QPointF moved = event->position() - *m_pressPoint;
    // Measured from the start of the pan and not from the last move, so rounding does not add up.
    // A pointer dragged past the image's edge must also come back the same way before the image
    // moves again.
    horizontalScrollBar()->setValue(m_panStartScroll.x() - int(std::lround(moved.x())));
    verticalScrollBar()->setValue(m_panStartScroll.y() - int(std::lround(moved.y())));
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool panned = m_panning;
    if (m_panning)
        viewport()->unsetCursor();
    m_panning = false;
    m_pressPoint.reset();
    m_fileDragInFlight = false;
    // Only a pan is reported: a plain click has changed nothing. The state is cleared first, so
    // the next press starts afresh.
    if (panned)
        reportUserZoomOrPan();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    claimKeyFocus();
    if (event->button() != Qt::LeftButton || m_documentSize.isEmpty())
        return;
    const double fit = fitMagnification();
    // Double clicks switch between two states. With a fit of 0.4, anything above 0.5 returns to
    // fit, and anything up to 0.5 zooms to 1.0 around the point clicked. The margin of a quarter
    // lets a zoom just past the fit still go in.
    if (m_magnification > 1.25 * fit) {
        setMode(ZoomMode::fit());
        reapplyMode(true);
    } else {
        setMode(ZoomMode::free());
        animateMagnification(ZoomMath::clamp(2.5 * fit), documentPointAt(event->position()));
    }
}

bool ZoomableImageView::beginFileDrag(QPointF viewportPoint)
{
    if (!m_dragOutData)
        return false;
    std::unique_ptr<QMimeData> data = m_dragOutData();
    if (!data)
        return false;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence release(); keeping it in the unique_ptr as well
    // would delete it twice.
    drag->setMimeData(data.release());
    if (!m_levels.empty()) {
        // The image as shown, at most 160 points on its longer side, centred on the pointer.
        const QSizeF shown = m_documentSize * m_magnification;
        // An image shown at 1600 by 800 gets a scale of 0.1 and a picture of 160 by 80. The cap of
        // 1 keeps small images at their own size, and the inner bound of 1 avoids dividing by
        // almost nothing.
        const double scale = std::min(1.0, 160.0 / std::max(1.0, std::max(shown.width(), shown.height())));
        const QSize size = (shown * scale).toSize().expandedTo(QSize(1, 1));
        // The last level is the smallest and cheapest to scale; if it is narrower than the drag
        // picture, the first and largest is used so the picture is not blurred.
        const QImage& source = m_levels.back().width() >= size.width() ? m_levels.back() : m_levels.front();
        drag->setPixmap(QPixmap::fromImage(source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        drag->setHotSpot(QPoint(size.width() / 2, size.height() / 2));
    }
    // exec() runs its own event loop until the drop, so this view can receive events meanwhile.
    // The flag makes mouseMoveEvent() ignore moves until then.
    m_fileDragInFlight = true;
    Q_UNUSED(viewportPoint);
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    m_fileDragInFlight = false;
    return true;
}

void ZoomableImageView::updatePointer(QPointF point)
{
    if (!m_onPointerMoved)
        return;
    if (m_documentSize.isEmpty()) {
        m_onPointerMoved(std::nullopt);
        return;
    }
    // Outside the image the callback gets an empty reading, so a listener can clear its display in
    // the margins too. Inside, the fraction runs from 0 to 1 on both axes, independent of zoom and
    // scroll position.
    const QRectF imageRect(documentOrigin(), m_documentSize * m_magnification);
    if (!imageRect.contains(point)) {
        m_onPointerMoved(std::nullopt);
        return;
    }
    const QPointF fraction(
        (point.x() - imageRect.x()) / imageRect.width(), (point.y() - imageRect.y()) / imageRect.height());
    m_onPointerMoved(PointerReading { fraction, point });
}

void ZoomableImageView::panByArrow(int dx, int dy)
{
    const QSize v = viewport()->size();
    // One press moves 15 % of the viewport, 120 points in one 800 wide. The scroll bars stop at
    // their ends, so at an edge the image stays put.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(dx * 0.15 * v.width())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(dy * 0.15 * v.height())));
    reportUserZoomOrPan();
}

// --- Synchronised zoom ---

void ZoomableImageView::setSyncTarget(std::function<void(CompareSyncBus::Identity, SyncFollower)> registerTarget,
    std::function<void(CompareSyncBus::Identity)> unregisterTarget)
{
    m_unregisterSyncTarget = std::move(unregisterTarget);
    // The view registers at most once: a later call replaces only the function used to unregister.
    // A call without registerTarget leaves the view unregistered, so the destructor has nothing to
    // withdraw.
    if (m_syncRegistered || !registerTarget)
        return;
    m_syncRegistered = true;
    QPointer<ZoomableImageView> self(this);
    registerTarget(syncIdentity(), [self](const CompareSyncBus::State& state) {
        if (self)
            self->applySyncState(state);
    });
}

void ZoomableImageView::reportUserZoomOrPan()
{
    const QSize v = viewport()->size();
    if (!m_onUserZoomOrPan || !CompareSyncBus::isUsableSize(v.width(), v.height()))
        return;
    CompareSyncBus::State state;
    // Zoom is sent relative to actual pixels, so it suits screens of different density: 0.5 where
    // the actual magnification is 0.5 goes out as 1.
    state.zoomRelativeToActual = m_magnification / actualMagnification();
    // The centre is read back from the controller, so publishState() must have run since the last
    // change, as it does in setMagnificationAt() and scrollContentsBy(). Without a controller the
    // middle of the image is sent.
    state.visibleCenter = m_controller ? m_controller->visibleCenterFraction() : QPointF(0.5, 0.5);
    if (m_lastBroadcast && m_lastBroadcast->isClose(state, 0.001, 0.002))
        return;
    m_lastBroadcast = state;
    m_onUserZoomOrPan(state);
}

void ZoomableImageView::applySyncState(const CompareSyncBus::State& state)
{
    const QSize v = viewport()->size();
    if (!CompareSyncBus::isUsableSize(v.width(), v.height()))
        return;
    // A zoom still running would overwrite the received state with its next frame, so it is ended
    // first.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    setMode(ZoomMode::free());
    // A follower does not go below its own fit. If the received zoom comes to 0.3 here and the fit
    // is 0.4, it takes 0.4, so its image does not shrink inside its view.
    const double target = std::max(
        CompareSyncBus::magnification(state.zoomRelativeToActual, actualMagnification()), fitMagnification());
    const QPointF centre = m_documentSize.isEmpty() ? QPointF() : visibleDocumentRect().center();
    setMagnificationAt(target, centre, viewportCentre());
    setVisibleCenter(state.visibleCenter);
    publishState();
}

bool ZoomableImageView::handleMonitoredKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const PhysicalKey key = physicalKey(event);
    // The magnifier is asked before the viewer's own keys. For a key that maps to one of its
    // commands its answer is final, and false lets the event travel on to the focused widget.
    if (m_onMagnifierKey && !control) {
        if (alt && key == PhysicalKey::toggle)
            return m_onMagnifierKey(MagnifierKey::toggleAlternate);
        if (!alt) {
            std::optional<MagnifierKey> magnifierKey;
            if (key == PhysicalKey::toggle)
                magnifierKey = MagnifierKey::toggle;
            else if (key == PhysicalKey::keypadPlus)
                magnifierKey = MagnifierKey::increase;
            else if (key == PhysicalKey::keypadMinus)
                magnifierKey = MagnifierKey::decrease;
            else if (key == PhysicalKey::other && !event->text().isEmpty())
                magnifierKey = Branwick::MagnifierKeyBinding::commandForCharacters({ event->text() });
            if (magnifierKey)
                return m_onMagnifierKey(*magnifierKey);
            // Escape goes to the magnifier first and dismisses the viewer only if the magnifier
            // did not use it, so two presses can close one after the other.
            if (key == PhysicalKey::escape && m_onMagnifierKey(MagnifierKey::dismiss))
                return true;
        }
    }
    if (control)
        return false;
    switch (key) {
    case PhysicalKey::returnKey:
    case PhysicalKey::escape:
        if (m_onDismiss)
            m_onDismiss();
        return true;
    // Space is consumed without any action. Passed on through the event filter, it would press a
    // button that happens to have the focus.
    case PhysicalKey::space:
        return true;
    case PhysicalKey::left:
    case PhysicalKey::right:
    case PhysicalKey::up:
    case PhysicalKey::down: {
        // Normally arrows pan while the image is zoomed past the fit, and left and right navigate
        // otherwise. With m_arrowsAlwaysNavigate set they pan only with Alt held. Up and down are
        // consumed even when they do not pan.
        const bool pans
            = m_arrowsAlwaysNavigate ? alt : ZoomMath::isZoomedPastFit(m_mode, m_magnification, fitMagnification());
        if (pans) {
            panByArrow(key == PhysicalKey::left ? -1
                    : key == PhysicalKey::right ? 1
                                                : 0,
                key == PhysicalKey::up         ? -1
                    : key == PhysicalKey::down ? 1
                                               : 0);
        } else if ((key == PhysicalKey::left || key == PhysicalKey::right) && m_onNavigate) {
            m_onNavigate(key == PhysicalKey::left ? -1 : 1);
        }
        return true;
    }
    default:
        return false;
    }
}

void ZoomableImageView::keyPressEvent(QKeyEvent* event)
{
    if (handleMonitoredKey(event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

bool ZoomableImageView::eventFilter(QObject* watched, QEvent* event)
{
    // The window-wide key monitor: keys pressed anywhere in this view's window reach the view first,
    // unless text is being edited or Control is held (menu shortcuts).
    if (event->type() != QEvent::KeyPress || !isVisible())
        return QAbstractScrollArea::eventFilter(watched, event);
    QWidget* focus = QApplication::focusWidget();
    QWidget* first = focus ? focus : QApplication::activeWindow();
    // Qt offers an unhandled key to one parent after another, and this filter sees every delivery.
    // Acting only on the first receiver handles a press once. If that receiver is this view,
    // keyPressEvent() does the work instead.
    if (watched != first || first == this || !first || first->window() != window() || !window()->isActiveWindow())
        return QAbstractScrollArea::eventFilter(watched, event);
    // With several views in one window each has its own filter, so m_isActivePane picks the one
    // that answers. Without that callback the view always counts as active.
    if ((m_isActivePane && !m_isActivePane()) || isEditingText(focus))
        return QAbstractScrollArea::eventFilter(watched, event);
    if (handleMonitoredKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace BranwickUI
