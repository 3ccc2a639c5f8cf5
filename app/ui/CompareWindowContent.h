#pragma once

// The compare window of a catalogue window: the toolkit's compare content over the session's
// compare state, with the catalogue's texts for items that left it ("Removed", "Ctrl+Z brings it
// back"), each pane's context menu and label dots, and the number keys that label the focused
// pane's item. makeCompareWindow() gives the session part the window it opens and closes.
//
// Thread affinity: GUI thread only. The content is owned by the compare window; the session
// outlives both (its compare part deletes the window first).

#include "app/session/CompareState.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace BranwickUI {
class CompareContent;
}

namespace Branwick {
struct ViewerItem;
}

namespace Trovella {

class CatalogueSession;
class LabelKeyMonitor;

class CompareWindowContent : public QWidget {
    Q_OBJECT
public:
    static const QString removedTitle;
    static const QString removedDetail;

    explicit CompareWindowContent(CatalogueSession& session, QWidget* parent = nullptr);

    BranwickUI::CompareContent* content() const { return m_content; }
    LabelKeyMonitor* labelKeys() const { return m_labelKeys; }
    // A pane's context menu: its item alone, whatever the catalogue window has selected.
    void fillPaneMenu(QMenu& menu, const Branwick::ViewerItem& item);

private:
    CatalogueSession& m_session;
    BranwickUI::CompareContent* m_content = nullptr;
    LabelKeyMonitor* m_labelKeys = nullptr;
};

// The compare window over parent (the catalogue window), closed and forgotten through onClosed.
std::unique_ptr<CompareWindowHandle> makeCompareWindow(
    CatalogueSession& session, QWidget* parent, std::function<void()> onClosed);

} // namespace Trovella
