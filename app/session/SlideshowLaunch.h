#pragma once

// The session's side of the slideshow: whether a show can start, the slides of the items in view
// (the selection of two or more, else the display list; images and videos that are not missing),
// the stored slideshow settings, and the show itself, full screen through a presenter the window
// layer makes, or inside the catalogue window. At most one show runs per session.
//
// Thread affinity: GUI thread only. Owner: the session (one per session), constructed with it.
// Closing or replacing the catalogue ends a running show.

#include "ItemRow.h"

#include "Branwick/SlideshowModel.h"
#include "Branwick/SlideshowSoundtrackStore.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSettings;

namespace Trovella {

class DisplayList;
class LabelEdits;
class SessionState;
class SourceAccess;
class ItemLibrary;

// Reads the stored slideshow settings the way every reader must: the same defaults, older keys
// mapped, nothing written.
struct SlideshowPreferences {
    static bool storedBoolDefaultingToTrue(const QSettings* preferences, const QString& key);
    static bool loops(const QSettings* preferences);
    static Branwick::SlideshowTransitionSetting transition(const QSettings* preferences);
    static Branwick::SlideshowTransitionSpeed transitionSpeed(const QSettings* preferences);
    static double volume(const QSettings* preferences);
    // A stored value that is not above 0, or none, gives 3 seconds.
    static double duration(const QSettings* preferences);
    static bool interactive(const QSettings* preferences);
    static bool shuffle(const QSettings* preferences);
};

// The full-screen show's window, made by the window layer.
class SlideshowPresenter {
public:
    virtual ~SlideshowPresenter() = default;
    // Shows the window and starts the model; false when there is no screen to show it on (nothing
    // is shown and the model is not started).
    virtual bool present() = 0;
    virtual Branwick::SlideshowModel& model() const = 0;
};

class SlideshowLaunch : public QObject {
    Q_OBJECT
public:
    using PresenterMaker = std::function<std::unique_ptr<SlideshowPresenter>(
        std::unique_ptr<Branwick::SlideshowModel> model, std::function<void()> onClosed)>;

    // labels: for the ratings given during a show; preferences: none in sessions made without them;
    // the shows it makes run on clock.
    SlideshowLaunch(SessionState& state, const DisplayList& display, const SourceAccess& access, LabelEdits& labels,
        QSettings* preferences, Branwick::SlideshowClock& clock, QObject* parent);
    ~SlideshowLaunch() override;

    void setPresenterMaker(PresenterMaker maker) { m_presenterMaker = std::move(maker); }
    // Applied to every model this part makes, after its own wiring (tests replace loaders and players).
    void setModelSetup(std::function<void(Branwick::SlideshowModel&)> setup) { m_modelSetup = std::move(setup); }

    bool hasSlideshowContent() const;
    // The slides of the scope and the index to start at (the focused item's, or a selected one's).
    std::pair<std::vector<Branwick::SlideshowModel::Entry>, int> slideshowEntries() const;
    // None when there is nothing to show.
    std::unique_ptr<Branwick::SlideshowModel> makeSlideshowModel();
    // The soundtrack's files for the store's mode, and the operation that gives their access back.
    std::pair<QStringList, std::function<void()>> slideshowSoundtrack(Branwick::SlideshowSoundtrackStore& store) const;
    // The rating now stored, or none when refused (the catalogue is locked or the session is gone).
    std::optional<int> rateFromSlideshow(ItemID id, int rating);

    void startSlideshow();
    void startInWindowSlideshow();
    // Focuses the item on stage, drops the in-window show and stops it.
    void endInWindowSlideshow();
    // Ends whichever show runs (the catalogue closes, the application quits).
    void stopAll();

    SlideshowPresenter* slideshowPresenter() const { return m_presenter.get(); }
    Branwick::SlideshowModel* inWindowSlideshow() const { return m_inWindow.get(); }
    bool isRunning() const { return m_presenter || m_inWindow; }

Q_SIGNALS:
    // slideshowPresenter or inWindowSlideshow changed.
    void slideshowChanged();

private:
    // The scope's library rows in display order.
    std::vector<Row> scopeRows() const;
    void presenterClosed();

    SessionState& m_state;
    const DisplayList& m_display;
    const SourceAccess& m_access;
    LabelEdits& m_labels;
    QSettings* m_preferences;
    PresenterMaker m_presenterMaker;
    Branwick::SlideshowClock& m_clock;
    std::function<void(Branwick::SlideshowModel&)> m_modelSetup;
    std::unique_ptr<SlideshowPresenter> m_presenter;
    std::unique_ptr<Branwick::SlideshowModel> m_inWindow;
    // A live row of the library that could be a slide, for the library and change count it was
    // worked out for: with none (a catalogue on a volume that is offline), the display is not
    // walked at each menu and toolbar update.
    mutable std::weak_ptr<const ItemLibrary> m_slidesLibrary;
    mutable std::uint64_t m_slidesChangeCount = 0;
    mutable std::uint64_t m_slidesRemovalCount = 0;
    mutable std::uint64_t m_slidesAppendCount = 0;
    mutable std::size_t m_slidesRowCount = 0; // the library's rows at that count
    mutable std::optional<Row> m_librarySlide;
    // A displayed slide for the library state above, by display generation; a selected one by
    // selection generation.
    mutable std::optional<std::uint64_t> m_slidesDisplayGeneration;
    mutable std::optional<Row> m_displaySlide;
    mutable std::optional<std::uint64_t> m_slidesSelectionGeneration;
    mutable std::optional<Row> m_selectionSlide;
};

} // namespace Trovella
