#pragma once

// The albums pane at the bottom of the sidebar: a header "Albums and Folders" whose button (or a
// click anywhere on it) collapses and expands the pane for every window; while expanded, the
// Library row (highlighted while the library is shown, with the catalogue's item count), the
// "Albums" sub-header with the menu that creates albums, folders and smart albums (disabled while
// the catalogue is locked), and the album outline. Collapsing discards the outline; expanding
// makes it afresh from the session.
//
// Thread affinity: GUI thread only. Owned by the sidebar; the session and settings outlive it.

#include <QWidget>

class QLabel;
class QSettings;
class QToolButton;
class QVBoxLayout;

namespace Trovella {

class AlbumsOutlineView;
class CatalogueSession;

class AlbumsSection : public QWidget {
    Q_OBJECT

public:
    AlbumsSection(CatalogueSession& session, QSettings* settings, QWidget* parent = nullptr);

    bool isCollapsed() const;
    // Flips the shared preference.
    void toggleCollapsed();
    // Null while collapsed.
    AlbumsOutlineView* outline() const { return m_outline; }
    QWidget* libraryRow() const { return m_library; }
    QToolButton* addMenuButton() const { return m_add; }
    QToolButton* collapseButton() const { return m_collapse; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshLibraryRow();

    CatalogueSession& m_session;
    QSettings* m_settings;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QToolButton* m_collapse = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_library = nullptr;
    QLabel* m_libraryIcon = nullptr;
    QLabel* m_libraryText = nullptr;
    QLabel* m_libraryCount = nullptr;
    QToolButton* m_add = nullptr;
    AlbumsOutlineView* m_outline = nullptr;
    bool m_shownCollapsed = false;
};

} // namespace Trovella
