/*
 * Fills a menu with the slideshow's settings and runs the file chooser for its soundtrack. The
 * marks and enabled states are read from the preferences and the soundtrack store once, while the
 * menu is filled, so later changes show only after it is filled again. A triggered item writes
 * straight back to the preferences or the store. Both are captured by pointer or reference and
 * must outlive the items; with null preferences the settings are still listed, but their writes
 * are skipped.
 */
#include "SlideshowSettingsMenu.h"

#include "DialogFolders.h"

#include "app/session/SlideshowLaunch.h"

#include "Branwick/ContentType.h"
#include "Branwick/SlideshowSoundtrackStore.h"
#include "Branwick/SlideshowTransition.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>

namespace Trovella {

using Branwick::SlideshowSoundtrackStore;

namespace {

QAction* toggle(QMenu& menu, const QString& title, bool checked)
{
    QAction* item = menu.addAction(title);
    item->setCheckable(true);
    item->setChecked(checked);
    return item;
}

// One of a set of choices: drawn with a radio mark, since choosing it unchooses the others.
QAction* slideshowChoiceItem(QMenu& menu, QActionGroup*& group, const QString& title, bool checked)
{
    // The caller keeps one group pointer for each set of choices, null before the first item and
    // filled in by it.
    QAction* item = toggle(menu, title, checked);
    // Held by its first item, so that a menu cleared to be filled again leaves no group behind.
    if (!group)
        group = new QActionGroup(item);
    // A QActionGroup is exclusive by default, so checking one member unchecks the one marked
    // before.
    group->addAction(item);
    return item;
}

// A toggle that only ever turns on: turning the checked item off leaves everything as it is.
template <class Apply> void onTurnedOn(QAction* item, Apply apply)
{
    // Listens to triggered, not toggled: setChecked does not emit triggered, so putting the mark
    // back cannot run this lambda again.
    QObject::connect(item, &QAction::triggered, item, [item, apply](bool on) {
        if (on)
            apply();
        else
            item->setChecked(true);
    });
}

} // namespace

std::unique_ptr<QFileDialog> makeSoundtrackPanel(QWidget* parent, const QSettings* preferences)
{
    auto panel = std::make_unique<QFileDialog>(parent, QStringLiteral("Choose the slideshow's background music"));
    // Set before the other properties, so that they are applied to Qt's own dialog and not to a
    // native one.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    // One filter of every audio type, so that no kind of music is hidden behind another's; its
    // dozens of patterns stay out of the field.
    panel->setOption(QFileDialog::HideNameFilterDetails);
    // Qt reads the patterns between the parentheses as a list separated by spaces, hence the join.
    panel->setNameFilter(
        QStringLiteral("Audio Files (%1)").arg(Branwick::ContentType::audioFilePatterns().join(QLatin1Char(' '))));
    panel->setDirectory(
        DialogFolders::firstExisting({ DialogFolders::remembered(preferences, DialogFolders::soundtrack),
            QStandardPaths::writableLocation(QStandardPaths::MusicLocation) }));
    return panel;
}

void chooseSoundtrackFiles(SlideshowSoundtrackStore& store, QWidget* parent, QSettings* preferences)
{
    const auto panel = makeSoundtrackPanel(parent, preferences);
    // Cancelling leaves both the remembered folder and the store as they were.
    if (panel->exec() != QDialog::Accepted)
        return;
    const QStringList paths = panel->selectedFiles();
    if (paths.isEmpty())
        return;
    // Of several chosen files, the first one's folder is where the next chooser opens.
    DialogFolders::remember(preferences, DialogFolders::soundtrack, QFileInfo(paths.constFirst()).absolutePath());
    store.addFiles(paths);
}

void appendSlideshowSettings(
    QMenu& menu, QSettings* preferences, SlideshowSoundtrackStore& store, QWidget* dialogParent)
{
    const bool interactive = SlideshowPreferences::interactive(preferences);
    const double duration = preferences && preferences->contains(QStringLiteral("slideshowDuration"))
        ? preferences->value(QStringLiteral("slideshowDuration")).toDouble()
        : 3.0;
    QActionGroup* durations = nullptr;
    for (double choice : slideshowDurationChoices) {
        // The comparison is exact, so a stored duration outside the list, such as 4, leaves all
        // the choices unmarked.
        QAction* item = slideshowChoiceItem(
            menu, durations, QStringLiteral("%1 seconds").arg(qlonglong(choice)), duration == choice);
        // A time per slide has no use while the user advances by hand.
        item->setEnabled(!interactive);
        onTurnedOn(item, [preferences, choice] {
            if (preferences)
                preferences->setValue(QStringLiteral("slideshowDuration"), choice);
        });
    }
    menu.addSeparator();
    auto flag = [&](const QString& title, const QString& key, bool value) {
        QAction* item = toggle(menu, title, value);
        // Copies the pointer and the key, since the enclosing function has returned by the time an
        // item is clicked. Unlike the choices, a flag is written whichever way it was turned.
        QObject::connect(item, &QAction::triggered, item, [preferences, key](bool on) {
            if (preferences)
                preferences->setValue(key, on);
        });
    };
    flag(QStringLiteral("Loop"), QStringLiteral("slideshowLoops"), SlideshowPreferences::loops(preferences));
    flag(QStringLiteral("Shuffle Order"), QStringLiteral("slideshowShuffle"),
        SlideshowPreferences::shuffle(preferences));
    flag(QStringLiteral("Advance Manually"), QStringLiteral("slideshowInteractive"), interactive);

    QMenu* transitions = menu.addMenu(QStringLiteral("Transition"));
    const auto current = SlideshowPreferences::transition(preferences);
    QActionGroup* kinds = nullptr;
    for (const auto setting : Branwick::allTransitionSettings) {
        QAction* item = slideshowChoiceItem(*transitions, kinds, Branwick::title(setting), setting == current);
        onTurnedOn(item, [preferences, setting] {
            if (preferences)
                preferences->setValue(QStringLiteral("slideshowTransition"), Branwick::rawValue(setting));
        });
    }
    transitions->addSeparator();
    const auto speed = SlideshowPreferences::transitionSpeed(preferences);
    // A second group in the same submenu, so that picking a speed leaves the chosen transition
    // marked.
    QActionGroup* speeds = nullptr;
    for (const auto pace : Branwick::allTransitionSpeeds) {
        QAction* item = slideshowChoiceItem(*transitions, speeds, Branwick::title(pace), pace == speed);
        onTurnedOn(item, [preferences, pace] {
            if (preferences)
                preferences->setValue(QStringLiteral("slideshowTransitionSpeed"), Branwick::rawValue(pace));
        });
    }

    QMenu* soundtrack = menu.addMenu(QStringLiteral("Soundtrack"));
    // The mark follows the mode the store reports as in effect.
    const SlideshowSoundtrackStore::Mode mode = store.effectiveMode();
    QActionGroup* modes = nullptr;
    for (const auto choice : { SlideshowSoundtrackStore::Mode::off, SlideshowSoundtrackStore::Mode::audioInScope,
             SlideshowSoundtrackStore::Mode::files }) {
        QAction* item
            = slideshowChoiceItem(*soundtrack, modes, SlideshowSoundtrackStore::title(choice), choice == mode);
        // Playing chosen files can be picked only once the store holds some.
        if (choice == SlideshowSoundtrackStore::Mode::files)
            item->setEnabled(!store.entries().empty());
        onTurnedOn(item, [&store, choice] { store.setMode(choice); });
    }
    soundtrack->addSeparator();
    QAction* choose = soundtrack->addAction(QStringLiteral("Choose Files\u2026"));
    QObject::connect(choose, &QAction::triggered, choose,
        [&store, dialogParent, preferences] { chooseSoundtrackFiles(store, dialogParent, preferences); });
    // The names only show what the store holds; no action is connected to them here.
    for (const SlideshowSoundtrackStore::Entry& entry : store.entries())
        soundtrack->addAction(entry.name);
    soundtrack->addSeparator();
    QAction* clear = soundtrack->addAction(QStringLiteral("Clear Files"));
    clear->setEnabled(!store.entries().empty());
    QObject::connect(clear, &QAction::triggered, clear, [&store] { store.clearFiles(); });
}

} // namespace Trovella
