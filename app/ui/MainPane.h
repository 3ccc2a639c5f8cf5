#pragma once

// The detail area of a catalogue window: the duplicates or similar-images review while the session
// holds its results, else the album tiles while a folder or All Albums is shown, each taking the
// whole pane; else the browser column: the view-mode picker, the advanced search bar (while the
// session shows it), the selection read-out bar between two dividers, and the browser view the
// session's view mode chooses (the list, the thumbnail grid or the media view). While the catalogue
// holds no items the list and the grid give way to the empty-catalogue placeholder.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session and the preferences
// outlive it.

#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QSettings;
class QStackedWidget;

namespace BranwickUI {
class SelectionReadoutBar;
}

namespace Trovella {

class AdvancedSearchBar;
class AlbumTilesView;
class CatalogueSession;
class CataloguePlaceholder;
class DuplicatesReviewView;
class SimilarImagesReviewView;
class GridTab;
class ListTab;
class SessionReadout;
class ViewerTab;

class MainPane : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* offlineHelp = "A source volume isn't mounted. Its items stay in the catalogue.";

    MainPane(CatalogueSession& session, QSettings* preferences, QWidget* parent = nullptr);
    ~MainPane() override;

    CataloguePlaceholder* placeholder() const { return m_placeholder; }
    GridTab* grid() const { return m_grid; }
    ListTab* list() const { return m_list; }
    ViewerTab* viewer() const { return m_viewer; }
    AlbumTilesView* tiles() const { return m_tiles; }
    DuplicatesReviewView* duplicatesReview() const { return m_duplicates; }
    SimilarImagesReviewView* similarReview() const { return m_similar; }
    // The browser column, the duplicates review, the similar-images review or the album tiles.
    QWidget* currentPane() const;
    BranwickUI::SelectionReadoutBar* readoutBar() const { return m_readoutBar; }
    AdvancedSearchBar* advancedSearchBar() const { return m_advancedSearchBar; }
    // The picker's segment for a view mode, in picker order: list, thumbnails, media.
    QAbstractButton* pickerButton(int index) const;
    // The browser view shown now.
    QWidget* currentView() const;

private:
    void updateContent();

    CatalogueSession& m_session;
    std::unique_ptr<SessionReadout> m_readout;
    QButtonGroup* m_picker = nullptr;
    BranwickUI::SelectionReadoutBar* m_readoutBar = nullptr;
    AdvancedSearchBar* m_advancedSearchBar = nullptr;
    QStackedWidget* m_stack = nullptr;
    CataloguePlaceholder* m_placeholder = nullptr;
    ListTab* m_list = nullptr;
    GridTab* m_grid = nullptr;
    ViewerTab* m_viewer = nullptr;
    AlbumTilesView* m_tiles = nullptr;
    QStackedWidget* m_panes = nullptr;
    QWidget* m_browser = nullptr;
    DuplicatesReviewView* m_duplicates = nullptr;
    SimilarImagesReviewView* m_similar = nullptr;
};

} // namespace Trovella
