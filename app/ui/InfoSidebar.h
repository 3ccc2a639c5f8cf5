#pragma once

// The left column of a catalogue window: the mode picker (Info, Organize, Sources) bound to the
// session's sidebar mode, the chosen mode's panel, and the albums pane at the bottom, below a
// draggable splitter whose height is remembered for every window ("albumsPaneHeight"), or below
// a plain divider at 32 points while the pane is collapsed. The pane is never shown lower than
// 88 points nor taller than the sidebar leaves it (its height less 160 points in Info, 196 in the
// other modes); a short window lowers the shown height without touching the remembered one.
//
// Thread affinity: GUI thread only. Owned by the window; the session and settings outlive it.

#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QSettings;
class QStackedWidget;

namespace Trovella {

class AlbumsSection;
class CatalogueSession;
class InfoPane;
class OrganizePanelView;

// A band 9 points tall with a line across: dragging it up makes the pane below taller.
class PaneSplitter : public QWidget {
    Q_OBJECT
public:
    static constexpr int bandHeight = 9;
    explicit PaneSplitter(QWidget* parent = nullptr);

Q_SIGNALS:
    // A drag moved by dy points since it began (negative: upwards); ended: it is over.
    void dragged(double dy);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> m_pressY;
};

class InfoSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumAlbumsHeight = 88;
    static constexpr int collapsedAlbumsHeight = 32;
    static constexpr int minimumSidebarWidth = 220;
    static constexpr int idealSidebarWidth = 280;
    static constexpr int maximumSidebarWidth = 420;

    InfoSidebar(CatalogueSession& session, QSettings* settings, QWidget* parent = nullptr);

    // The picker's segment for a mode, in picker order: info, organize, sources.
    QAbstractButton* modeButton(int index) const;
    QWidget* currentPanel() const;
    AlbumsSection* albumsSection() const { return m_albums; }
    PaneSplitter* splitter() const { return m_splitter; }
    OrganizePanelView* organizePanel() const { return m_organize; }
    // The Info mode's panel: the annotations of the selection or the focused item.
    InfoPane* infoPanel() const { return m_infoPanel; }
    // The tallest the albums pane may be shown now (unbounded before the sidebar has a height).
    double maximumAlbumsHeight() const;
    // The height the albums pane is shown at.
    int shownAlbumsHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMode();
    void updateAlbumsPane();
    void splitterDragged(double dy);

    CatalogueSession& m_session;
    QSettings* m_settings;
    QButtonGroup* m_picker = nullptr;
    QStackedWidget* m_panels = nullptr;
    InfoPane* m_infoPanel = nullptr;
    OrganizePanelView* m_organize = nullptr;
    QWidget* m_sourcesPanel = nullptr;
    PaneSplitter* m_splitter = nullptr;
    QFrame* m_divider = nullptr;
    AlbumsSection* m_albums = nullptr;
    std::optional<double> m_heightAtDragStart;
};

} // namespace Trovella
