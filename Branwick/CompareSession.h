#pragma once

// What the compare window needs of a catalogue window's session, so that its views know nothing of
// catalogues: the compared items by pane slot, the focused pane, the items that left the catalogue,
// focusing and stepping a pane, and where a pane's image comes from (the file, or the stored
// thumbnail as a preview). The session part that adopts it keeps the compare state.
//
// Thread affinity: GUI thread only. Owned by the catalogue session; views hold a reference while
// they exist.

#include "ThumbnailProvider.h"
#include "ViewerSession.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Branwick {

// One pane's item: slot is the target's position among compareTargets(), so slots may have gaps.
struct CompareEntry {
    int slot = 0;
    ViewerItem item;
    bool operator==(const CompareEntry&) const = default;
};

class CompareSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The items to show, one per target that has a record (live, else the last one known), in
    // target order.
    virtual std::vector<CompareEntry> compareEntries() const = 0;
    virtual std::optional<std::int64_t> compareFocusedID() const = 0;
    // Targets whose items have left the catalogue.
    virtual const std::set<std::int64_t>& compareRemovedIDs() const = 0;
    // The compared items in pane order.
    virtual const std::vector<std::int64_t>& compareTargets() const = 0;
    // Makes the pane of a target the focused one; nothing for another id.
    virtual void focusCompareItem(std::int64_t id) = 0;
    // Puts the next (step > 0) or previous image of the display list that is not compared yet into
    // the pane of a target; nothing at either end.
    virtual void stepCompareItem(std::int64_t id, int step) = 0;

    // Raised each time the stored thumbnails are rewritten: panes load again.
    virtual std::uint64_t thumbnailGeneration() const = 0;
    virtual std::shared_ptr<ThumbnailProvider> thumbnails() const = 0;
    virtual bool isSourceOffline(std::int64_t rootID) const = 0;
    // The item's file; none when the session knows no location for its source.
    virtual std::optional<QString> fileURL(const ViewerItem& item) const = 0;

Q_SIGNALS:
    // Targets, their records or the removed set changed.
    void compareEntriesChanged();
    void compareFocusedIDChanged();
    void thumbnailsChanged(); // the provider or its generation
    void offlineSourcesChanged();
};

} // namespace Branwick
