#pragma once

// The sidebar's Sources mode: the catalogue's sources as an outline of volumes and folders with
// the number of items each holds, offline sources dimmed, and the new-file badges of watched
// sources. A click narrows the window to a folder (Ctrl+click adds or takes one away), a click on a
// volume or parent folder only opens or closes it; the context menu selects a folder's items, shows
// it in the file manager, and for a source sets its watching, clears its import rules, resets its
// folder path or removes it. The header's toggle decides whether a folder's subfolders count.
//
// It keeps only which rows are open: the outline, the selection (the folder filter), the badges
// and every action belong to the session. Sources, volumes and the individual-files group open by
// themselves the first time they appear; folders start closed; what the user closed stays closed.
//
// Mount it as the whole content of the sidebar while it shows its Sources mode (the session's
// folder outline is built only then), and destroy it when the sidebar leaves that mode.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include "Branwick/FolderTree.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;
class QListView;
class QMenu;
class QStackedWidget;

namespace Trovella {

class CatalogueSession;
class SourcesPanelModel;

class SourcesPanel : public QWidget {
    Q_OBJECT

public:
    explicit SourcesPanel(CatalogueSession& session, QWidget* parent = nullptr);
    ~SourcesPanel() override;

    // --- The outline's state ---
    const QSet<QString>& openNodes() const { return m_openNodes; }
    // Indexes into the outline's rows of the rows shown: those whose ancestors are all open.
    static std::vector<int> visibleRows(const Branwick::FolderTree& tree, const QSet<QString>& openNodes);
    const std::vector<int>& shownRows() const { return m_shownRows; }
    void toggleNode(const QString& id);

    // --- What a row does (index into the outline's rows) ---
    // A click: a volume or parent folder opens or closes, any other row filters the window.
    void activateRow(int row, bool extending);
    // Left closes an open row, right opens a closed one with children; false when the key does nothing.
    bool handleArrow(int row, bool right);
    void importNewFiles(int row);
    // The row's context menu, owned by the caller; none for a row the outline does not have.
    QMenu* makeContextMenu(int row, QWidget* parent);

    // The symbol, help text and badge of a row as it is drawn.
    QString symbolName(const Branwick::FolderTree::Row& row) const;
    QString helpText(const Branwick::FolderTree::Row& row) const;
    std::optional<int> newCount(const Branwick::FolderTree::Row& row) const;
    bool isSelected(const Branwick::FolderTree::Row& row) const;
    // "3 new files on disk — click to import": the new-file badge's help.
    static QString badgeHelp(int count);
    // The help shown at a point of the outline's viewport: the badge's over a badge, else the row's.
    QString toolTipAt(const QPoint& viewportPoint) const;

    QListView* view() const { return m_view; }
    QAbstractButton* subfolderToggle() const { return m_subfolders; }
    // The "No Sources" view is shown instead of the outline.
    bool showsPlaceholder() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void treeChanged();
    void seedOpenNodes();
    void refreshRows();
    const Branwick::FolderTree& tree() const;

    CatalogueSession& m_session;
    QSet<QString> m_openNodes;
    QSet<QString> m_seededNodes;
    std::vector<int> m_shownRows;
    SourcesPanelModel* m_model = nullptr;
    QListView* m_view = nullptr;
    QStackedWidget* m_stack = nullptr;
    QAbstractButton* m_subfolders = nullptr;
};

} // namespace Trovella
