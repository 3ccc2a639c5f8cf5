#pragma once

// Which browser view the window shows (list, thumbnails, media), where the media view returns to,
// the window's requests to focus its search field, and the selection hand-overs of the views that
// edit the selection themselves (the list's table) or open an item in the media view. The
// selection set and the focus are the shared state's; the anchor is the selection model's.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "ItemRow.h"
#include "ItemSelection.h"

#include "Branwick/ViewMode.h"

#include <QObject>

#include <cstdint>

namespace Trovella {

class DisplayList;
class SelectionModel;
class SessionState;

class BrowserState : public QObject {
    Q_OBJECT

public:
    BrowserState(SessionState& state, DisplayList& display, SelectionModel& selection, QObject* parent = nullptr);

    Branwick::ViewMode viewMode() const { return m_viewMode; }
    // Entering the media view from another view remembers that view as the way back.
    void setViewMode(Branwick::ViewMode mode);
    Branwick::ViewMode mediaReturnMode() const { return m_mediaReturnMode; }
    void setMediaReturnMode(Branwick::ViewMode mode);
    // Leaves the media view for the view it was entered from.
    void leaveMediaView();

    // Focuses id; selects it alone (and anchors it) unless it is selected already; shows the media view.
    void openInMediaView(ItemID id);
    // The list's table has changed the selection from previous to current: the focus and the
    // anchor follow what it did.
    void syncListSelection(const ItemSelection& previous, const ItemSelection& current);
    // Whether the focus can move by delta within the display list.
    bool canStep(std::int64_t delta) const;

    // Raised by one for every request to focus the window's search field.
    int searchFocusRequestCount() const { return m_searchFocusRequestCount; }
    void requestSearchFocus();

Q_SIGNALS:
    void viewModeChanged();
    void mediaReturnModeChanged();
    void searchFocusRequested();

private:
    SessionState& m_state;
    DisplayList& m_display;
    SelectionModel& m_selection;
    Branwick::ViewMode m_viewMode = Branwick::ViewMode::thumbnails;
    Branwick::ViewMode m_mediaReturnMode = Branwick::ViewMode::thumbnails;
    int m_searchFocusRequestCount = 0;
};

} // namespace Trovella
