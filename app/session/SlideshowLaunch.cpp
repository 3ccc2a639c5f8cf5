/*
 * Turns the displayed or selected items into a slideshow and runs it inside the window or through
 * a presenter. Both start methods use makeSlideshowModel, which joins the entries, stored
 * preferences, soundtrack and rating callback; m_inWindow then holds the model itself, while
 * m_presenter holds the object that was given it. When a show ends, its holder is emptied first
 * and the object is destroyed in a later turn of the event loop. hasSlideshowContent tells whether
 * there is anything to show, and remembers rows between calls by the counts and generations of the
 * library, display and selection.
 */
#include "SlideshowLaunch.h"

#include "DisplayList.h"
#include "ItemLibrary.h"
#include "LabelEdits.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include "Branwick/MediaKind.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace Trovella {

using Branwick::MediaKind;
using Branwick::SlideshowModel;
using Branwick::SlideshowSoundtrackStore;

namespace {

// Drops an object in the next turn of the event loop: a show ends from inside its own model.
template <class T> void dropLater(QObject* context, std::unique_ptr<T> object)
{
    if (!object)
        return;
    // The queued call shares ownership, so the object lives until the current call stack has
    // unwound. If context is destroyed first, Qt discards the pending call and the object goes
    // with it.
    std::shared_ptr<T> held(std::move(object));
    QMetaObject::invokeMethod(
        context, [held] {}, Qt::QueuedConnection);
}

} // namespace

// --- Preferences ---

bool SlideshowPreferences::storedBoolDefaultingToTrue(const QSettings* preferences, const QString& key)
{
    return !preferences || !preferences->contains(key) || preferences->value(key).toBool();
}

bool SlideshowPreferences::loops(const QSettings* preferences)
{
    return storedBoolDefaultingToTrue(preferences, QStringLiteral("slideshowLoops"));
}

Branwick::SlideshowTransitionSetting SlideshowPreferences::transition(const QSettings* preferences)
{
    // A missing or unrecognised name falls through to the slideshowFade switch, which itself
    // counts as on when absent. Empty preferences therefore give fadeThroughBlack, and only a
    // stored false gives none.
    if (preferences) {
        if (const auto setting
            = Branwick::transitionSettingFromRaw(preferences->value(QStringLiteral("slideshowTransition")).toString()))
            return *setting;
    }
    return storedBoolDefaultingToTrue(preferences, QStringLiteral("slideshowFade"))
        ? Branwick::SlideshowTransitionSetting::fadeThroughBlack
        : Branwick::SlideshowTransitionSetting::none;
}

Branwick::SlideshowTransitionSpeed SlideshowPreferences::transitionSpeed(const QSettings* preferences)
{
    if (preferences) {
        if (const auto speed = Branwick::transitionSpeedFromRaw(
                preferences->value(QStringLiteral("slideshowTransitionSpeed")).toString()))
            return *speed;
    }
    return Branwick::SlideshowTransitionSpeed::normal;
}

double SlideshowPreferences::volume(const QSettings* preferences)
{
    if (!preferences || !preferences->contains(QStringLiteral("slideshowVolume")))
        return 1.0;
    bool isNumber = false;
    const double value = preferences->value(QStringLiteral("slideshowVolume")).toDouble(&isNumber);
    // Written as a negation so that NaN, which fails every comparison, ends in silence along with
    // negative values and text. A stored 1.7 becomes 1.0 and -0.2 becomes 0, while an absent key
    // has already given full volume.
    if (!isNumber || !(value >= 0))
        return 0;
    return std::min(value, 1.0);
}

double SlideshowPreferences::duration(const QSettings* preferences)
{
    if (!preferences)
        return 3.0;
    bool isNumber = false;
    const double value = preferences->value(QStringLiteral("slideshowDuration")).toDouble(&isNumber);
    // Zero, negative, infinite, NaN and non-numeric values all give 3 seconds, and so does an
    // absent key, whose conversion reports failure.
    return isNumber && std::isfinite(value) && value > 0 ? value : 3.0;
}

bool SlideshowPreferences::interactive(const QSettings* preferences)
{
    // An absent key converts to false, so this option and shuffle are off until stored as on.
    return preferences && preferences->value(QStringLiteral("slideshowInteractive")).toBool();
}

bool SlideshowPreferences::shuffle(const QSettings* preferences)
{
    return preferences && preferences->value(QStringLiteral("slideshowShuffle")).toBool();
}

// --- Launch ---

SlideshowLaunch::SlideshowLaunch(SessionState& state, const DisplayList& display, const SourceAccess& access,
    LabelEdits& labels, QSettings* preferences, Branwick::SlideshowClock& clock, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_access(access)
    , m_labels(labels)
    , m_preferences(preferences)
    , m_clock(clock)
{
    // The store's signal goes out on every assignment, so reopening the same catalogue also ends a
    // running show, whose entries were copied from the catalogue as it was.
    connect(&state, &SessionState::storeChanged, this, &SlideshowLaunch::stopAll);
}

SlideshowLaunch::~SlideshowLaunch()
{
    // The models call back into this part; nothing may reach it once it is going.
    if (m_inWindow)
        m_inWindow->onFinished = [] {};
    if (m_presenter)
        m_presenter->model().onFinished = [] {};
}

std::vector<Row> SlideshowLaunch::scopeRows() const
{
    const std::vector<Row>& displayed = m_display.rows();
    const ItemSelection& selection = m_state.selection();
    // One selected item does not narrow the show to itself: the whole display plays, and
    // slideshowEntries may use that item as the starting point.
    if (selection.size() < 2)
        return displayed;
    std::vector<Row> rows;
    // Walks the display rather than the selection, so the result keeps the displayed order.
    for (Row row : displayed) {
        if (selection.containsRow(row))
            rows.push_back(row);
    }
    return rows;
}

bool SlideshowLaunch::hasSlideshowContent() const
{
    const ItemLibrary& library = m_state.library();
    auto shows = [&](Row row) {
        // A remembered row may since have been removed, or may lie beyond the end of a smaller
        // library, so both tests come before the columns are indexed.
        if (row >= library.rowCount() || !library.isLive(row))
            return false;
        const auto kind = MediaKind(library.kinds()[row]);
        return kind != MediaKind::audio && !(library.flags()[row] & ItemFlag::missing);
    };
    // Asked on every toolbar and menu refresh. Each answer keeps the row that gave it: while that
    // row is still a slide (and still displayed or selected), the answer stands without a walk,
    // which with most items missing could cross the whole library, display or selection.
    const bool sameLibrary = m_slidesLibrary.lock().get() == &library;
    // A library that has been destroyed locks to null, so a new one at the same address is not
    // taken for it.
    if (!sameLibrary || m_slidesChangeCount != library.changeCount()) {
        // Removals and new rows alone since the last walk leave the rows before its answer without
        // a slide, and the rows it walked without one when it found none: a removal from a library
        // that is offline, or an import or restore into it, reads only the rows added since.
        const bool untouchedBefore = sameLibrary
            && library.changeCount() - m_slidesChangeCount
                == (library.removalCount() - m_slidesRemovalCount) + (library.appendCount() - m_slidesAppendCount);
        if (!m_librarySlide || !shows(*m_librarySlide)) {
            // The columns front to back, where the display's order reads them at random.
            const std::size_t first = !untouchedBefore ? 0
                : m_librarySlide                       ? std::size_t(*m_librarySlide) + 1
                                                       : m_slidesRowCount;
            // Cleared only after first has been worked out from it; the loop runs while it is
            // empty.
            m_librarySlide.reset();
            for (std::size_t row = first; row < library.rowCount() && !m_librarySlide; ++row) {
                if (shows(row))
                    m_librarySlide = Row(row);
            }
        }
        m_slidesLibrary = m_state.sharedLibrary();
        m_slidesChangeCount = library.changeCount();
        m_slidesRemovalCount = library.removalCount();
        m_slidesAppendCount = library.appendCount();
        m_slidesRowCount = library.rowCount();
        // An item can go missing without the display or the selection changing. An empty
        // generation equals no number, so both answers are checked again below.
        m_slidesDisplayGeneration.reset();
        m_slidesSelectionGeneration.reset();
    }
    // Without a slide in the whole library, neither the selection nor the display can hold one.
    if (!m_librarySlide)
        return false;
    // The selection only holds displayed rows (the display prunes it), so its bits are walked
    // rather than the display.
    const ItemSelection& selection = m_state.selection();
    // The same threshold as in scopeRows, so the answer concerns the rows a show would take.
    if (selection.size() >= 2) {
        if (m_slidesSelectionGeneration != m_state.selectionGeneration()) {
            // A slide found before is tried first: a selection of everything holds them all.
            const auto selectedSlide
                = [&](const std::optional<Row>& row) { return row && selection.containsRow(*row) && shows(*row); };
            if (!selectedSlide(m_selectionSlide)) {
                if (selectedSlide(m_displaySlide))
                    m_selectionSlide = m_displaySlide;
                else if (selectedSlide(m_librarySlide))
                    m_selectionSlide = m_librarySlide;
                else
                    m_selectionSlide = selection.findRow(shows);
            }
            m_slidesSelectionGeneration = m_state.selectionGeneration();
        }
        return m_selectionSlide.has_value();
    }
    const DisplayList& display = m_display;
    if (m_slidesDisplayGeneration != display.generation()) {
        // The remembered slide need not be the first displayed one; it only has to be on display
        // still and showable. Otherwise the walk stops at the first row that qualifies.
        if (!m_displaySlide || !display.showsRow(*m_displaySlide) || !shows(*m_displaySlide)) {
            const std::vector<Row>& displayed = display.rows();
            const auto found = std::find_if(displayed.begin(), displayed.end(), shows);
            m_displaySlide = found == displayed.end() ? std::nullopt : std::optional<Row>(*found);
        }
        m_slidesDisplayGeneration = display.generation();
    }
    return m_displaySlide.has_value();
}

// Returns the slides in playing order and the index to start from. Items whose path cannot be
// resolved are left out here but not in hasSlideshowContent, so the list can be empty although
// that answered yes.
std::pair<std::vector<SlideshowModel::Entry>, int> SlideshowLaunch::slideshowEntries() const
{
    const ItemLibrary& library = m_state.library();
    const auto [access, rootPaths] = m_access.rootAccessSnapshot();
    std::vector<SlideshowModel::Entry> entries;
    for (Row row : scopeRows()) {
        const auto kind = MediaKind(library.kinds()[row]);
        if (kind == MediaKind::audio || (library.flags()[row] & ItemFlag::missing))
            continue;
        const std::optional<QString> path = SourceAccess::resolveItemURL(library, row, access, rootPaths);
        if (!path)
            continue;
        entries.push_back(SlideshowModel::Entry { library.ids()[row], *path, library.item(row).rotation, kind });
    }
    std::optional<ItemID> focus = m_state.focusedItemID();
    // Without a focused item the first selected one takes its place; the test for an empty
    // selection guards the dereference.
    if (!focus && !m_state.selection().empty())
        focus = *m_state.selection().begin();
    auto focusPosition = [&]() -> std::optional<std::size_t> {
        if (!focus)
            return std::nullopt;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].id == *focus)
                return i;
        }
        return std::nullopt;
    };
    if (SlideshowPreferences::shuffle(m_preferences)) {
        std::shuffle(entries.begin(), entries.end(), *QRandomGenerator::global());
        // The position is looked up after the shuffle, because the swap needs the new one. If the
        // shuffle gives C, A, D, B and the focus is D, the swap gives D, A, C, B and the show
        // starts at 0. An empty list yields no position, so entries[0] is not touched.
        if (const auto position = focusPosition())
            std::swap(entries[0], entries[*position]);
        return { std::move(entries), 0 };
    }
    // An index into the entries, not the displayed rows: with an audio item, photo A and photo B
    // displayed and B focused, the start is 1, not 2. A focus that is not among the slides starts
    // the show at 0.
    const int start = int(focusPosition().value_or(0));
    return { std::move(entries), start };
}

// Returns the audio paths and a function that releases them when playback no longer needs them.
// Audio from the library needs no release, so its function does nothing.
std::pair<QStringList, std::function<void()>> SlideshowLaunch::slideshowSoundtrack(
    SlideshowSoundtrackStore& store) const
{
    switch (store.effectiveMode()) {
    case SlideshowSoundtrackStore::Mode::off:
        break;
    case SlideshowSoundtrackStore::Mode::files:
        return store.resolveFiles();
    case SlideshowSoundtrackStore::Mode::audioInScope: {
        const ItemLibrary& library = m_state.library();
        const auto [access, rootPaths] = m_access.rootAccessSnapshot();
        QStringList paths;
        for (Row row : scopeRows()) {
            // The opposite choice to slideshowEntries over the same scope: audio items are played
            // and the rest are skipped, in displayed order.
            if (MediaKind(library.kinds()[row]) != MediaKind::audio || (library.flags()[row] & ItemFlag::missing))
                continue;
            if (const auto path = SourceAccess::resolveItemURL(library, row, access, rootPaths))
                paths.append(*path);
        }
        return { paths, [] {} };
    }
    }
    return { {}, [] {} };
}

std::unique_ptr<SlideshowModel> SlideshowLaunch::makeSlideshowModel()
{
    auto [entries, start] = slideshowEntries();
    if (entries.empty())
        return nullptr;
    QSettings* preferences = m_preferences;
    SlideshowModel::Settings settings;
    settings.duration = SlideshowPreferences::duration(preferences);
    settings.loops = SlideshowPreferences::loops(preferences);
    settings.transition = SlideshowPreferences::transition(preferences);
    settings.interactive = SlideshowPreferences::interactive(preferences);
    settings.transitionSpeedMultiplier = Branwick::multiplier(SlideshowPreferences::transitionSpeed(preferences));
    settings.volume = SlideshowPreferences::volume(preferences);
    auto model = std::make_unique<SlideshowModel>(std::move(entries), start, settings, preferences, m_clock);
    // The pointer turns null when this object is destroyed, so a rating given after that returns
    // no value instead of reaching a dead object.
    QPointer<SlideshowLaunch> self(this);
    model->onRate
        = [self](std::int64_t id, int rating) { return self ? self->rateFromSlideshow(id, rating) : std::nullopt; };
    auto [paths, release] = slideshowSoundtrack(SlideshowSoundtrackStore::shared());
    model->soundtrackPaths = paths;
    if (!paths.isEmpty()) {
        model->makeSoundtrackPlayback = [release](const QStringList& urls) {
            const Branwick::SoundtrackPlaybackMaker& maker = Branwick::SlideshowPlayerMakers::soundtrack();
            // With a maker, the duty to release the files passes to it together with the paths.
            // Without one there is no playback to do so, and they are released here.
            if (!maker) {
                release();
                return std::shared_ptr<Branwick::SlideshowSoundtrackPlayback>();
            }
            return maker(urls, release);
        };
    }
    // Runs last, on a complete model that has not started, so whatever it sets is not overwritten
    // here.
    if (m_modelSetup)
        m_modelSetup(*model);
    return model;
}

// No value means the catalogue is locked and nothing was changed; 0 also stands for an item the
// library no longer holds.
std::optional<int> SlideshowLaunch::rateFromSlideshow(ItemID id, int rating)
{
    if (m_state.isLocked())
        return std::nullopt;
    if (m_state.library().rowOf(id) == noRow)
        return 0;
    // An undoable edit like any other rating; giving an item the rating it has clears it.
    m_labels.setRating(rating, ItemIDSet { id });
    // The edit may have changed the library, so the row is looked up again. The stored rating is
    // returned rather than the requested one, as the two differ when the edit cleared it.
    const Row now = m_state.library().rowOf(id);
    return now == noRow ? 0 : m_state.library().ratings()[now];
}

void SlideshowLaunch::startSlideshow()
{
    if (isRunning() || !m_presenterMaker)
        return;
    std::unique_ptr<SlideshowModel> model = makeSlideshowModel();
    if (!model)
        return;
    QPointer<SlideshowLaunch> self(this);
    m_presenter = m_presenterMaker(std::move(model), [self] {
        if (self)
            self->presenterClosed();
    });
    if (!m_presenter)
        return;
    Q_EMIT slideshowChanged();
    // Should the show close before present() returns, presenterClosed will have emptied
    // m_presenter already; its deferred drop keeps the presenter alive until this call is over.
    if (!m_presenter->present()) {
        // Nothing came up: no window is left behind and a new show can start.
        dropLater(this, std::move(m_presenter));
        Q_EMIT slideshowChanged();
    }
}

void SlideshowLaunch::presenterClosed()
{
    // A repeated closing report, or one after a failed start, finds no presenter and announces
    // nothing.
    if (!m_presenter)
        return;
    dropLater(this, std::move(m_presenter));
    Q_EMIT slideshowChanged();
}

void SlideshowLaunch::startInWindowSlideshow()
{
    if (isRunning())
        return;
    std::unique_ptr<SlideshowModel> model = makeSlideshowModel();
    if (!model)
        return;
    QPointer<SlideshowLaunch> self(this);
    model->onFinished = [self] {
        if (self)
            self->endInWindowSlideshow();
    };
    // Stored before start(), because a show that finishes from inside start() calls
    // endInWindowSlideshow, which does nothing while m_inWindow is empty.
    m_inWindow = std::move(model);
    Q_EMIT slideshowChanged();
    m_inWindow->start();
}

void SlideshowLaunch::endInWindowSlideshow()
{
    if (!m_inWindow)
        return;
    // Taken out of the member first: if stop() below reports the finish, the nested call finds
    // m_inWindow empty and returns.
    std::unique_ptr<SlideshowModel> model = std::move(m_inWindow);
    const std::vector<SlideshowModel::Entry>& entries = model->entries();
    // The focus moves to the slide the show ended on, unless the index is out of range or the item
    // left the library while the show ran.
    if (model->index() >= 0 && std::size_t(model->index()) < entries.size()
        && m_state.library().contains(entries[std::size_t(model->index())].id))
        m_state.setFocusedItemID(entries[std::size_t(model->index())].id);
    Q_EMIT slideshowChanged();
    model->stop();
    // The caller may be this model's own onFinished, so it must outlive the present call.
    dropLater(this, std::move(model));
}

void SlideshowLaunch::stopAll()
{
    endInWindowSlideshow();
    // The presenter is only told to stop and keeps its place in m_presenter until presenterClosed
    // runs; the in-window show has already been let go by the call above.
    if (m_presenter)
        m_presenter->model().stop();
}

} // namespace Trovella
