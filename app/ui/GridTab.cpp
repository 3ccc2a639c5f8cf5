#include "GridTab.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SelectionModel.h"
#include "app/session/ThumbnailLoader.h"

#include "BranwickUI/AppearanceSetting.h"
#include "BranwickUI/LightboxStage.h"
#include "BranwickUI/RightClickSelectMonitor.h"
#include "BranwickUI/SelectionRing.h"

#include "Branwick/MediaKind.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Trovella {

namespace {

// The freedesktop icon of a kind, the style's file icon where the theme has none.
QIcon kindIcon(std::uint8_t rawKind, const QStyle* style)
{
    static const QString names[]
        = { QStringLiteral("image-x-generic"), QStringLiteral("video-x-generic"), QStringLiteral("audio-x-generic") };
    const auto kind = Branwick::mediaKindFromRaw(rawKind).value_or(Branwick::MediaKind::image);
    return QIcon::fromTheme(names[Branwick::rawValue(kind)], style->standardIcon(QStyle::SP_FileIcon));
}

bool isLightboxAppearance()
{
    return BranwickUI::isLightbox(BranwickUI::AppearanceNotifier::instance().current());
}

} // namespace

GridTab::GridTab(CatalogueSession& session, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_session(session)
    , m_loader(new ThumbnailLoader(this))
    , m_band(new BranwickUI::RubberBandSelection(*this, this))
{
    setObjectName(QStringLiteral("grid"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    connect(m_loader, &ThumbnailLoader::imageArrived, viewport(), qOverload<>(&QWidget::update));
    connect(&m_session, &CatalogueSession::displayItemsChanged, this, &GridTab::displayChanged);
    // Items edited in place keep their rows; a replaced library is announced through the display
    // list once its rows name the new items, so no layout reads rows of the old one here.
    connect(&m_session, &CatalogueSession::itemsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_session, &CatalogueSession::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_session, &CatalogueSession::focusedItemIDChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_session, &CatalogueSession::thumbnailTierChanged, this, [this] {
        recomputeColumns();
        relayout();
    });
    connect(&m_session, &CatalogueSession::thumbnailsChanged, this,
        [this] { m_loader->setProvider(m_session.thumbnails()); });
    connect(&BranwickUI::AppearanceNotifier::instance(), &BranwickUI::AppearanceNotifier::applied, viewport(),
        qOverload<>(&QWidget::update));

    connect(m_band, &BranwickUI::RubberBandSelection::bandChanged, viewport(), qOverload<>(&QWidget::update));
    new BranwickUI::RightClickSelectMonitor(
        viewport(), [this] { return m_session.selectionModel().hoveredItemID(); },
        [this](std::int64_t id) { m_session.selectionModel().selectForContextMenu(id); }, this);

    m_loader->setProvider(m_session.thumbnails());
    measureWidth();
    relayout();
}

GridTab::~GridTab() = default;

double GridTab::scrollOffset() const
{
    return verticalScrollBar()->value();
}

double GridTab::maxScrollOffset() const
{
    return verticalScrollBar()->maximum();
}

double GridTab::viewportHeight() const
{
    return viewport()->height();
}

void GridTab::scrollTo(double offset)
{
    scrollToOffset(offset);
}

Qt::KeyboardModifiers GridTab::modifiers() const
{
    return m_modifiers;
}

bool GridTab::hasItemAt(QPointF contentPoint) const
{
    return m_layout.indexAt(contentPoint).has_value();
}

BranwickUI::ItemIDSet GridTab::selection() const
{
    return m_session.selection();
}

void GridTab::setSelection(BranwickUI::ItemIDSet selection)
{
    m_session.setSelection(std::move(selection));
}

BranwickUI::ItemIDSet GridTab::itemsInBand(const QRectF& band) const
{
    using BranwickUI::RubberBand::bandOverlaps;
    BranwickUI::ItemIDSet hits;
    const std::size_t count = m_layout.count();
    const double rowPitch = m_layout.rowPitch();
    const double columnPitch = m_layout.cellWidth() + GridGeometry::spacing;
    if (count == 0 || !(rowPitch > 0) || !(columnPitch > 0))
        return hits;
    const double top = band.top() - GridGeometry::padding;
    const double bottom = band.bottom() - GridGeometry::padding;
    if (!std::isfinite(top) || !std::isfinite(bottom) || bottom < 0)
        return hits;
    // Candidate rows by arithmetic, each checked exactly; the columns are few.
    const double rowCount = double(m_layout.rowCount());
    const double firstRow = std::max(0.0, std::floor(top / rowPitch));
    const double lastRow = std::min(rowCount - 1, std::floor(bottom / rowPitch));
    for (double row = firstRow; row <= lastRow; ++row) {
        const double cellTop = row * rowPitch;
        if (!bandOverlaps(top, bottom, cellTop, cellTop + m_layout.cellHeight()))
            continue;
        for (int column = 0; column < m_layout.columns(); ++column) {
            const std::size_t index = std::size_t(row) * std::size_t(m_layout.columns()) + std::size_t(column);
            if (index >= count)
                break;
            const double cellLeft = GridGeometry::padding + column * columnPitch;
            if (bandOverlaps(band.left(), band.right(), cellLeft, cellLeft + m_layout.cellWidth()))
                hits.insert(idAt(index));
        }
    }
    return hits;
}

GridLayout::Range GridTab::visibleRange() const
{
    return m_layout.visibleRange(scrollOffset(), viewport()->height());
}

ItemID GridTab::idAt(std::size_t index) const
{
    return m_session.library().ids()[m_session.displayList().rows()[index]];
}

std::optional<ItemID> GridTab::itemAt(QPoint viewportPoint) const
{
    const auto index = m_layout.indexAt(QPointF(viewportPoint) + QPointF(0, scrollOffset()));
    if (!index || *index >= m_session.displayList().size())
        return std::nullopt;
    return idAt(*index);
}

// --- Layout ---

void GridTab::measureWidth()
{
    const double width = viewport()->width() - 2 * GridGeometry::padding;
    // NaN never equals itself, so an unmeasured width always counts as a change.
    if (width == m_gridWidth)
        return;
    m_gridWidth = width;
    recomputeColumns();
}

void GridTab::recomputeColumns()
{
    const int columns = GridGeometry::columnCount(m_gridWidth, GridGeometry::cellWidth(m_session.thumbnailTier()));
    if (columns != m_columnCount)
        m_columnCount = columns;
}

void GridTab::relayout()
{
    const ThumbnailTier tier = m_session.thumbnailTier();
    m_layout = GridLayout(m_session.displayList().size(), m_columnCount, GridGeometry::cellWidth(tier),
        GridGeometry::cellHeight(tier, 0));
    m_loader->setPictureSize(int(std::ceil(GridGeometry::pictureSide(tier) * devicePixelRatioF())));
    updateScrollRange();
    requestVisibleThumbnails();
    viewport()->update();
}

void GridTab::updateScrollRange()
{
    const double largest = std::max(0.0, m_layout.contentHeight() - viewport()->height());
    const int maximum = int(std::min(largest, double(std::numeric_limits<int>::max())));
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(std::max(1, int(m_layout.rowPitch() / 4)));
}

void GridTab::displayChanged()
{
    const auto stillHovered = m_hovered && m_session.selectionModel().displayIndex(*m_hovered);
    if (!stillHovered)
        setHovered(std::nullopt);
    relayout();
}

void GridTab::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    measureWidth();
    relayout();
}

void GridTab::scrollContentsBy(int, int)
{
    requestVisibleThumbnails();
    viewport()->update();
}

void GridTab::requestVisibleThumbnails()
{
    GridLayout::Range range = visibleRange();
    std::vector<ItemID> wanted;
    if (!range.empty()) {
        // One row past the bottom is read ahead, after the visible cells.
        range.end = std::min(m_layout.count(), range.end + std::size_t(m_layout.columns()));
        wanted.reserve(range.end - range.first);
        for (std::size_t index = range.first; index < range.end; ++index)
            wanted.push_back(idAt(index));
    }
    m_loader->setWanted(wanted);
}

// --- Painting ---

void GridTab::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const bool lightbox = isLightboxAppearance();
    painter.fillRect(event->rect(), lightbox ? BranwickUI::LightboxStage::color() : palette().color(QPalette::Base));
    const GridLayout::Range range = visibleRange();
    const double offset = scrollOffset();
    for (std::size_t index = range.first; index < range.end; ++index)
        paintCell(painter, index, m_layout.cellRect(index).translated(0, -offset), lightbox);
    m_band->paint(painter, palette());
}

void GridTab::paintCell(QPainter& painter, std::size_t index, const QRectF& rect, bool lightbox)
{
    const ItemLibrary& library = m_session.library();
    const Row row = m_session.displayList().rows()[index];
    const ItemID id = library.ids()[row];
    const bool hovered = m_hovered == id;
    const ThumbnailTier tier = m_session.thumbnailTier();

    const double side = GridGeometry::pictureSide(tier);
    const QRectF square(rect.left() + GridGeometry::pictureInset, rect.top() + GridGeometry::pictureInset, side, side);
    const QImage image = m_loader->image(id);
    QRectF markArea = square;
    if (!image.isNull()) {
        const double ratio = devicePixelRatioF();
        const QSizeF size(image.width() / ratio, image.height() / ratio);
        const QRectF picture(square.center() - QPointF(size.width() / 2, size.height() / 2), size);
        // A soft shadow under the picture, stronger on the lightbox stage and under the pointer.
        const double opacity = lightbox ? (hovered ? 0.8 : 0.65) : (hovered ? 0.5 : 0.38);
        const double drop = lightbox ? (hovered ? 5 : 3) : (hovered ? 4 : 2);
        painter.fillRect(picture.translated(0, drop), QColor(0, 0, 0, int(opacity * 96)));
        painter.drawImage(picture, image);
        markArea = picture;
    } else {
        const int iconSide = std::min(48, int(side / 2));
        const QRect iconRect(
            int(square.center().x()) - iconSide / 2, int(square.center().y()) - iconSide / 2, iconSide, iconSide);
        kindIcon(library.kinds()[row], style()).paint(&painter, iconRect, Qt::AlignCenter, QIcon::Disabled);
    }
    if (library.flags()[row] & ItemFlag::missing) {
        const QIcon mark = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        mark.paint(&painter, QRect(int(markArea.left()) + 4, int(markArea.bottom()) - 16, 12, 12));
    }

    // The name band under the thumbnail area: at most two lines, shortened in the middle.
    const QRectF band(rect.left(), rect.top() + rect.width(), rect.width(), GridGeometry::nameBandHeight);
    const bool dark = lightbox || palette().color(QPalette::Window).lightnessF() < 0.5;
    painter.fillRect(band, QColor(0, 0, 0, dark ? 56 : 18));
    QFont font = painter.font();
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF textRect = band.adjusted(6, 0, -6, 0);
    QString name = library.name(row);
    if (metrics.horizontalAdvance(name) > textRect.width())
        name = metrics.elidedText(name, Qt::ElideMiddle, textRect.width() * 2 - metrics.averageCharWidth() * 2);
    painter.setPen(lightbox ? QColor(Qt::white) : palette().color(QPalette::Text));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWrapAnywhere, name);

    BranwickUI::SelectionRing::paint(painter, rect, 8, m_session.selection().contains(id), isActiveWindow(), palette());
}

// --- Pointer ---

void GridTab::setHovered(std::optional<ItemID> id)
{
    if (id == m_hovered)
        return;
    SelectionModel& model = m_session.selectionModel();
    if (m_hovered)
        model.hoverLeft(*m_hovered);
    m_hovered = id;
    if (id)
        model.hoverEntered(*id);
    viewport()->update();
}

void GridTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_modifiers = event->modifiers();
    m_pressPoint = event->position();
    m_dragging = false;
    const auto id = itemAt(event->position().toPoint());
    m_pressOnBackground = !id;
    // A press on the background clears the selection only when it ends as a click: a drag from
    // there is a rubber band, which starts from the selection as it is.
    if (!id)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    m_session.selectionModel().clickItem(
        *id, modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier));
}

void GridTab::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (m_pressOnBackground && !m_dragging)
        clearSelection();
    m_pressPoint.reset();
    m_dragging = false;
    m_band->reset();
}

void GridTab::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    if (const auto id = itemAt(event->position().toPoint()))
        Q_EMIT openRequested(*id);
}

void GridTab::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(itemAt(event->position().toPoint()));
    m_modifiers = event->modifiers();
    if (m_pressPoint && event->buttons().testFlag(Qt::LeftButton)) {
        const QPointF moved = event->position() - *m_pressPoint;
        if (!m_dragging && std::hypot(moved.x(), moved.y()) >= BranwickUI::RubberBand::minimumDistance)
            m_dragging = true;
        if (m_dragging)
            m_band->dragChanged(*m_pressPoint, event->position());
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void GridTab::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void GridTab::clearSelection()
{
    m_session.selectionModel().clearSelection();
}

// --- Keys ---

void GridTab::scrollToItem(ItemID id)
{
    const auto index = m_session.selectionModel().displayIndex(id);
    if (!index || *index >= m_layout.count())
        return;
    const QRectF cell = m_layout.cellRect(*index);
    const double offset = scrollOffset();
    const double height = viewport()->height();
    if (cell.top() < offset)
        scrollToOffset(cell.top());
    else if (cell.bottom() > offset + height)
        scrollToOffset(cell.bottom() - height);
}

void GridTab::scrollToOffset(double offset)
{
    QScrollBar* bar = verticalScrollBar();
    const double clamped = std::clamp(offset, double(bar->minimum()), double(bar->maximum()));
    bar->setValue(int(std::lround(clamped)));
}

bool GridTab::handleArrowKey(QKeyEvent* event)
{
    FocusDirection direction;
    switch (event->key()) {
    case Qt::Key_Up:
        direction = FocusDirection::up;
        break;
    case Qt::Key_Down:
        direction = FocusDirection::down;
        break;
    case Qt::Key_Left:
        direction = FocusDirection::left;
        break;
    case Qt::Key_Right:
        direction = FocusDirection::right;
        break;
    default:
        return false;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    if (const auto id = m_session.selectionModel().moveFocus(direction, m_columnCount, extend))
        scrollToItem(*id);
    return true;
}

bool GridTab::handlePagingKey(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        return false;
    const double pitch = m_layout.rowPitch();
    const double height = viewport()->height();
    if (event->modifiers().testFlag(Qt::AltModifier)) {
        const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
        SelectionModel& model = m_session.selectionModel();
        std::optional<ItemID> id;
        if (key == Qt::Key_Home || key == Qt::Key_End) {
            id = model.focusEdge(key == Qt::Key_End, extend);
        } else {
            const std::int64_t count = std::int64_t(GridPaging::rowsPerPage(height, pitch)) * m_columnCount;
            id = model.moveFocusBy(key == Qt::Key_PageUp ? -count : count, extend);
        }
        if (id)
            scrollToItem(*id);
        return true;
    }
    QScrollBar* bar = verticalScrollBar();
    if (key == Qt::Key_Home)
        bar->setValue(bar->minimum());
    else if (key == Qt::Key_End)
        bar->setValue(bar->maximum());
    else
        scrollToOffset(GridPaging::pageOffset(key == Qt::Key_PageDown, scrollOffset(), height, bar->maximum(), pitch));
    return true;
}

bool GridTab::handleOpenKey()
{
    if (const auto focus = m_session.focusedItemID()) {
        Q_EMIT openRequested(*focus);
        return true;
    }
    const ItemIDSet& selection = m_session.selection();
    if (selection.empty())
        return false;
    Q_EMIT openRequested(*selection.begin());
    return true;
}

void GridTab::keyReleaseEvent(QKeyEvent* event)
{
    m_modifiers = event->modifiers();
    QAbstractScrollArea::keyReleaseEvent(event);
}

void GridTab::keyPressEvent(QKeyEvent* event)
{
    m_modifiers = event->modifiers();
    bool handled = handleArrowKey(event) || handlePagingKey(event);
    if (!handled) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            handled = handleOpenKey();
            break;
        case Qt::Key_A:
            // Exactly Ctrl: with Shift or Alt the key belongs to the menus.
            handled = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
            if (handled)
                m_session.selectAll();
            break;
        case Qt::Key_Escape:
            clearSelection();
            handled = true;
            break;
        default:
            break;
        }
    }
    if (handled)
        event->accept();
    else
        event->ignore();
}

} // namespace Trovella
