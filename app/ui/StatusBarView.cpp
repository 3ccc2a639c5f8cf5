/*
 * Keeps the bar's labels in step with the session by listening to its signals and reading the
 * current values afresh on each one. Changes to what the scope holds go through scopeChanged(),
 * which drops the cached counts and posts a single recount; lighter changes go through refresh()
 * or refreshStatus() and reuse the cache. The viewer's read-out has its own path,
 * refreshViewerStatus(), and its own label laid over the whole bar. The wording comes from the
 * functions of StatusBarText.h.
 */
#include "StatusBarView.h"

#include "StatusBarText.h"
#include "SymbolIcons.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"

#include "BranwickUI/LegacyScrollerInset.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace Trovella {

StatusBarView::StatusBarView(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(barHeight);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    m_left = new QLabel(this);
    m_counts = new QLabel(this);
    for (QLabel* label : { m_left, m_counts }) {
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // Presses pass through the labels to the bar, whose mousePressEvent() moves the window.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_warning = new QLabel(this);
    m_warning->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = QFontMetrics(small).height();
    m_warning->setPixmap(symbolIcon(Symbol::warning, style()).pixmap(side, side));
    m_warning->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16 + scrollerInset(), 0);
    layout->setSpacing(6);
    layout->addWidget(m_warning);
    layout->addWidget(m_left);
    layout->addStretch();
    layout->addWidget(m_counts);
    // These leave the cached scope counts alone, so selecting items only rewrites the texts.
    for (auto signal : { &CatalogueSession::storeChanged, &CatalogueSession::catalogFileBytesChanged,
             &CatalogueSession::selectionChanged, &CatalogueSession::isOpeningChanged })
        connect(&session, signal, this, &StatusBarView::refresh);
    // What the scope holds changes with these; a change of the selection alone counts nothing again.
    for (auto signal : { &CatalogueSession::itemsChanged, &CatalogueSession::displayItemsChanged,
             &CatalogueSession::activeAlbumIDChanged, &CatalogueSession::albumMembershipChanged,
             &CatalogueSession::albumsChanged })
        connect(&session, signal, this, &StatusBarView::scopeChanged);
    for (auto signal : { &DisplayList::scopeRestrictionsChanged, &DisplayList::rebuilt })
        connect(&session.displayList(), signal, this, &StatusBarView::scopeChanged);
    connect(&session.dragOut(), &DragOut::dragRefusalChanged, this, &StatusBarView::refreshStatus);
    connect(&session.manualOrdering(), &ManualOrdering::movePlacementArmedChanged, this, &StatusBarView::refreshStatus);
    // Centred over the bar, whatever the texts beside it.
    m_viewerStatus = new QLabel(this);
    m_viewerStatus->setObjectName(QStringLiteral("viewerStatus"));
    m_viewerStatus->setAlignment(Qt::AlignCenter);
    m_viewerStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    MediaViewer& viewer = session.viewer();
    // The zoom controller can be replaced or become null, so the connection to the previous one is
    // cut before the new one is followed; otherwise an old controller would go on triggering
    // refreshes.
    connect(&viewer, &MediaViewer::activeZoomControllerChanged, this, [this] {
        disconnect(m_zoomConnection);
        if (Branwick::ZoomController* zoom = m_session.viewer().activeZoomController())
            m_zoomConnection
                = connect(zoom, &Branwick::ZoomController::changed, this, &StatusBarView::refreshViewerStatus);
        refreshViewerStatus();
    });
    for (auto signal : { &MediaViewer::viewerFallbackChanged, &MediaViewer::focusedItemChanged })
        connect(&viewer, signal, this, &StatusBarView::refreshViewerStatus);
    connect(&viewer.magnifier(), &Branwick::MagnifierModel::changed, this, &StatusBarView::refreshViewerStatus);
    connect(&session.browser(), &BrowserState::viewModeChanged, this, &StatusBarView::refreshViewerStatus);
    // The signals report only later changes, so the labels are filled once here.
    refresh();
    refreshViewerStatus();
}

// Returns the text as it was set on the label, so with a fallback it includes the span markup.
QString StatusBarView::viewerStatusText() const
{
    return m_viewerStatus->isVisible() || !m_viewerStatus->text().isEmpty() ? m_viewerStatus->text() : QString();
}

void StatusBarView::refreshViewerStatus()
{
    const MediaViewer& viewer = m_session.viewer();
    const std::optional<Branwick::ViewerFallback> fallback = viewer.viewerFallback();
    const std::optional<Branwick::ViewerItem> item = viewer.focusedItem();
    const Branwick::ZoomController* zoom = viewer.activeZoomController();
    std::optional<QString> readout;
    const bool showsImage = item && !item->isMissing && item->kind == Branwick::MediaKind::image;
    // A fallback is enough even when the focused item is missing or not an image, but in every
    // case the media view and a zoom controller are needed.
    if (m_session.browser().viewMode() == Branwick::ViewMode::media && (showsImage || fallback) && zoom)
        readout = zoomReadout(zoom->magnification(), zoom->actualMagnification(), zoom->originalScaleFactor());
    QString text;
    // The fallback's title and the magnifier's step only accompany a percentage: when
    // zoomReadout() yields none, the text stays empty and the label is hidden.
    if (readout) {
        if (fallback)
            text += QStringLiteral("<span style=\"color:#e0332a\">\u26A0 %1</span> \u00B7 ")
                        .arg(Branwick::title(*fallback));
        text += *readout;
        if (viewer.magnifier().isOn())
            text += QStringLiteral(" \u00B7 Magnifier ") + viewer.magnifier().step().title();
    }
    m_viewerStatus->setText(text);
    m_viewerStatus->setVisible(!text.isEmpty());
}

// Extra right margin, as wide as the style's legacy scroll bar, added to the fixed 16 pixels.
int StatusBarView::scrollerInset() const
{
    return BranwickUI::LegacyScrollerInset::legacyScrollerWidth(style(), this);
}

// The layout is null until the constructor has made it, hence the check before the margins are
// set.
void StatusBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another style may overlay its scroll bars, or take another width for them.
    if (event->type() == QEvent::StyleChange && layout())
        layout()->setContentsMargins(16, 0, 16 + scrollerInset(), 0);
}

void StatusBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // This label is outside the layout, so it has to be given the bar's full area by hand at each
    // resize.
    m_viewerStatus->setGeometry(rect());
}

bool StatusBarView::showsWarning() const
{
    // isHidden() reads the label's own flag, so the answer holds even while the window itself is
    // not shown; isVisible() would be false then.
    return !m_warning->isHidden();
}

QString StatusBarView::leftText() const
{
    return m_left->text();
}

QString StatusBarView::countText() const
{
    return m_counts->text();
}

// Fills the left side: a status message if there is one, else the sizes. Without a store the total
// is passed as 0 and the summary is empty, so the label goes blank.
void StatusBarView::refreshStatus()
{
    StatusMessages messages;
    messages.dragRefusal = m_session.dragOut().dragRefusal();
    messages.isOpening = m_session.isOpening();
    messages.placementArmed = m_session.manualOrdering().movePlacementArmed();
    const std::optional<QString> message = statusMessage(messages);
    m_left->setText(message ? *message
                            : statusSizeSummary(m_session.store() != nullptr, m_session.catalogFileBytes(),
                                m_session.store() ? m_session.counts().totalBytes() : 0));
    const bool refused = messages.dragRefusal.has_value();
    m_warning->setVisible(refused);
    // The label normally draws in the placeholder colour. A refusal puts orange in its WindowText
    // role and switches the label to that role; once the refusal is gone, both the bar's own
    // colour and the placeholder role are put back.
    QPalette palette = m_left->palette();
    palette.setColor(QPalette::WindowText, refused ? QColor(255, 149, 0) : this->palette().color(QPalette::WindowText));
    m_left->setPalette(palette);
    m_left->setForegroundRole(refused ? QPalette::WindowText : QPalette::PlaceholderText);
}

// The caches are dropped at once but the recount is posted, so several signals from one change,
// say itemsChanged followed by rebuilt, cost one pass instead of two. Further calls before it runs
// only clear the caches again.
void StatusBarView::scopeChanged()
{
    m_scopeCounts.reset();
    m_hiddenMatchCount.reset();
    if (m_recountPosted)
        return;
    m_recountPosted = true;
    // A posted call runs before the window's repaint, which Qt posts at a lower priority: the
    // counts painted are never the ones from before the change.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Must be cleared here: while it is set, scopeChanged() posts nothing and refresh()
            // leaves the counts alone.
            m_recountPosted = false;
            // The media's size at the left follows the items as the counts do.
            refreshStatus();
            refreshCounts();
        },
        Qt::QueuedConnection);
}

void StatusBarView::refresh()
{
    refreshStatus();
    // A posted recount will write the counts anyway; counting now would fill the caches in the
    // middle of a series of changes.
    if (!m_recountPosted)
        refreshCounts();
}

// Scope counts come from the cache when it is filled, while the display size and the selection are
// read anew on every call.
void StatusBarView::refreshCounts()
{
    const DisplayList& display = m_session.displayList();
    // Passes over the scope's bits: counted once per change of what the scope holds.
    if (!m_scopeCounts)
        m_scopeCounts = display.scopeCounts();
    StatusCounts counts;
    counts.scopeCount = std::int64_t(m_scopeCounts->items);
    counts.hiddenInScope = std::int64_t(m_scopeCounts->hidden);
    counts.allImages = m_session.counts().allImages();
    counts.showsHiddenOnly = display.showsHiddenOnly();
    counts.displayCount = std::int64_t(display.size());
    // The second count is made only when statusCountSummary() would print it: something in the
    // scope is hidden and the view is not limited to hidden items. Otherwise it stays 0 and
    // unused.
    if (counts.hiddenInScope > 0 && !counts.showsHiddenOnly) {
        if (!m_hiddenMatchCount)
            m_hiddenMatchCount = std::int64_t(display.hiddenMatchCount());
        counts.hiddenMatchCount = *m_hiddenMatchCount;
    }
    counts.selectedCount = std::int64_t(m_session.selection().size());
    m_counts->setText(statusCountSummary(counts));
}

// A left press hands the move over to the window system, so no move or release handling is needed
// here. Other buttons, or a window without a native handle yet, get the default handling.
void StatusBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace Trovella
