#pragma once

// The media-view browser of a catalogue window: it hosts the media viewer over the window's session
// and gives it the two pieces that belong to the application, the text shown when an item's file
// cannot be loaded and the context menu of the shown item.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include <QWidget>

class QMenu;

namespace BranwickUI {
class ViewerPane;
}

namespace Branwick {
struct ViewerItem;
}

namespace Trovella {

class CatalogueSession;

class ViewerTab : public QWidget {
    Q_OBJECT
public:
    static const QString missingFileDescription;

    explicit ViewerTab(CatalogueSession& session, QWidget* parent = nullptr);

    BranwickUI::ViewerPane* pane() const { return m_pane; }
    // The name of the item shown, empty when none.
    QString shownName() const;
    // Fills the context menu of the shown item.
    void fillContextMenu(QMenu& menu, const Branwick::ViewerItem& item);

private:
    CatalogueSession& m_session;
    BranwickUI::ViewerPane* m_pane = nullptr;
};

} // namespace Trovella
