/*
 * Shows the catalogue's ratings, labels and facets as one flat list whose rows act as filters,
 * lookup triggers or drop targets. rebuild() turns the session's facet model and current filters
 * into a vector of rows, the model stores it, and the delegate paints straight from that vector.
 * Clicks change the session's filters or the view's set of open nodes. The session answers with
 * signals that lead back to rebuild(), so the selected look follows the filters and is not set by
 * a click. While the view is hidden the signals only mark it stale, and showEvent() catches up.
 * Row indexes hold only until the next rebuild.
 */
#include "OrganizePanelView.h"

#include "EmptyStateView.h"
#include "SymbolIcons.h"

#include "app/model/LabelDefinition.h"
#include "app/session/AnnotationEdits.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/DragOut.h"
#include "app/session/OrganizePanel.h"
#include "app/session/PlaceLookup.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStyledItemDelegate>

namespace Trovella {

using Branwick::FacetKind;
using Branwick::FacetTerm;
using Type = OrganizeRow::Type;

namespace {
constexpr int rowHeight = 24;
constexpr int headerHeight = 28;
constexpr int indentPerLevel = 14;
constexpr int outerInset = 8;
// The painter and disclosureRect() both build on this width, the inset and the indent, so the
// clickable area follows the drawn triangle when one of them changes.
constexpr int disclosureWidth = 12;

// Gives the symbol name for a facet kind. Dates and places return an empty string, and the painter
// then draws no symbol and reserves no space for one.
QString kindSymbol(FacetKind kind)
{
    switch (kind) {
    case FacetKind::keyword:
        return QStringLiteral("tag");
    case FacetKind::person:
        return QStringLiteral("person");
    case FacetKind::category:
        return QStringLiteral("folder");
    case FacetKind::fileType:
        return QStringLiteral("doc");
    case FacetKind::device:
        return QStringLiteral("camera");
    case FacetKind::date:
    case FacetKind::place:
        return {};
    }
    return {};
}
} // namespace

// Holds the rows and the row under a drag in public members, because the delegate reads both by
// reference and the view reads them by index. The model knows nothing of sections or nesting: a
// closed branch is simply absent from the vector.
class OrganizePanelView::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    std::vector<OrganizeRow> rows;
    // Index of the row outlined as a drop target, or -1 for none. It points into the current rows,
    // so rebuild() clears it before assigning new ones.
    int dropRow = -1;

    // Moves the new rows into the existing vector object. That object must stay the same one for
    // the model's lifetime, since the delegate keeps a reference to it.
    void assign(std::vector<OrganizeRow> fresh)
    {
        if (fresh.size() == rows.size()) {
            // The same rows with other counts or marks: announced in place, so the list keeps its place.
            rows = std::move(fresh);
            // With no rows there is neither a first nor a last index to announce.
            if (!rows.empty())
                Q_EMIT dataChanged(index(0), index(int(rows.size()) - 1));
            return;
        }
        // Added or removed rows cannot be announced with dataChanged, so a different row count
        // goes through a full reset, with the assignment between the begin and end calls.
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const OrganizeRow& row = rows[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return row.label;
        // The tooltip falls back to the label, which helps where the painted text is elided.
        if (role == Qt::ToolTipRole)
            return row.help.isEmpty() ? row.label : row.help;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Rows are enabled but not selectable. The invalid index stands for the empty area, which
        // also reports that it takes drops; the view's own drag handlers decide what really
        // happens there.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDropEnabled : Qt::ItemIsDropEnabled;
    }
};

namespace {

// Draws headers and rows the way the panel shows them; rows are selected by the session's filters,
// not by the list's own selection.
class RowDelegate : public QStyledItemDelegate {
public:
    // Both arguments are kept as references, so they must be members of an object that lives as
    // long as painting goes on, and never temporaries.
    RowDelegate(const std::vector<OrganizeRow>& rows, const int& dropRow, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_rows(rows)
        , m_dropRow(dropRow)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const OrganizeRow& row = m_rows[std::size_t(index.row())];
        // Only the height depends on the row. Headers are taller because their text is pushed down
        // by 8 pixels and up by 4, which leaves 16 of the 28 for the caption.
        return QSize(option.rect.width(), row.type == Type::header ? headerHeight : rowHeight);
    }

    // Works from left to right: background band, drop outline, triangle, dot or symbol, then label
    // and count. Headers and the place look-up line have simpler layouts and return early, and
    // each path restores the painter, whose state is shared with the rows painted next.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const OrganizeRow& row = m_rows[std::size_t(index.row())];
        const QPalette& palette = option.palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QFont font = option.font;
        if (row.type == Type::header) {
            QFont caption = font;
            caption.setPointSizeF(font.pointSizeF() * 0.85);
            caption.setWeight(QFont::DemiBold);
            painter->setFont(caption);
            painter->setPen(palette.color(QPalette::PlaceholderText));
            const QRect text = option.rect.adjusted(12, 8, -12, -4);
            // Upper case is applied only while painting, so the stored label and the tooltip made
            // from it keep their normal case.
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                (row.expanded ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  ")) + row.label.toUpper());
            painter->restore();
            return;
        }
        if (row.type == Type::placeLookup) {
            QFont caption = font;
            caption.setPointSizeF(font.pointSizeF() * 0.85);
            painter->setFont(caption);
            // On this kind of row, expanded means that the line can be clicked. It then takes the
            // link colour, while a running look-up is shown in the muted placeholder colour.
            painter->setPen(palette.color(row.expanded ? QPalette::Link : QPalette::PlaceholderText));
            painter->drawText(option.rect.adjusted(20, 0, -20, -4), Qt::AlignVCenter | Qt::AlignLeft, row.label);
            painter->restore();
            return;
        }
        const QRect band = option.rect.adjusted(outerInset, 1, -outerInset, -1);
        if (row.selected) {
            QPainterPath path;
            path.addRoundedRect(band, 6, 6);
            // The active colour group is asked for explicitly, so a chosen filter keeps its full
            // highlight when the window loses focus.
            painter->fillPath(path, palette.color(QPalette::Active, QPalette::Highlight));
        } else if (option.state & QStyle::State_MouseOver) {
            QPainterPath path;
            path.addRoundedRect(band, 6, 6);
            QColor hover = palette.color(QPalette::Text);
            hover.setAlphaF(0.06);
            painter->fillPath(path, hover);
        }
        if (index.row() == m_dropRow) {
            QPainterPath path;
            // A pen 2 pixels wide is centred on its path, so moving the path in by 1 pixel keeps
            // the outline within the band.
            path.addRoundedRect(QRectF(band).adjusted(1, 1, -1, -1), 6, 6);
            painter->setPen(QPen(palette.color(QPalette::Active, QPalette::Highlight), 2));
            painter->drawPath(path);
        }
        const QColor text
            = row.selected ? palette.color(QPalette::Active, QPalette::HighlightedText) : palette.color(QPalette::Text);
        const QColor secondary = row.selected ? text : palette.color(QPalette::PlaceholderText);
        // Running left edge for the parts that follow. In a row starting at 0 with depth 2 the
        // band starts at 8, so x is 8 + 28 + 8 = 44. disclosureRect() repeats this sum and must
        // change together with it.
        int x = band.left() + row.depth * indentPerLevel + 8;
        const int mid = band.center().y();
        if (row.disclosure) {
            painter->setPen(secondary);
            painter->drawText(QRect(x, band.top(), disclosureWidth, band.height()), Qt::AlignCenter,
                *row.disclosure ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
            x += disclosureWidth + 5;
        } else if (row.depth > 0) {
            // A nested row without children leaves the triangle's space blank, so its symbol and
            // label line up with siblings that have one. Top-level rows without a triangle start
            // at the edge instead.
            x += disclosureWidth + 5;
        }
        // A dot takes precedence over a symbol. Both advance x by the same 16 pixels, so labels
        // line up whichever is drawn.
        if (row.dot) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(*row.dot);
            painter->drawEllipse(QRectF(x + 1, mid - 4.5, 9, 9));
            x += 11 + 5;
        } else if (!row.symbol.isEmpty()) {
            symbolIcon(row.symbol).paint(painter, QRect(x, mid - 6, 12, 12));
            x += 11 + 5;
        }
        QString count;
        if (row.type != Type::header)
            count = QString::number(row.count);
        QFont small = font;
        small.setPointSizeF(font.pointSizeF() * 0.85);
        const int countWidth = QFontMetrics(small).horizontalAdvance(count);
        // The count is measured first and the label gets what remains, less 8 pixels at the right
        // edge and a gap of 4. A long name is therefore elided in the middle and does not run
        // under its number.
        const QRect labelRect(x, band.top(), band.right() - 8 - countWidth - 4 - x, band.height());
        painter->setFont(font);
        painter->setPen(text);
        painter->drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(row.label, Qt::ElideMiddle, labelRect.width()));
        painter->setFont(small);
        QColor countColour = secondary;
        if (row.selected)
            countColour.setAlphaF(0.85);
        painter->setPen(countColour);
        painter->drawText(band.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, count);
        painter->restore();
    }

private:
    const std::vector<OrganizeRow>& m_rows;
    const int& m_dropRow;
};

} // namespace

// The model has to exist before the delegate, which binds to its members, and the empty-state view
// before the closing rebuild(), which shows or hides it and sets its text.
OrganizePanelView::OrganizePanelView(CatalogueSession& session, QSettings* settings, QWidget* parent)
    : QListView(parent)
    , m_session(session)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("organizePanel"));
    m_model = new Model(this);
    setModel(m_model);
    setItemDelegate(new RowDelegate(m_model->rows, m_model->dropRow, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setViewportMargins(0, 6, 0, 6);
    viewport()->setAutoFillBackground(false);
    // A child of the list itself, not of its viewport, which is why it is placed by the viewport's
    // geometry. It ignores the mouse, so presses reach the list beneath.
    m_empty = new EmptyStateView(QStringLiteral("tag"), QStringLiteral("Nothing to Organize"), QString(), this);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);

    OrganizePanel& panel = session.organizePanel();
    // Each of these signals can alter the rows, the counts or the look-up line. All lead to the
    // same slot, which builds everything anew, so the order in which they arrive does not matter.
    connect(&panel, &OrganizePanel::facetModelChanged, this, &OrganizePanelView::rebuildWhenShown);
    connect(&session.displayList(), &DisplayList::filtersChanged, this, &OrganizePanelView::rebuildWhenShown);
    connect(&session, &CatalogueSession::labelDefinitionsChanged, this, &OrganizePanelView::rebuildWhenShown);
    connect(&session, &CatalogueSession::itemsChanged, this, &OrganizePanelView::rebuildWhenShown);
    connect(&session, &CatalogueSession::placeCellsCounted, this, &OrganizePanelView::rebuildWhenShown);
    connect(
        &session.placeLookup(), &PlaceLookup::unresolvedPlaceCountChanged, this, &OrganizePanelView::rebuildWhenShown);
    connect(&session.placeLookup(), &PlaceLookup::runningChanged, this, &OrganizePanelView::rebuildWhenShown);
    rebuild();
}

OrganizePanelView::~OrganizePanelView() = default;

// Asks whether the view would be visible within its window, not whether the window is on screen. A
// panel in a window not yet shown is therefore still rebuilt, while one hidden inside its window
// only becomes stale.
void OrganizePanelView::rebuildWhenShown()
{
    // Behind another sidebar mode the rows would be made for nobody on every change of the items.
    if (window() != this && !isVisibleTo(window())) {
        m_stale = true;
        return;
    }
    rebuild();
}

void OrganizePanelView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // The flag is cleared as it is read, so many changes made while hidden cost one rebuild on
    // showing, and showing again without changes costs none.
    if (std::exchange(m_stale, false))
        rebuild();
}

const std::vector<OrganizeRow>& OrganizePanelView::rows() const
{
    return m_model->rows;
}

// Reads the remembered state of a section under a key made from its name. Without settings, or
// when nothing was stored for that section, the fallback is returned.
bool OrganizePanelView::sectionExpanded(const QString& section, bool fallback) const
{
    if (!m_settings)
        return fallback;
    return m_settings->value(QStringLiteral("organizeSection.") + section, fallback).toBool();
}

void OrganizePanelView::toggleSection(const QString& section)
{
    if (m_settings)
        m_settings->setValue(QStringLiteral("organizeSection.") + section, !sectionExpanded(section, true));
    // This reads the state just written, so the look-up starts when the place section is opened
    // and not when it is closed. The fallback must match the one used by rebuild(), or an
    // untouched section would toggle the wrong way.
    if (section == Branwick::rawValue(FacetKind::place) && sectionExpanded(section, true))
        m_session.placeLookup().lookUpPlaces();
    rebuild();
}

// Builds the whole list anew: ratings, labels, then the facet kinds in their fixed order. Rows go
// into a local vector and reach the model in one step at the end, so the view never sees a
// half-built list.
void OrganizePanelView::rebuild()
{
    const Branwick::FacetModel& facets = m_session.organizePanel().facetModel();
    const ItemFilters& filters = m_session.displayList().filters();
    std::vector<OrganizeRow> rows;
    // Appends the section's header and returns whether the section is open. Callers test for
    // content first and call this last in the condition, so an empty section gets no header and a
    // closed one gets only its header.
    auto header = [&](const QString& section, const QString& title) {
        OrganizeRow row;
        row.type = Type::header;
        row.section = section;
        row.label = title;
        row.expanded = sectionExpanded(section, true);
        rows.push_back(row);
        return row.expanded;
    };
    // "Any Rating" and "Any Label": everything counted in the section.
    auto anyRow = [&](Type type, const QString& section, const QString& label, const QString& symbol,
                      const std::map<int, int>& counts, bool selected) {
        OrganizeRow any { type, section };
        any.label = label;
        any.symbol = symbol;
        // The count is the sum over the map: 3 items with five stars and 2 with four give 5.
        for (const auto& [number, count] : counts)
            any.count += count;
        any.selected = selected;
        rows.push_back(any);
    };
    if (!facets.ratingCounts.empty() && header(QStringLiteral("ratings"), QStringLiteral("Ratings"))) {
        anyRow(Type::anyRating, QStringLiteral("ratings"), QStringLiteral("Any Rating"),
            QStringLiteral("star.leadinghalf.filled"), facets.ratingCounts, filters.requiresAnyRating);
        for (int rating = 5; rating >= 1; --rating) {
            const auto found = facets.ratingCounts.find(rating);
            // Ratings nobody uses get no row, whether the count is missing or zero.
            if (found == facets.ratingCounts.end() || found->second <= 0)
                continue;
            OrganizeRow row { Type::rating, QStringLiteral("ratings") };
            row.number = rating;
            // Repeats the star character, so a rating of 3 is labelled with three stars; the
            // tooltip spells it out as "3 stars".
            row.label = QString(rating, QChar(0x2605));
            row.help = QStringLiteral("%1 star%2").arg(rating).arg(rating == 1 ? "" : "s");
            row.count = found->second;
            row.selected = filters.ratingFilter.contains(rating);
            rows.push_back(row);
        }
    }
    if (!facets.labelCounts.empty() && header(QStringLiteral("labels"), QStringLiteral("Labels"))) {
        anyRow(Type::anyLabel, QStringLiteral("labels"), QStringLiteral("Any Label"),
            QStringLiteral("circle.lefthalf.filled"), facets.labelCounts, filters.requiresAnyLabel);
        const std::vector<LabelDefinition>& definitions = m_session.labelDefinitions();
        for (std::size_t i = 0; i < definitions.size(); ++i) {
            // A label's number is its position in the definitions counted from 1, so the first
            // definition is label 1. Counts and filters use this number, not the index.
            const int number = int(i) + 1;
            const auto found = facets.labelCounts.find(number);
            if (found == facets.labelCounts.end() || found->second <= 0)
                continue;
            OrganizeRow row { Type::label, QStringLiteral("labels") };
            row.number = number;
            row.label = definitions[i].name;
            const std::optional<LabelColor> colour = LabelDefinition::paletteColor(definitions[i].paletteIndex);
            // A palette index without a colour still gets a dot, in the muted placeholder colour.
            row.dot = colour ? QColor::fromRgb(colour->light) : palette().color(QPalette::PlaceholderText);
            row.count = found->second;
            row.selected = filters.labelFilter.contains(number);
            rows.push_back(row);
        }
    }
    for (FacetKind kind : Branwick::allFacetKinds) {
        const std::vector<Branwick::FacetModel::Row>& facetRows = facets.rowsFor(kind);
        const bool places = kind == FacetKind::place;
        // Places may appear without any facet rows: if some items carry coordinates, the section
        // is needed to hold the look-up line below.
        const bool shown = places ? (!facetRows.empty() || m_session.counts().anyGeotagged()) : !facetRows.empty();
        if (!shown || !header(Branwick::rawValue(kind), Branwick::title(kind)))
            continue;
        const bool paths = Branwick::hasPathValues(kind);
        const QChar separator = Branwick::pathSeparator(kind);
        std::set<QString> parents; // values with children
        if (paths) {
            for (const auto& facet : facetRows) {
                const QStringList parts = facet.term.value.split(separator, Qt::SkipEmptyParts);
                // Collects each proper prefix of a value. With "/" as separator, a/b/c adds a and
                // a/b but not itself, so only values with something beneath them get a triangle.
                for (qsizetype k = 1; k < parts.size(); ++k)
                    parents.insert(QStringList(parts.mid(0, k)).join(separator));
            }
        }
        const std::set<QString>& open = m_openNodes[kind];
        for (const auto& facet : facetRows) {
            if (paths) {
                const QStringList parts = facet.term.value.split(separator, Qt::SkipEmptyParts);
                bool visible = true;
                // A row shows only if all its ancestors are open: a/b/c needs both a and a/b. A
                // top-level value has a single part, skips the loop and stays visible.
                for (qsizetype k = 1; k < parts.size() && visible; ++k)
                    visible = open.contains(QStringList(parts.mid(0, k)).join(separator));
                if (!visible)
                    continue;
            }
            OrganizeRow row { Type::facet, Branwick::rawValue(kind), kind, facet.term.value };
            row.label = facet.label;
            row.symbol = kindSymbol(kind);
            row.count = facet.count;
            row.depth = facet.depth;
            row.selected = filters.facetFilter.contains(facet.term);
            // The triangle has three states: no value means none is drawn, true is open and false
            // is closed. Clicks and painting both rely on this.
            if (paths && parents.contains(facet.term.value))
                row.disclosure = open.contains(facet.term.value);
            rows.push_back(row);
        }
        if (places) {
            const PlaceLookup& lookup = m_session.placeLookup();
            OrganizeRow line { Type::placeLookup, Branwick::rawValue(kind), kind };
            // Until the first count lands the line waits; it is never counted during a rebuild.
            const std::size_t wanted
                = lookup.isRunning() ? 0 : m_session.counts().wantedPlaceCellCountIfCounted().value_or(0);
            if (wanted > 0) {
                // If no place is known yet the offer has no number; with some known and 12 wanted
                // it reads "Look Up 12 More…".
                line.label = facetRows.empty() ? QStringLiteral("Look Up Places")
                                               : QStringLiteral("Look Up %1 More\u2026").arg(wanted);
                line.help = QStringLiteral("Turn the coordinates already in this catalogue into place names. The "
                                           "look-up may pause now and then, so a large catalogue may take a few goes.");
                line.expanded = true;
                rows.push_back(line);
            } else if (lookup.unresolvedPlaceCount() > 0) {
                line.label = QStringLiteral("Looking up %1 more\u2026").arg(lookup.unresolvedPlaceCount());
                line.expanded = false;
                rows.push_back(line);
            }
        }
    }
    // The old index would point at some other row in the new list, so the outline is dropped until
    // the next drag move sets it again.
    m_model->dropRow = -1;
    m_model->assign(std::move(rows));
    const bool empty = facets.isEmpty();
    m_empty->setVisible(empty);
    m_empty->setDescription(m_session.itemCount() == 0
            ? QStringLiteral("Add media to see its keywords, dates and file types here.")
            : QStringLiteral("Nothing in view carries keywords, labels or dates yet."));
    m_empty->setGeometry(viewport()->geometry());
}

void OrganizePanelView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    m_empty->setGeometry(viewport()->geometry());
}

// --- Clicks ---

void OrganizePanelView::activate(int index, bool extending)
{
    if (index < 0 || index >= int(rows().size()))
        return;
    // Copied on purpose: toggling a section or changing a filter can rebuild the rows while this
    // function is still running.
    const OrganizeRow row = rows()[std::size_t(index)];
    DisplayList& display = m_session.displayList();
    // Works out the new set of numbers. A plain click on 4 turns {3, 4} into {4}, and a second one
    // turns {4} into the empty set. An extending click flips only that number, so {3, 4} becomes
    // {3}.
    auto chosen = [&](std::set<int> current, int number) {
        if (extending) {
            if (!current.erase(number))
                current.insert(number);
            return current;
        }
        return current == std::set<int> { number } ? std::set<int> {} : std::set<int> { number };
    };
    switch (row.type) {
    case Type::header:
        toggleSection(row.section);
        return;
    case Type::anyRating:
        display.setRequiresAnyRating(!display.filters().requiresAnyRating);
        return;
    case Type::rating:
        display.setRatingFilter(chosen(display.filters().ratingFilter, row.number));
        return;
    case Type::anyLabel:
        display.setRequiresAnyLabel(!display.filters().requiresAnyLabel);
        return;
    case Type::label:
        display.setLabelFilter(chosen(display.filters().labelFilter, row.number));
        return;
    case Type::facet:
        m_session.organizePanel().toggleFacet(row.kind, row.value, extending);
        return;
    case Type::placeLookup:
        if (row.expanded)
            m_session.placeLookup().lookUpPlaces();
        return;
    }
}

// Opens or closes a branch without touching the filters. Rows without a triangle are ignored.
void OrganizePanelView::toggleNode(int index)
{
    if (index < 0 || index >= int(rows().size()) || !rows()[std::size_t(index)].disclosure)
        return;
    // This reference is good only until rebuild() moves new rows in, so the kind and value are
    // used before that call.
    const OrganizeRow& row = rows()[std::size_t(index)];
    std::set<QString>& open = m_openNodes[row.kind];
    if (open.erase(row.value)) {
        const QString below = row.value + Branwick::pathSeparator(row.kind);
        // Closing a branch also forgets the open nodes below it, so it reopens one level deep. The
        // separator belongs to the prefix: with "/", closing a drops a/b but leaves ab alone.
        std::erase_if(open, [&](const QString& value) { return value.startsWith(below); });
    } else {
        open.insert(row.value);
    }
    rebuild();
}

QRect OrganizePanelView::disclosureRect(int index) const
{
    const QRect rect = visualRect(m_model->index(index));
    const OrganizeRow& row = rows()[std::size_t(index)];
    const int x = rect.left() + outerInset + row.depth * indentPerLevel + 8;
    // Widens the drawn triangle by 2 pixels on each side and to the full row height, which makes
    // it easier to hit. The caller must pass a valid row index.
    return QRect(x - 2, rect.top(), disclosureWidth + 4, rect.height());
}

void OrganizePanelView::mousePressEvent(QMouseEvent* event)
{
    m_pressRow = indexAt(event->position().toPoint()).row();
    QListView::mousePressEvent(event);
}

void OrganizePanelView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    const int row = indexAt(event->position().toPoint()).row();
    // A click counts only if the left button is released on the row where it was pressed, so
    // sliding off a row cancels it.
    if (event->button() != Qt::LeftButton || row < 0 || row != m_pressRow)
        return;
    // The triangle is checked first, since it lies inside the row and would otherwise also toggle
    // the filter.
    if (rows()[std::size_t(row)].disclosure && disclosureRect(row).contains(event->position().toPoint())) {
        toggleNode(row);
        return;
    }
    activate(row, event->modifiers() & Qt::ControlModifier);
}

void OrganizePanelView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Each click of a double click is a click of its own.
    mousePressEvent(event);
}

// --- Context menu ---

QMenu* OrganizePanelView::makeContextMenu(int index)
{
    if (index < 0 || index >= int(rows().size()) || rows()[std::size_t(index)].type != Type::facet)
        return nullptr;
    const OrganizeRow row = rows()[std::size_t(index)];
    auto* menu = new QMenu(this);
    QAction* select = menu->addAction(QStringLiteral("Select Media Items"));
    select->setObjectName(QStringLiteral("selectItems"));
    // The row is captured by value, because the list may be rebuilt while the menu is open.
    connect(select, &QAction::triggered, this,
        [this, row] { m_session.organizePanel().selectItemsWithFacet(row.kind, row.value); });
    if (Branwick::isTermKind(row.kind)) {
        menu->addSeparator();
        QAction* remove = menu->addAction(QStringLiteral("Remove From Selected Items"));
        remove->setObjectName(QStringLiteral("removeTerm"));
        remove->setEnabled(!m_session.selection().empty() && !m_session.isLocked());
        connect(remove, &QAction::triggered, this, [this, row] {
            // Still allowed when chosen: the selection or the lock may have changed meanwhile.
            if (m_session.selection().empty() || m_session.isLocked())
                return;
            m_session.annotationEdits().removeTerm(
                OrganizePanel::termFieldOf(row.kind), row.value, m_session.selection().ids());
        });
    }
    return menu;
}

void OrganizePanelView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(indexAt(event->pos()).row());
    if (!menu)
        return;
    // popup() returns at once, so the menu must delete itself on closing; otherwise each one would
    // remain as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- Drops of the window's own items on term rows ---

bool OrganizePanelView::acceptsDrop(int index, const QMimeData* data) const
{
    if (index < 0 || index >= int(rows().size()))
        return false;
    const OrganizeRow& row = rows()[std::size_t(index)];
    return row.type == Type::facet && Branwick::isTermKind(row.kind) && !m_session.isLocked()
        && m_session.dragOut().isOwnDrag(data);
}

bool OrganizePanelView::dropOn(int index, const QMimeData* data)
{
    if (index < 0 || index >= int(rows().size()))
        return false;
    const OrganizeRow row = rows()[std::size_t(index)];
    if (row.type != Type::facet || !Branwick::isTermKind(row.kind))
        return false;
    ItemIDSet ids;
    if (m_session.dragOut().isOwnDrag(data)) {
        const std::vector<ItemID>& dragged = m_session.dragOut().draggedItemIDs();
        // The ids come from the session's record of the drag, not from the mime data, and the set
        // removes duplicates. A drag from elsewhere leaves the set empty.
        ids.insert(dragged.begin(), dragged.end());
    }
    return m_session.organizePanel().assignFacetTerm(ids, row.kind, row.value);
}

void OrganizePanelView::setDropRow(int row)
{
    if (m_model->dropRow == row)
        return;
    const int old = m_model->dropRow;
    m_model->dropRow = row;
    // Only the row losing the outline and the one gaining it are repainted. Either may be -1,
    // which the range check skips.
    for (int changed : { old, row }) {
        if (changed >= 0 && changed < int(rows().size()))
            viewport()->update(visualRect(m_model->index(changed)));
    }
}

void OrganizePanelView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void OrganizePanelView::dragMoveEvent(QDragMoveEvent* event)
{
    const int row = indexAt(event->position().toPoint()).row();
    // The outline follows the pointer and vanishes over rows that cannot take the term. Acceptance
    // below is separate and depends only on the drag carrying URLs, so the drag stays alive while
    // crossing other rows.
    setDropRow(acceptsDrop(row, event->mimeData()) ? row : -1);
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void OrganizePanelView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropRow(-1);
    QListView::dragLeaveEvent(event);
}

void OrganizePanelView::dropEvent(QDropEvent* event)
{
    const int row = indexAt(event->position().toPoint()).row();
    setDropRow(-1);
    // The row is judged again at the moment of the drop, and the event is accepted as a copy only
    // if the assignment reports success.
    if (dropOn(row, event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace Trovella
