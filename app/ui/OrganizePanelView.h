#pragma once

// The sidebar's Organize mode: what the items in view carry, as the session's facet counts give
// it: ratings, labels, then keywords, people, categories, file types, devices, dates and places,
// each a collapsible section (remembered per section for every window under
// "organizeSection.<kind>") of rows with their counts. Dates and places are trees that open one
// level at a time. A click narrows the display to the row's value, a Ctrl-click adds it to or
// takes it from what is chosen; the window's own items dropped on a keyword, person or category
// row receive that term; a row's menu selects the items that carry its value.
//
// The panel is one list over a model of the rows that are visible, rebuilt when the counts, the
// filters or an opened node change, so a section of thousands of values costs what is on screen
// to draw.
//
// Thread affinity: GUI thread only. Owned by the sidebar; the session and settings outlive it.

#include <QColor>
#include <QListView>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Branwick {
enum class FacetKind : std::uint8_t;
}

class QMenu;
class QMimeData;
class QSettings;

namespace Trovella {

class CatalogueSession;
class EmptyStateView;

struct OrganizeRow {
    enum class Type { header, anyRating, rating, anyLabel, label, facet, placeLookup };
    Type type = Type::header;
    QString section; // the preference key's suffix of the section it belongs to
    Branwick::FacetKind kind {}; // keyword
    QString value; // a facet's term value
    int number = 0; // a rating or label number
    QString label;
    QString symbol;
    std::optional<QColor> dot;
    int count = 0;
    int depth = 0;
    bool selected = false;
    std::optional<bool> disclosure; // a tree node with children: open or closed
    bool expanded = true; // headers: the section is open; the place look-up line: it is a button
    QString help;
};

class OrganizePanelView : public QListView {
    Q_OBJECT

public:
    OrganizePanelView(CatalogueSession& session, QSettings* settings, QWidget* parent = nullptr);
    ~OrganizePanelView() override;

    // The rows shown now, in order.
    const std::vector<OrganizeRow>& rows() const;
    EmptyStateView* emptyState() const { return m_empty; }
    // What a click on the row does; extending: Ctrl was held.
    void activate(int row, bool extending);
    // Opens or closes a tree node (closing closes the nodes below it).
    void toggleNode(int row);
    // Flips a section's remembered open state.
    void toggleSection(const QString& section);
    // The menu of a row; null for rows without one.
    QMenu* makeContextMenu(int row);
    // Whether dropped data would be taken on the row, and taking it.
    bool acceptsDrop(int row, const QMimeData* data) const;
    bool dropOn(int row, const QMimeData* data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Model;
    void rebuild();
    void rebuildWhenShown();
    bool sectionExpanded(const QString& section, bool fallback) const;
    // The rectangle of a row's disclosure control.
    QRect disclosureRect(int row) const;
    void setDropRow(int row);

    CatalogueSession& m_session;
    QSettings* m_settings;
    bool m_stale = false; // a change came while hidden
    Model* m_model = nullptr;
    EmptyStateView* m_empty = nullptr;
    std::map<Branwick::FacetKind, std::set<QString>> m_openNodes;
    int m_pressRow = -1;
};

} // namespace Trovella
