/*
 * Builds the compare window's toolbar and black pane area and keeps one ComparePane per slot.
 * Session changes enter through entriesChanged, which reuses, makes and deletes panes, then
 * arrange places them in the grid. Switch changes set a member first and then go through
 * applySwitches, which hands the panes one Switches value; chooseLayout goes to arrange instead.
 * Preferences are read by reloadPreferences at construction and on window activation, so the
 * toolbar and grid must exist before it is called.
 */
#include "CompareContent.h"

#include "CompareAnalysisViews.h"

#include "Branwick/ImageAnalysis.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace BranwickUI {

using Branwick::CompareLayout;
namespace CompareLayouts = Branwick::CompareLayouts;

namespace {

const QString pixelInspectorKey = QStringLiteral("compareShowsLoupe");
const QString histogramKey = QStringLiteral("compareShowsHistogram");
const QString clippingKey = QStringLiteral("compareShowsClipping");

// The few symbols of the row, drawn in the text colour.
QIcon symbolIcon(const QString& name, const QColor& colour)
{
    // The pixmap holds 32 by 32 device pixels at a ratio of 2, so the drawing below is laid out in
    // a 16 by 16 space and stays sharp on dense screens. A name that matches no branch yields a
    // fully transparent icon.
    constexpr int size = 16;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("square.grid.2x2")) {
        // Corners at 2 and 9 with a side of 5 give squares over 2 to 7 and 9 to 14, with a gap of
        // 2 between them and a margin of 2 around.
        for (int x : { 2, 9 })
            for (int y : { 2, 9 })
                painter.drawRoundedRect(QRectF(x, y, 5, 5), 1, 1);
    } else if (name == QLatin1String("rectangle.split.3x1")) {
        painter.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
        painter.drawLine(QPointF(5.8, 3.5), QPointF(5.8, 12.5));
        painter.drawLine(QPointF(10.2, 3.5), QPointF(10.2, 12.5));
    } else if (name == QLatin1String("rectangle.split.1x2")) {
        painter.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1.5, 1.5);
        painter.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
    } else if (name == QLatin1String("lock") || name == QLatin1String("lock.open")) {
        painter.drawRoundedRect(QRectF(3.5, 7.5, 9, 7), 1.5, 1.5);
        QPainterPath shackle;
        shackle.moveTo(5.5, 7.5);
        shackle.lineTo(5.5, 5);
        // The arc starts at its left end (5.5, 5) and sweeps clockwise over the top to (10.5, 5).
        // The closed lock then gets a right leg down to the body at y 7.5; the open one leaves
        // that end hanging above it.
        shackle.arcTo(QRectF(5.5, 2, 5, 6), 180, -180);
        if (name == QLatin1String("lock"))
            shackle.lineTo(10.5, 7.5);
        painter.drawPath(shackle);
    } else if (name == QLatin1String("eyedropper")) {
        painter.drawLine(QPointF(3, 13), QPointF(10, 6));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(11.5, 4.5), 2.2, 2.2);
    } else if (name == QLatin1String("chart.bar.xaxis")) {
        painter.drawLine(QPointF(2, 14), QPointF(14, 14));
        painter.setBrush(colour);
        painter.drawRect(QRectF(3.5, 8, 2, 5));
        painter.drawRect(QRectF(7, 4, 2, 9));
        painter.drawRect(QRectF(10.5, 6.5, 2, 6.5));
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        QPainterPath triangle;
        triangle.moveTo(8, 2);
        triangle.lineTo(14.5, 14);
        triangle.lineTo(1.5, 14);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawLine(QPointF(8, 6.5), QPointF(8, 10));
        painter.drawPoint(QPointF(8, 12));
    } else if (name == QLatin1String("chevron.down")) {
        painter.drawPolyline(QPolygonF({ QPointF(4.5, 6.5), QPointF(8, 10), QPointF(11.5, 6.5) }));
    }
    return QIcon(pixmap);
}

QToolButton* toggleButton(QWidget* parent, const QString& text, const QString& symbol, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::ButtonText)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

bool storedToggle(const QSettings* settings, const QString& key)
{
    return settings && settings->value(key, false).toBool();
}

} // namespace

CompareContent::CompareContent(Branwick::CompareSession& session, QSettings* settings, Options options, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_settings(settings)
    , m_options(std::move(options))
    , m_syncBus(std::make_shared<CompareSyncBus>())
    , m_inspectorBus(std::make_unique<CompareInspectorBus>())
{
    setObjectName(QStringLiteral("compareContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("compareToolbar"));
    buildToolbar(bar);
    column->addWidget(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("compareArea"));
    m_area->setAutoFillBackground(true);
    QPalette black = m_area->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_area->setPalette(black);
    m_grid = new QGridLayout(m_area);
    m_grid->setContentsMargins(2, 2, 2, 2);
    m_grid->setSpacing(2);
    column->addWidget(m_area, 1);

    // Needs the buttons and m_grid made above, since it checks buttons and calls arrange. It runs
    // before entriesChanged, so the first panes are created with the stored switches and laid out
    // in the stored layout.
    reloadPreferences();
    connect(&session, &Branwick::CompareSession::compareEntriesChanged, this, &CompareContent::entriesChanged);
    entriesChanged();
}

// Members are destroyed before the QWidget base deletes its children, so panes left to the base
// would still refer to an inspector bus that is already gone.
CompareContent::~CompareContent()
{
    // The panes first: they reach the buses while they go.
    for (const auto& [slot, pane] : m_panes)
        delete pane;
    m_panes.clear();
}

// Creates the controls and wires them up; the stored states come later from reloadPreferences.
// Each toggle's handler sets its member before calling writeToggle, because that ends in
// applySwitches, which reads the members.
void CompareContent::buildToolbar(QWidget* bar)
{
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);

    // The layout picker: one segment per layout.
    auto* picker = new QWidget(bar);
    picker->setObjectName(QStringLiteral("layoutPicker"));
    picker->setAccessibleName(QStringLiteral("Layout"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    // Each layout gets an entry in m_layoutButtons, which chooseLayout, reloadPreferences and
    // layoutButton rely on: they use at(), which throws for a missing key.
    for (CompareLayout layout : Branwick::allCompareLayouts) {
        QToolButton* segment = toggleButton(picker, CompareLayouts::title(layout), CompareLayouts::systemImage(layout),
            CompareLayouts::rawValue(layout));
        segment->setAutoRaise(false);
        group->addButton(segment);
        segments->addWidget(segment);
        m_layoutButtons[layout] = segment;
        // clicked, unlike toggled, does not fire on setChecked, so checking a segment from code
        // neither writes the preference nor calls chooseLayout again.
        connect(segment, &QToolButton::clicked, this, [this, layout] { chooseLayout(layout); });
    }
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(picker);

    m_scrollLock
        = toggleButton(bar, QStringLiteral("Scroll Lock"), QStringLiteral("lock.open"), QStringLiteral("scrollLock"));
    m_scrollLock->setToolTip(QStringLiteral(
        "Tie every pane\u2019s zoom and position together, to inspect the same region across all of them"));
    connect(m_scrollLock, &QToolButton::toggled, this, &CompareContent::setScrollLocked);
    row->addWidget(m_scrollLock);

    auto* divider = new QFrame(bar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(16);
    row->addWidget(divider);

    m_pixelInspector = toggleButton(
        bar, QStringLiteral("Pixel Inspector"), QStringLiteral("eyedropper"), QStringLiteral("pixelInspector"));
    connect(m_pixelInspector, &QToolButton::toggled, this, [this](bool on) {
        m_showsPixelInspector = on;
        writeToggle(pixelInspectorKey, on);
    });
    row->addWidget(m_pixelInspector);
    m_histogram = toggleButton(
        bar, QStringLiteral("Histogram"), QStringLiteral("chart.bar.xaxis"), QStringLiteral("histogram"));
    m_histogram->setToolTip(QStringLiteral("Red, green and blue levels for each pane"));
    connect(m_histogram, &QToolButton::toggled, this, [this](bool on) {
        m_showsHistogram = on;
        writeToggle(histogramKey, on);
    });
    row->addWidget(m_histogram);

    auto* clippingGroup = new QWidget(bar);
    auto* clippingRow = new QHBoxLayout(clippingGroup);
    clippingRow->setContentsMargins(0, 0, 0, 0);
    clippingRow->setSpacing(2);
    m_clipping = toggleButton(clippingGroup, QStringLiteral("Clipping"), QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("clipping"));
    m_clipping->setToolTip(QStringLiteral("Mark blown highlights in red and blocked shadows in blue"));
    connect(m_clipping, &QToolButton::toggled, this, [this](bool on) {
        m_showsClipping = on;
        writeToggle(clippingKey, on);
    });
    m_thresholds = new QToolButton(clippingGroup);
    m_thresholds->setObjectName(QStringLiteral("thresholds"));
    m_thresholds->setIcon(symbolIcon(QStringLiteral("chevron.down"), palette().color(QPalette::ButtonText)));
    m_thresholds->setIconSize(QSize(10, 10));
    m_thresholds->setAutoRaise(true);
    m_thresholds->setToolTip(QStringLiteral("Clipping thresholds"));
    connect(m_thresholds, &QToolButton::clicked, this, &CompareContent::showThresholds);
    clippingRow->addWidget(m_clipping);
    clippingRow->addWidget(m_thresholds);
    row->addWidget(clippingGroup);

    row->addStretch(1);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("itemCount"));
    QFont caption = m_count->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_count->setFont(caption);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_count);
}

// --- State ---

CompareLayout CompareContent::compareLayout() const
{
    return m_layout;
}

// Choosing the current layout again stores it once more, but arrange then finds the same slots,
// columns and rows and leaves the grid alone.
void CompareContent::chooseLayout(CompareLayout layout)
{
    if (m_settings)
        m_settings->setValue(CompareLayouts::storageKey, CompareLayouts::rawValue(layout));
    m_layout = layout;
    m_layoutButtons.at(layout)->setChecked(true);
    arrange();
}

void CompareContent::setScrollLocked(bool locked)
{
    if (locked == m_scrollLocked) {
        m_scrollLock->setChecked(locked);
        return;
    }
    // Set before the button is checked: setChecked emits toggled, which calls this method again,
    // and the nested call must find the state already equal.
    m_scrollLocked = locked;
    // The bus is enabled before applySwitches, because the focused pane broadcasts its zoom and
    // position as soon as it receives the lock.
    m_syncBus->setEnabled(locked);
    m_scrollLock->setChecked(locked);
    m_scrollLock->setIcon(symbolIcon(
        locked ? QStringLiteral("lock") : QStringLiteral("lock.open"), palette().color(QPalette::ButtonText)));
    updateTips();
    applySwitches();
}

ComparePane::Switches CompareContent::switches() const
{
    ComparePane::Switches switches;
    switches.scrollLocked = m_scrollLocked;
    switches.showsPixelInspector = m_showsPixelInspector;
    switches.showsHistogram = m_showsHistogram;
    switches.showsClipping = m_showsClipping;
    switches.highlightThreshold = Branwick::ImageAnalysis::thresholdValue(
        m_highlightThreshold, std::uint8_t(ClippingThresholds::defaultHighlight));
    switches.shadowThreshold
        = Branwick::ImageAnalysis::thresholdValue(m_shadowThreshold, std::uint8_t(ClippingThresholds::defaultShadow));
    return switches;
}

// Writes only when the stored value differs, so turning off a toggle that was never stored leaves
// no entry. The panes are told in either case, also without settings.
void CompareContent::writeToggle(const QString& key, bool on)
{
    if (m_settings && storedToggle(m_settings, key) != on)
        m_settings->setValue(key, on);
    applySwitches();
}

void CompareContent::reloadPreferences()
{
    const QString raw = m_settings ? m_settings->value(CompareLayouts::storageKey).toString() : QString();
    m_layout = CompareLayouts::fromRawValue(raw).value_or(CompareLayout::grid);
    m_layoutButtons.at(m_layout)->setChecked(true);
    const auto setToggle = [](QToolButton* button, bool& field, bool on) {
        field = on;
        // Blocked signals keep the toggled handlers from running, which would push half-read
        // switches to the panes; applySwitches below sends them once all are read.
        const QSignalBlocker quiet(button);
        button->setChecked(on);
    };
    setToggle(m_pixelInspector, m_showsPixelInspector, storedToggle(m_settings, pixelInspectorKey));
    setToggle(m_histogram, m_showsHistogram, storedToggle(m_settings, histogramKey));
    setToggle(m_clipping, m_showsClipping, storedToggle(m_settings, clippingKey));
    m_highlightThreshold = ClippingThresholds::highlight(m_settings);
    m_shadowThreshold = ClippingThresholds::shadow(m_settings);
    updateTips();
    arrange();
    applySwitches();
}

void CompareContent::updateTips()
{
    m_pixelInspector->setToolTip(m_scrollLocked
            ? QStringLiteral("Show source pixels and the colour under the pointer \u2014 mirrored across every pane "
                             "while Scroll Lock is on")
            : QStringLiteral("Show source pixels and the colour under the pointer. Turn on Scroll Lock to read the "
                             "same point in every pane"));
}

void CompareContent::showThresholds()
{
    // The callback runs after each write in the popup, so the members are read again and the panes
    // follow each change at once.
    showClippingThresholds(m_settings, m_thresholds, [this] {
        m_highlightThreshold = ClippingThresholds::highlight(m_settings);
        m_shadowThreshold = ClippingThresholds::shadow(m_settings);
        applySwitches();
    });
}

void CompareContent::applySwitches()
{
    // Each pane ignores a value equal to its current one, so calling this without a real change
    // costs little.
    const ComparePane::Switches now = switches();
    for (const auto& [slot, pane] : m_panes)
        pane->setSwitches(now);
}

// --- Panes ---

void CompareContent::entriesChanged()
{
    // Moves the pane of each surviving slot from m_panes to kept, so what remains in m_panes
    // afterwards belongs to slots that are gone. With panes for slots 0, 1 and 2 and entries for 0
    // and 2, panes 0 and 2 move over and the pane of slot 1 is deleted.
    const std::vector<Branwick::CompareEntry> entries = m_session.compareEntries();
    std::map<int, ComparePane*> kept;
    for (const Branwick::CompareEntry& entry : entries) {
        ComparePane* pane = nullptr;
        if (const auto found = m_panes.find(entry.slot); found != m_panes.end()) {
            pane = found->second;
            m_panes.erase(found);
        } else {
            pane = new ComparePane(m_session, m_syncBus, *m_inspectorBus, m_options.removedTitle,
                m_options.removedDetail, m_options.paneMenu, m_options.captionAccessory, m_area);
            // A new pane gets the switches before its item, so its first load and layers already
            // follow them.
            pane->setSwitches(switches());
        }
        pane->setItem(entry.item);
        kept.emplace(entry.slot, pane);
    }
    for (const auto& [slot, pane] : m_panes)
        delete pane;
    m_panes = std::move(kept);
    const int count = int(entries.size());
    m_count->setText(count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count));
    arrange();
}

void CompareContent::arrange()
{
    // Rebuilds the grid only when the slots or the number of columns or rows changed. Equal slots
    // mean the same pane objects, since entriesChanged keeps a slot's pane.
    std::vector<int> slots;
    for (const auto& [slot, pane] : m_panes)
        slots.push_back(slot);
    const int count = int(slots.size());
    const int columns = CompareLayouts::columns(m_layout, count);
    const int rows = CompareLayouts::rows(m_layout, count);
    if (slots == m_arrangedSlots && columns == m_arrangedColumns && rows == m_arrangedRows)
        return;
    // takeAt removes the layout item and the delete frees only that item; the pane widgets live on
    // as children of m_area and are added again below.
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    // The loop also covers columns of the previous arrangement: going from 2 columns to 1 sets
    // column 0 to stretch 1 and column 1 to 0. A leftover stretch would keep room for an empty
    // column.
    for (int column = 0; column < std::max(columns, m_arrangedColumns); ++column)
        m_grid->setColumnStretch(column, column < columns ? 1 : 0);
    for (int row = 0; row < std::max(rows, m_arrangedRows); ++row)
        m_grid->setRowStretch(row, row < rows ? 1 : 0);
    int index = 0;
    for (const auto& [slot, pane] : m_panes) {
        // Fills row by row in slot order, since the map is sorted: with 2 columns the fifth pane,
        // index 4, lands in row 2, column 0. An empty comparison does not reach the divisions.
        m_grid->addWidget(pane, index / columns, index % columns);
        pane->show();
        ++index;
    }
    m_arrangedSlots = std::move(slots);
    m_arrangedColumns = columns;
    m_arrangedRows = rows;
}

std::vector<ComparePane*> CompareContent::panes() const
{
    std::vector<ComparePane*> panes;
    for (const auto& [slot, pane] : m_panes)
        panes.push_back(pane);
    return panes;
}

std::optional<std::pair<int, int>> CompareContent::cellOf(const ComparePane* pane) const
{
    // A pane that is not in the grid has index -1 and yields no cell.
    const int index = m_grid->indexOf(pane);
    if (index < 0)
        return std::nullopt;
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    m_grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return std::pair { row, column };
}

QString CompareContent::itemCountText() const
{
    return m_count->text();
}

QAbstractButton* CompareContent::layoutButton(CompareLayout layout) const
{
    return m_layoutButtons.at(layout);
}

void CompareContent::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes both when the window gains and when it loses activation; the
    // preferences are read only on gaining it, which picks up changes made in another window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        reloadPreferences();
}

} // namespace BranwickUI
