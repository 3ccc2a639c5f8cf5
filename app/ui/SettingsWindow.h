#pragma once

// The one settings window of the application: a toolbar of four tabs over the chosen tab's
// controls, which write their preferences as soon as they change (no OK or Apply). The window
// cannot be resized: each tab has its own height, and switching tabs keeps the window's top edge
// where it is. The tab shown is kept for as long as the process runs, not in the preferences, so
// each launch starts on General. Closing only hides the window.
// Thread affinity: GUI thread only. Owned by the application delegate for the process's life (or
// a test); the preferences and the asker outlive it.

#include "CataloguesSettingsTab.h"
#include "SettingsTab.h"

#include <QWidget>

#include <map>

class QAction;
class QSettings;
class QToolBar;
class QVariantAnimation;

namespace Trovella {

class Asker;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(QSettings& preferences, Asker* asker,
        CataloguesSettingsTab::OrphanLister orphans = CataloguesSettingsTab::defaultOrphanLister(),
        QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsTab tab() const { return m_tab; }
    // The tab's view while it is shown.
    QWidget* tabView() const { return m_view; }
    QToolBar* toolbar() const { return m_toolbar; }
    QAction* toolbarItem(SettingsTab tab) const;
    // The area below the toolbar.
    QSize contentSize() const;

    // "Settings…": shows the window in front and active, on the tab and at the size it had.
    void bringForward();
    // Shows the window in front on tab, resized at once.
    void show(SettingsTab tab);
    using QWidget::show;
    // A toolbar click: the tab, the window growing or shrinking at its bottom in a short animation.
    void selectTab(SettingsTab tab);

private:
    void setTab(SettingsTab tab);
    void resizeForTab(SettingsTab tab, bool animated);
    QWidget* makeView(SettingsTab tab);

    QSettings& m_preferences;
    Asker* m_asker;
    CataloguesSettingsTab::OrphanLister m_orphans;
    SettingsTab m_tab = SettingsTab::general;
    QToolBar* m_toolbar = nullptr;
    std::map<SettingsTab, QAction*> m_items;
    QWidget* m_content = nullptr;
    QWidget* m_view = nullptr;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace Trovella
