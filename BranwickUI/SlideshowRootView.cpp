/*
 * Shows the slideshow stage, drawn from SlideshowModel: slides, fade, rating badge and control
 * bar. Input runs the other way: mouse and buttons call the model, whose changed signal makes
 * modelChanged refresh the bar, hand the clips' players to the two video views and request a
 * repaint. paintEvent draws slides and clips, with the overlay child above them and the bar on
 * top. The bar is visible while m_hudVisible or the model's pin says so, and a timer on the
 * model's clock clears m_hudVisible. The model is held by reference and must outlive the view.
 */
#include "SlideshowRootView.h"

#include "SlideshowPlayers.h"
#include "SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace BranwickUI {

using Branwick::SlideshowModel;
using Branwick::SlideshowTransition;

// The fade's black overlay and the rating flash, above the slides and their videos; takes no clicks.
class SlideshowRootView::Overlay : public QWidget {
public:
    explicit Overlay(SlideshowRootView& root)
        : QWidget(&root)
        , m_root(root)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const SlideshowModel& model = m_root.m_model;
        if (model.fadeOverlayOpacity() > 0)
            painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(model.fadeOverlayOpacity() * 255))));
        const auto& flash = model.ratingFlash();
        if (!flash)
            return;
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 1.6);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const double star = metrics.horizontalAdvance(QChar(0x2605));
        // Five stars, four gaps of 7 and 22 of padding at either end: a star 20 wide gives 100 +
        // 28 + 44 = 172. The cells below then start at 22, 49, 76, 103 and 130, and the last ends
        // 22 short of the edge.
        const double width = star * 5 + 7 * 4 + 44;
        const double height = metrics.height() + 24;
        const QRectF badge((this->width() - width) / 2, this->height() - 120 - height, width, height);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40, 200));
        painter.drawRoundedRect(badge, height / 2, height / 2);
        for (int i = 1; i <= 5; ++i) {
            const QRectF cell(badge.left() + 22 + (i - 1) * (star + 7), badge.top() + 12, star, metrics.height());
            const bool filled = i <= flash->value;
            painter.setPen(filled ? QColor(255, 204, 0) : QColor(255, 255, 255, 128));
            painter.drawText(cell, Qt::AlignCenter, QString(QChar(filled ? 0x2605 : 0x2606)));
        }
    }

private:
    SlideshowRootView& m_root;
};

namespace {

// Symbols rather than characters: the fonts a desktop has rarely hold the media-control glyphs.
QToolButton* makeHUDButton(QWidget* parent, const QString& name, const QString& symbol, const QString& help)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(help);
    // The play button comes without a symbol; refreshHUD gives it the one for the current state.
    if (!symbol.isEmpty())
        button->setIcon(symbolIcon(symbol, Qt::white));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(30, 30);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    return button;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(20);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.3);"));
    return line;
}

} // namespace

SlideshowRootView::SlideshowRootView(SlideshowModel& model, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_onStop(std::move(onStop))
    , m_pinned(model.hudPinned())
{
    setObjectName(QStringLiteral("slideshow"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // Without tracking, move events come only while a button is held, and the hidden bar would not
    // return when the mouse moves.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    // Plain objects, not widgets: they hold frames, and paintEvent tells them where to paint. A
    // new frame therefore has to ask this widget for a repaint.
    m_outgoingVideo = new SlideshowVideoLayerView(this);
    m_currentVideo = new SlideshowVideoLayerView(this);
    for (SlideshowVideoLayerView* video : { m_outgoingVideo, m_currentVideo })
        connect(video, &SlideshowVideoLayerView::frameChanged, this, qOverload<>(&QWidget::update));
    m_overlay = new Overlay(*this);

    m_hud = new QFrame(this);
    m_hud->setObjectName(QStringLiteral("hud"));
    m_hud->setStyleSheet(QStringLiteral("QFrame#hud { background: rgba(30,30,30,0.85); border-radius: 26px; }"
                                        "QLabel { color: rgba(255,255,255,0.8); }"));
    auto* bar = new QHBoxLayout(m_hud);
    bar->setContentsMargins(22, 14, 22, 14);
    bar->setSpacing(16);
    m_counter = new QLabel(m_hud);
    m_counter->setObjectName(QStringLiteral("counter"));
    bar->addWidget(m_counter);
    bar->addWidget(divider(m_hud));
    auto* transport = new QHBoxLayout;
    transport->setSpacing(22);
    QToolButton* back = makeHUDButton(
        m_hud, QStringLiteral("back"), QStringLiteral("backward.fill"), QStringLiteral("Previous (\u2190)"));
    connect(back, &QToolButton::clicked, this, [this] {
        m_model.step(-1, true);
        showHUD();
    });
    transport->addWidget(back);
    // An interactive show gets neither this button nor the duration group below, so refreshHUD and
    // durationText allow for their absence.
    if (!m_model.interactive()) {
        QToolButton* play = makeHUDButton(m_hud, QStringLiteral("playPause"), QString(), QString());
        connect(play, &QToolButton::clicked, this, [this] {
            m_model.togglePlayPause();
            showHUD();
        });
        transport->addWidget(play);
    }
    QToolButton* forward = makeHUDButton(
        m_hud, QStringLiteral("forward"), QStringLiteral("forward.fill"), QStringLiteral("Next (\u2192)"));
    connect(forward, &QToolButton::clicked, this, [this] {
        m_model.step(1, true);
        showHUD();
    });
    transport->addWidget(forward);
    bar->addLayout(transport);
    bar->addWidget(divider(m_hud));
    if (!m_model.interactive()) {
        auto* durationGroup = new QHBoxLayout;
        durationGroup->setSpacing(6);
        QToolButton* shorter = makeHUDButton(
            m_hud, QStringLiteral("shorter"), QStringLiteral("minus"), QStringLiteral("Shorter time per slide"));
        connect(shorter, &QToolButton::clicked, this, [this] {
            m_model.setDuration(m_model.duration() - 1);
            showHUD();
        });
        m_duration = new QLabel(m_hud);
        m_duration->setObjectName(QStringLiteral("duration"));
        m_duration->setFixedWidth(32);
        m_duration->setAlignment(Qt::AlignCenter);
        QToolButton* longer = makeHUDButton(
            m_hud, QStringLiteral("longer"), QStringLiteral("plus"), QStringLiteral("Longer time per slide"));
        connect(longer, &QToolButton::clicked, this, [this] {
            m_model.setDuration(m_model.duration() + 1);
            showHUD();
        });
        durationGroup->addWidget(shorter);
        durationGroup->addWidget(m_duration);
        durationGroup->addWidget(longer);
        bar->addLayout(durationGroup);
        bar->addWidget(divider(m_hud));
    }
    auto* speaker = new QLabel(m_hud);
    speaker->setObjectName(QStringLiteral("speaker"));
    speaker->setPixmap(symbolIcon(QStringLiteral("speaker.wave.2.fill"), QColor(255, 255, 255, 204))
                           .pixmap(QSize(16, 16), devicePixelRatioF()));
    m_volume = new QSlider(Qt::Horizontal, m_hud);
    m_volume->setObjectName(QStringLiteral("volume"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setRange(0, 1000);
    m_volume->setFixedWidth(80);
    // Clicked, it leaves the arrows to the show, which steps with them.
    m_volume->setFocusPolicy(Qt::NoFocus);
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        // A model volume of 0.7504 already stands at 750; writing 0.750 back would coarsen it.
        if (std::lround(m_model.volume() * 1000) == value)
            return;
        m_model.setVolume(value / 1000.0);
        showHUD();
    });
    auto* volumeGroup = new QHBoxLayout;
    volumeGroup->setSpacing(8);
    volumeGroup->addWidget(speaker);
    volumeGroup->addWidget(m_volume);
    bar->addLayout(volumeGroup);
    m_transitionButton = makeHUDButton(
        m_hud, QStringLiteral("transition"), QStringLiteral("square.2.layers.3d"), QStringLiteral("Transition"));
    m_transitionButton->setPopupMode(QToolButton::InstantPopup);
    m_transitionButton->setStyleSheet(
        m_transitionButton->styleSheet() + QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_transitionButton);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Filled at each opening, so the check mark follows a setting changed elsewhere.
        menu->clear();
        for (const auto setting : Branwick::allTransitionSettings) {
            QAction* item = menu->addAction(Branwick::title(setting));
            item->setCheckable(true);
            item->setChecked(setting == m_model.transition());
            connect(item, &QAction::triggered, this, [this, setting](bool on) {
                // Choosing the checked entry unchecks it and reports false; the setting then stays
                // as it is.
                if (on)
                    m_model.setTransition(setting);
            });
        }
    });
    m_transitionButton->setMenu(menu);
    bar->addWidget(m_transitionButton);
    bar->addWidget(divider(m_hud));
    QToolButton* stop
        = makeHUDButton(m_hud, QStringLiteral("stop"), QStringLiteral("xmark"), QStringLiteral("Stop slideshow (Esc)"));
    connect(stop, &QToolButton::clicked, this, [this] {
        if (m_onStop)
            m_onStop();
    });
    bar->addWidget(stop);
    m_hud->adjustSize();
    m_hud->hide();

    connect(&m_model, &SlideshowModel::changed, this, &SlideshowRootView::modelChanged);
    // The signal tells only of later changes, so the model's present state is fetched here,
    // including a pin that shows the bar just hidden.
    refreshHUD();
    attachVideos();
}

SlideshowRootView::~SlideshowRootView()
{
    *m_alive = false;
    // The clock is reached through the model and lives on, so a pending callback would otherwise
    // still hold this view.
    if (m_hideTask)
        m_model.clock().cancel(*m_hideTask);
}

bool SlideshowRootView::hudShown() const
{
    return m_hudVisible || m_model.hudPinned();
}

QToolButton* SlideshowRootView::hudButton(const QString& name) const
{
    return m_hud->findChild<QToolButton*>(name);
}

QString SlideshowRootView::counterText() const
{
    return m_counter->text();
}

QString SlideshowRootView::durationText() const
{
    return m_duration ? m_duration->text() : QString();
}

QString SlideshowRootView::flashText() const
{
    const auto& flash = m_model.ratingFlash();
    if (!flash)
        return {};
    return flash->value == 0 ? QStringLiteral("Rating cleared") : QStringLiteral("Rated %1 stars").arg(flash->value);
}

void SlideshowRootView::modelChanged()
{
    // Only a flip of the pin is handled, as this runs for other changes of the model too. Pinning
    // drops the countdown and keeps the bar up; unpinning starts a new countdown rather than
    // hiding at once.
    if (m_model.hudPinned() != m_pinned) {
        m_pinned = m_model.hudPinned();
        if (m_pinned) {
            if (m_hideTask)
                m_model.clock().cancel(*m_hideTask);
            m_hideTask.reset();
            m_hudVisible = true;
        } else {
            showHUD();
        }
    }
    refreshHUD();
    attachVideos();
    m_overlay->update();
    update();
}

void SlideshowRootView::showHUD()
{
    m_hudVisible = true;
    // Dropping the old timer first makes the delay count from the latest call. A pinned bar gets
    // no timer.
    if (m_hideTask)
        m_model.clock().cancel(*m_hideTask);
    m_hideTask.reset();
    if (!m_model.hudPinned()) {
        std::weak_ptr<bool> alive = m_alive;
        m_hideTask = m_model.clock().schedule(hudHideSeconds, [this, alive] {
            // m_alive goes with the view, so an expired pointer means that this must not be
            // touched.
            if (alive.expired())
                return;
            m_hideTask.reset();
            hideHUD();
        });
    }
    refreshHUD();
}

void SlideshowRootView::hideHUD()
{
    m_hudVisible = false;
    setCursor(Qt::BlankCursor);
    refreshHUD();
}

void SlideshowRootView::refreshHUD()
{
    const int count = int(m_model.entries().size());
    m_counter->setText(QStringLiteral("%1 | %2").arg(m_model.index() + 1).arg(count));
    m_counter->setAccessibleName(QStringLiteral("Slide %1 of %2").arg(m_model.index() + 1).arg(count));
    if (QToolButton* play = hudButton(QStringLiteral("playPause"))) {
        const bool playing = m_model.isPlaying();
        // The property is unset on the first run and so differs from either state, which sets the
        // first icon; afterwards the icon is rebuilt only on a change.
        if (play->property("playing") != QVariant(playing)) {
            play->setProperty("playing", playing);
            play->setIcon(symbolIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Qt::white));
        }
        play->setToolTip(playing ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));
        play->setAccessibleName(play->toolTip());
    }
    if (m_duration) {
        const auto seconds = static_cast<long long>(m_model.duration());
        m_duration->setText(QStringLiteral("%1 s").arg(seconds));
        m_duration->setAccessibleName(QStringLiteral("%1 seconds per slide").arg(seconds));
    }
    {
        // This value comes from the model, not the user. Unblocked, the slider's handler could
        // write it back and call showHUD, which ends up here again.
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(int(std::lround(m_model.volume() * 1000)));
    }
    const bool shown = hudShown();
    if (shown != m_hud->isVisible())
        m_hud->setVisible(shown);
    if (shown) {
        // Sized before it is placed, since both coordinates use the size and the texts may have
        // changed its width. A bar 600 wide on a stage of 1000 starts at 200.
        m_hud->adjustSize();
        m_hud->move((width() - m_hud->width()) / 2, height() - 44 - m_hud->height());
        m_hud->raise();
    }
}

// During a push the two slides stay one stage width apart. At width 1000, progress 0.25 and
// direction 1 the outgoing slide stands at -250 and the current one at 750; direction -1 mirrors
// both, to 250 and -750.
double SlideshowRootView::offsetOf(bool outgoing) const
{
    if (m_model.activeTransition() != SlideshowTransition::push)
        return 0;
    const double w = width();
    const double progress = m_model.transitionProgress();
    const int direction = m_model.transitionDirection();
    return outgoing ? -progress * w * direction : direction * w * (1 - progress);
}

void SlideshowRootView::attachVideos()
{
    auto attach = [](SlideshowVideoLayerView* view, const std::optional<SlideshowModel::Slide>& slide) {
        // A slide without a clip, or with a player of another kind, leaves the view without a
        // player.
        view->setPlayer(slide && slide->playback ? qobject_cast<QMediaPlayer*>(slide->playback->player()) : nullptr);
    };
    // The outgoing view must come first. When a slide turns outgoing, its player still feeds the
    // current view's sink, and setPlayer copies the last frame from there before switching. The
    // current view then finds a foreign sink on its old player and leaves it alone. The other way
    // round it would detach the player first, and a paused clip would lose its picture.
    attach(m_outgoingVideo, m_model.outgoing());
    attach(m_currentVideo, m_model.current());
    m_overlay->setGeometry(rect());
    // Raising in this order keeps the overlay above the slides and the bar above the overlay.
    m_overlay->raise();
    m_hud->raise();
}

QRectF SlideshowRootView::fittedRect(QSizeF picture, QSizeF stage)
{
    if (picture.isEmpty() || stage.isEmpty())
        return {};
    // A picture of 4000 by 3000 on a 1920 by 1080 stage becomes 1440 by 1080 with 240 free on
    // either side. Smaller pictures are enlarged.
    const QSizeF fitted = picture.scaled(stage, Qt::KeepAspectRatio);
    return QRectF(QPointF((stage.width() - fitted.width()) / 2, (stage.height() - fitted.height()) / 2), fitted);
}

QImage SlideshowRootView::pictureOf(const SlideshowModel::Slide& slide, QSize target) const
{
    if (!slide.image || slide.image->levels.empty())
        return {};
    // The smallest level that still covers the stage keeps scaling cheap.
    const Branwick::ViewerImage& image = *slide.image;
    // The last level that reaches the target on one side wins, so the levels must run from large
    // to small. For a 1440 by 1080 target, levels of 4000 by 3000, 2000 by 1500 and 1000 by 750
    // give the middle one; if none is big enough, the first stays.
    const Branwick::ViewerImage::Level* chosen = &image.levels.front();
    for (const auto& level : image.levels) {
        if (level.width >= target.width() || level.height >= target.height())
            chosen = &level;
    }
    // QImage wraps these pixels without copying them, so the result may be used only while the
    // slide's image lives.
    return QImage(
        chosen->pixels.data(), chosen->width, chosen->height, chosen->bytesPerRow, QImage::Format_ARGB32_Premultiplied);
}

void SlideshowRootView::paintEvent(QPaintEvent*)
{
    // Both slides, videos included, are painted here, under the fade, the flash and the HUD, which
    // are this view's children.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](const std::optional<SlideshowModel::Slide>& slide, bool outgoing) {
        if (!slide)
            return;
        // Only the current slide fades in, over an outgoing one kept opaque; with both
        // translucent, the black behind them would darken the middle of the crossfade.
        const double opacity = !outgoing && m_model.activeTransition() == SlideshowTransition::crossfade
            ? m_model.transitionProgress()
            : 1.0;
        painter.setOpacity(opacity);
        if (slide->playback && slide->playback->player()) {
            SlideshowVideoLayerView* video = outgoing ? m_outgoingVideo : m_currentVideo;
            video->paint(painter, fittedRect(video->frameSize(), size()).translated(offsetOf(outgoing), 0));
        } else if (slide->image) {
            const QSizeF picture(slide->image->width(), slide->image->height());
            const QRectF target = fittedRect(picture, size()).translated(offsetOf(outgoing), 0);
            const QImage image = pictureOf(*slide, target.size().toSize());
            if (!image.isNull())
                painter.drawImage(target, image);
        }
        painter.setOpacity(1);
    };
    draw(m_model.outgoing(), true);
    draw(m_model.current(), false);
}

void SlideshowRootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Called for the overlay's geometry; with the players unchanged, the views keep what they
    // have. refreshHUD then centres the bar anew.
    attachVideos();
    refreshHUD();
}

void SlideshowRootView::mouseMoveEvent(QMouseEvent* event)
{
    unsetCursor();
    showHUD();
    QWidget::mouseMoveEvent(event);
}

void SlideshowRootView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_model.interactive())
        m_model.step(1, true);
    QWidget::mousePressEvent(event);
}

void SlideshowRootView::hideEvent(QHideEvent* event)
{
    // No countdown runs on while the stage is hidden; m_hudVisible keeps its value, and the next
    // showHUD starts a new one.
    if (m_hideTask)
        m_model.clock().cancel(*m_hideTask);
    m_hideTask.reset();
    QWidget::hideEvent(event);
}

} // namespace BranwickUI
