#pragma once

// The catalogue window's toolbar. Context items come and go with what the window shows (the media
// navigation, one activity indicator per running long job, Clear Filters); command items are
// always there and only enabled or disabled (Sort By, Thumbnail Size, Slideshow, Rotate, Add Media,
// the lock, Advanced Search); the search field sits at the end. The context items and the command
// items' titles come from toolbarState() over the session; a command item is the window's menu
// command of the same name: enabled by its rule and running its route (AppCommands), so the two
// never disagree. Re-evaluated when the session or the commands announce a change. Holding Alt
// turns the rotate control the other way.
//
// Thread affinity: GUI thread only. Owned by its window; the session and the commands outlive it.

#include "MenuEntry.h"
#include "ToolbarModel.h"

#include <QToolBar>

class QMenu;

namespace BranwickUI {
class ZoomSliderView;
}
class QToolButton;

namespace Trovella {

class ActivityProgressIndicator;
class AppCommands;
class CatalogueSession;
class SearchField;

class WindowToolbar : public QToolBar {
    Q_OBJECT
public:
    WindowToolbar(CatalogueSession& session, AppCommands& commands, QWidget* parent = nullptr);
    ~WindowToolbar() override;

    ToolbarState state() const { return toolbarState(inputs()); }
    ToolbarInputs inputs() const;

    SearchField* searchField() const { return m_search; }
    ActivityProgressIndicator* importIndicator() const { return m_importIndicator; }
    ActivityProgressIndicator* regenerationIndicator() const { return m_regenerationIndicator; }
    ActivityProgressIndicator* exportIndicator() const { return m_exportIndicator; }
    QAction* action(const QString& objectName) const;
    // The menus as they would show now.
    QMenu* sortMenu() const { return m_sortMenu; }
    QMenu* thumbnailSizeMenu() const { return m_sizeMenu; }
    void rebuildSortMenu();
    void rebuildThumbnailSizeMenu();
    void rebuildSlideshowMenu();
    QMenu* slideshowMenu() const { return m_slideshowMenu; }
    // Runs a Sort By entry as the menu would on a click that left the toggle checked or not.
    void runSortEntry(const MenuEntry& entry, bool checked);

public Q_SLOTS:
    void refresh();
    void refreshViewerItems();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addCommand(const QString& name, const QString& title, const QString& help);
    // A command item standing for the menu command.
    QAction* addCommand(const QString& name, const QString& title, const QString& help, MenuCommand command);
    QToolButton* addMenuButton(const QString& name, const QString& title, const QString& help, QMenu* menu);

    CatalogueSession& m_session;
    AppCommands& m_commands;
    bool m_optionDown = false;
    QAction* m_backToParent = nullptr;
    QAction* m_mediaBack = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_magnifier = nullptr;
    QAction* m_zoomItem = nullptr;
    BranwickUI::ZoomSliderView* m_zoomSlider = nullptr;
    QAction* m_next = nullptr;
    ActivityProgressIndicator* m_importIndicator = nullptr;
    ActivityProgressIndicator* m_regenerationIndicator = nullptr;
    QAction* m_importItem = nullptr;
    QAction* m_regenerationItem = nullptr;
    ActivityProgressIndicator* m_exportIndicator = nullptr;
    QAction* m_exportItem = nullptr;
    QAction* m_clearFilters = nullptr;
    QMenu* m_sortMenu = nullptr;
    QMenu* m_sizeMenu = nullptr;
    QToolButton* m_sortButton = nullptr;
    QToolButton* m_sizeButton = nullptr;
    QAction* m_slideshow = nullptr;
    QMenu* m_slideshowMenu = nullptr;
    QAction* m_rotate = nullptr;
    QAction* m_addMedia = nullptr;
    QAction* m_lock = nullptr;
    QAction* m_advancedSearch = nullptr;
    SearchField* m_search = nullptr;
};

} // namespace Trovella
