#pragma once

// The session's part for the compare window: which items are compared (the targets, in pane order),
// the focused pane, the last known record of each target (so a pane can still show, and find again,
// an item that left the catalogue), which targets left, and the window itself. It takes the compare
// candidates from the selection, steps a pane through the display list's images, follows every
// change of the items (a removed target is marked, and found again under its new id when the
// removal is undone), and forgets everything when the window closes.
//
// Thread affinity: GUI thread only. Owner: the catalogue session (one per session). Reads the
// shared state's items and selection, the display list and click-to-place, and answers the file
// and thumbnail questions through the media viewer part.

#include "ItemRow.h"

#include "app/model/MediaItem.h"

#include "Branwick/CompareSession.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Trovella {

class AlbumNavigation;
class DisplayList;
class ManualOrdering;
class MediaViewer;
class ScanReviews;
class SessionState;
class SourceAccess;

// The compare window as the window layer makes it. close() closes the window, after which the
// handle calls the close handler it was made with (once); the user closing it does the same.
class CompareWindowHandle {
public:
    virtual ~CompareWindowHandle() = default;
    // Shows a new window over the catalogue window.
    virtual void show() = 0;
    virtual void bringToFront() = 0;
    virtual void close() = 0;
};

class CompareState : public Branwick::CompareSession {
    Q_OBJECT
public:
    static constexpr std::size_t maxTargets = 4;

    // The navigation and the reviews tell when the items shown are not there to compare; a new
    // comparison disarms click-to-place.
    CompareState(SessionState& state, const DisplayList& display, MediaViewer& viewer, const SourceAccess& access,
        const AlbumNavigation& navigation, const ScanReviews& reviews, ManualOrdering& manualOrdering);
    // Deletes the window at once: its views read the session.
    ~CompareState() override;

    // --- CompareSession ---
    std::vector<Branwick::CompareEntry> compareEntries() const override;
    std::optional<std::int64_t> compareFocusedID() const override { return m_focusedID; }
    const std::set<std::int64_t>& compareRemovedIDs() const override { return m_removedIDs; }
    const std::vector<std::int64_t>& compareTargets() const override { return m_targets; }
    void focusCompareItem(std::int64_t id) override;
    void stepCompareItem(std::int64_t id, int step) override;
    std::uint64_t thumbnailGeneration() const override;
    std::shared_ptr<Branwick::ThumbnailProvider> thumbnails() const override;
    bool isSourceOffline(std::int64_t rootID) const override;
    std::optional<QString> fileURL(const Branwick::ViewerItem& item) const override;

    // --- Opening and closing ---
    // The first four selected images in display order, when there are two or more; none while
    // album tiles or a review are shown. Cached until the selection, the display list or the items change.
    const std::vector<ItemID>& compareCandidates() const;
    // Compares the candidates (nothing without any) and shows the window, or brings the open one
    // forward; without a catalogue window only the state is set.
    void openCompareWindow();
    // Through the window when there is one, else by clearing the state.
    void closeCompareWindow();
    // The window went away: every compare state is cleared.
    void compareWindowDidClose();
    bool hasWindow() const { return m_window != nullptr; }
    using WindowFactory = std::function<std::unique_ptr<CompareWindowHandle>(std::function<void()> onClosed)>;
    void setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }

    // --- Following the items ---
    // Marks targets that left the catalogue, finds them again by source and path (an undone
    // removal brings them back under new ids) and keeps a record of each target.
    void syncCompareWithItems();
    const std::map<ItemID, MediaItem>& compareSnapshots() const { return m_snapshots; }

Q_SIGNALS:
    void compareTargetsChanged();

private:
    void setTargets(std::vector<ItemID> targets);
    void setRemovedIDs(std::set<ItemID> removed);
    void setFocusedID(std::optional<ItemID> id);
    // The row whose item has this source and path, among the rows given (every item in item order
    // when none), and is not taken.
    Row findAgain(const MediaItem& snapshot, const std::set<ItemID>& taken) const;

    SessionState& m_state;
    const DisplayList& m_display;
    MediaViewer& m_viewer;
    const SourceAccess& m_access;
    const AlbumNavigation& m_navigation;
    const ScanReviews& m_reviews;
    ManualOrdering& m_manualOrdering;
    std::vector<ItemID> m_targets;
    std::set<ItemID> m_removedIDs;
    std::map<ItemID, MediaItem> m_snapshots;
    std::optional<ItemID> m_focusedID;
    std::unique_ptr<CompareWindowHandle> m_window;
    WindowFactory m_windowFactory;

    struct CandidateCache {
        std::uint64_t selection = 0;
        std::uint64_t display = 0;
        std::uint64_t items = 0;
        bool valid = false;
        std::vector<ItemID> candidates;
    };
    mutable CandidateCache m_candidates;
};

} // namespace Trovella
