/*
 * Drives the settings window, its tabs and the label editor as widgets, and checks both what the
 * controls show and what reaches the preferences. The fixture keeps those preferences in a file of
 * a temporary folder, so a test starts with nothing stored and sees the defaults first. Building a
 * second tab over the same preferences shows how stored values are read back, including ones the
 * controls would not write. Questions go to a scripted asker, and the list of orphaned catalogues
 * comes from a function passed in, so a test decides both.
 */
#include "UiTestSupport.h"

#include "app/session/ScratchCatalogues.h"
#include "app/ui/CataloguesSettingsTab.h"
#include "app/ui/DefaultLabelsEditor.h"
#include "app/ui/GeneralSettingsTab.h"
#include "app/ui/LabelsSettingsTab.h"
#include "app/ui/MagnifierSettingsTab.h"
#include "app/ui/SettingsControls.h"
#include "app/ui/SettingsWindow.h"

#include "BranwickUI/AppearanceSetting.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

class SettingsTest : public testing::Test {
protected:
    // Takes its path from the folder, which is already built because it is declared first.
    SettingsTest()
        : preferences(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
    {
    }

    // Chooses the combo box's item as the user would.
    static void choose(QComboBox* box, const QString& text)
    {
        // findText gives -1 for a text that is not there. The assertion leaves only this helper,
        // so the calling test runs on after the failure.
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so a tab
        // that listens for it would miss the change without this line.
        Q_EMIT box->activated(index);
    }

    static void click(SegmentedControl* control, int index)
    {
        QTest::mouseClick(control->segment(index), Qt::LeftButton);
    }

    // Must stay above the preferences: members are destroyed in reverse order, so the settings
    // write their file out while the folder still exists.
    TemporaryFolder folder;
    QSettings preferences;
    ScriptedAsker asker;
};

} // namespace

// --- The window ---

TEST_F(SettingsTest, OpensOnGeneralAndSizesEachTabWithTheTopEdgeKept)
{
    SettingsWindow window(preferences, &asker, [] { return QStringList {}; });
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Trovella Settings"));
    EXPECT_EQ(window.tab(), SettingsTab::general);
    EXPECT_EQ(window.contentSize(), QSize(540, 430));
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    QStringList items;
    for (QAction* item : window.toolbar()->actions())
        items << item->text();
    EXPECT_EQ(items, (QStringList { "General", "Catalogues", "Magnifier", "Labels" }));

    // The window has not been visible yet, so it has to take the tab's size straight away, while
    // the later switch in a visible window is waited for.
    window.show(SettingsTab::labels);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.contentSize(), QSize(540, 390)) << "at once, without animation";
    EXPECT_TRUE(qobject_cast<LabelsSettingsTab*>(window.tabView()));
    // Equal limits fix the size, so a change of tab has to move both of them.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "not resizable by hand";

    // Going from Labels to Magnifier takes the height from 390 to 420. The top edge has to stay,
    // so the 30 pixels are added at the bottom.
    const int top = window.geometry().top();
    window.toolbarItem(SettingsTab::magnifier)->trigger();
    EXPECT_EQ(window.tab(), SettingsTab::magnifier);
    EXPECT_TRUE(UiTest::waitUntil([&] { return window.contentSize() == QSize(540, 420); }));
    EXPECT_EQ(window.geometry().top(), top);

    // The pointer is kept to tell the same widget from a new one of the same type.
    const QWidget* shown = window.tabView();
    window.toolbarItem(SettingsTab::magnifier)->trigger();
    EXPECT_EQ(window.tabView(), shown) << "the tab shown already is not built again";
    // Triggering a checkable action a second time can switch it off, so its check mark is looked
    // at too.
    EXPECT_TRUE(window.toolbarItem(SettingsTab::magnifier)->isChecked());
}

TEST_F(SettingsTest, ClosingKeepsTheTabAndTheUpdateResultShowsGeneral)
{
    SettingsWindow window(preferences, &asker, [] { return QStringList {}; });
    window.bringForward();
    window.selectTab(SettingsTab::catalogues);
    // The window is a local variable, so closing may only hide it; the object is used again below.
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.bringForward();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.tab(), SettingsTab::catalogues);
    window.close();
    // Naming a tab overrides the one kept from before, whereas bringForward alone returned to
    // Catalogues.
    window.show(SettingsTab::general);
    EXPECT_EQ(window.tab(), SettingsTab::general);
    EXPECT_EQ(window.contentSize(), QSize(540, 430));
}

// --- General ---

TEST_F(SettingsTest, AppearanceIsStoredAndAppliedAtOnce)
{
    GeneralSettingsTab tab(preferences);
    tab.show();
    // Segment 2 is dark and segment 0 is system. Each click has to change both the stored text and
    // the notifier, which is one instance for the whole process; the second click also leaves it
    // at system.
    click(tab.appearancePicker(), 2);
    EXPECT_EQ(preferences.value(BranwickUI::appearanceStorageKey()).toString(), QStringLiteral("dark"));
    EXPECT_EQ(BranwickUI::AppearanceNotifier::instance().current(), BranwickUI::AppearanceSetting::dark);
    click(tab.appearancePicker(), 0);
    EXPECT_EQ(preferences.value(BranwickUI::appearanceStorageKey()).toString(), QStringLiteral("system"));
    EXPECT_EQ(BranwickUI::AppearanceNotifier::instance().current(), BranwickUI::AppearanceSetting::system);
    GeneralSettingsTab again(preferences);
    EXPECT_EQ(again.appearance(), BranwickUI::AppearanceSetting::system);
}

// --- Catalogues ---

TEST_F(SettingsTest, TierAndAgeChoicesStoreTheirNumbers)
{
    CataloguesSettingsTab tab(preferences, &asker, [] { return QStringList {}; });
    // With nothing stored, the pickers show the defaults.
    EXPECT_EQ(tab.tierPicker()->currentText(), QStringLiteral("Standard (256 px)"));
    EXPECT_EQ(tab.autoDeletePicker()->currentText(), QStringLiteral("1 Week"));
    choose(tab.tierPicker(), QStringLiteral("Large (512 px)"));
    // The number is stored, not the item's text: "Large (512 px)" becomes 512.
    EXPECT_EQ(preferences.value(QStringLiteral("defaultThumbnailTier")).toInt(), 512);
    choose(tab.autoDeletePicker(), QStringLiteral("Never"));
    EXPECT_EQ(preferences.value(QStringLiteral("unsavedAutoDeleteDays")).toInt(), 0);
    // A new tab has to tell a stored 0 from a missing value, though toInt() gives 0 for both:
    // missing reads as "1 Week", 0 as "Never".
    CataloguesSettingsTab again(preferences, &asker, [] { return QStringList {}; });
    EXPECT_EQ(again.autoDeletePicker()->currentText(), QStringLiteral("Never")) << "0 is never, not a week";
    choose(again.autoDeletePicker(), QStringLiteral("1 Week"));
    EXPECT_EQ(preferences.value(QStringLiteral("unsavedAutoDeleteDays")).toInt(), 7);
}

TEST_F(SettingsTest, OrphanedCataloguesAreCountedMeasuredAndDeletedOnlyWhenConfirmed)
{
    // The size text depends on the locale, which is fixed here for the whole process so that "6
    // KB" can be compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QStringList orphans;
    for (const char* name : { "A.trovella", "B.trovella" }) {
        const QString package = folder.makeFolder(QString::fromLatin1(name));
        QFile file(package + QStringLiteral("/catalog.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two packages of 3000 bytes make the 6000 bytes, or 6 KB, expected below. The file closes
        // at the end of each turn, so its bytes are on disk before they are measured.
        file.write(QByteArray(3000, 'x'));
        orphans << package;
    }
    // The list is captured by reference, so what the test takes out of it later is what the tab
    // gets at its next call.
    CataloguesSettingsTab tab(preferences, &asker, [&] { return orphans; });
    // Building the tab does not list anything yet: two orphans exist, but the summary stays at
    // "None" until the refresh.
    EXPECT_EQ(tab.diskSummary(), QStringLiteral("None"));
    EXPECT_FALSE(tab.deleteButton()->isEnabled());

    tab.refreshAbandoned();
    EXPECT_EQ(tab.diskSummary(), QStringLiteral("2 (Zero KB)")) << "the previous size until the new one is in";
    EXPECT_TRUE(tab.deleteButton()->isEnabled());
    // The count is there at once, but the size arrives later and has to be waited for.
    ASSERT_TRUE(UiTest::waitUntil([&] { return tab.abandonedBytes() > 0; }));
    EXPECT_EQ(tab.abandonedBytes(), 6000);
    EXPECT_EQ(tab.diskLabel()->text(), QStringLiteral("2 (6 KB)"));

    // An answer is the index of a button in the order Delete, Cancel.
    asker.answers = { 1 }; // Cancel
    tab.deleteButton()->click();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("Delete 2 unsaved catalogues?"));
    EXPECT_EQ(asker.asked[0].buttons, (QStringList { "Delete", "Cancel" }));
    EXPECT_TRUE(QDir(orphans[0]).exists() && QDir(orphans[1]).exists());

    // A window took one meanwhile: the list is taken again at the click.
    const QString taken = orphans.takeFirst();
    asker.answers = { 0 };
    tab.deleteButton()->click();
    // Both the number and the singular come from the fresh list, not from the two counted at the
    // refresh.
    EXPECT_EQ(asker.asked.back().message, QStringLiteral("Delete 1 unsaved catalogue?"));
    EXPECT_TRUE(QDir(taken).exists());
    // Index 0 is now B.trovella, since A was taken out of the list.
    EXPECT_FALSE(QDir(orphans[0]).exists());
    orphans.clear();
    tab.refreshAbandoned();
    EXPECT_EQ(tab.diskSummary(), QStringLiteral("None"));
    EXPECT_FALSE(tab.deleteButton()->isEnabled());
}

TEST_F(SettingsTest, AnOpenWindowsScratchCatalogueIsNeverListed)
{
    SessionServices services;
    services.preferences = &preferences;
    CatalogueSession session(services);
    // Gives the session its scratch catalogue, which must exist, with the session still alive,
    // when the list is taken below.
    session.ensureStore();
    ASSERT_TRUE(session.scratchURL());
    // Lies beside the session's own catalogue, so the two differ only in that no session holds
    // this one.
    const QString left = *ScratchCatalogues::scratchDirectory() + QStringLiteral("/Left.trovella");
    ASSERT_TRUE(QDir().mkpath(left));
    // The first call returns the lister, the second runs it.
    const QStringList listed = CataloguesSettingsTab::defaultOrphanLister()();
    EXPECT_TRUE(listed.contains(left));
    EXPECT_FALSE(listed.contains(*session.scratchURL()));
    // This folder is outside the fixture's temporary one, so it has to be removed by hand.
    QDir(left).removeRecursively();
}

// --- Magnifier ---

TEST_F(SettingsTest, MagnifierChoicesAreStoredAndTheCaptionFollowsTheGlassSize)
{
    MagnifierSettingsTab tab(preferences);
    tab.show();
    EXPECT_EQ(tab.stylePicker()->currentIndex(), 0) << "glass when nothing is stored";
    EXPECT_TRUE(tab.coverageLabel()->text().contains(QStringLiteral("70 pt at 100 %, showing 140 pixels")));
    click(tab.coveragePicker(), 4);
    // The stored number is not the size in the caption: 357 is kept while the text says 250 pt and
    // 500 pixels, so both are checked.
    EXPECT_EQ(preferences.value(QStringLiteral("magnifierCoverage")).toInt(), 357);
    EXPECT_TRUE(tab.coverageLabel()->text().contains(QStringLiteral("250 pt at 100 %, showing 500 pixels")));
    click(tab.stylePicker(), 1);
    EXPECT_EQ(preferences.value(QStringLiteral("magnifierStyle")).toString(), QStringLiteral("palette"));
    EXPECT_TRUE(tab.pixelColourToggle()->isChecked());
    tab.pixelColourToggle()->click();
    // Compared as a variant because toBool() would also give false if nothing had been stored.
    EXPECT_EQ(preferences.value(QStringLiteral("magnifierPixelColour")), QVariant(false));

    // Written past the controls, which offer neither value. "Palette" differs from the stored
    // "palette" only in its capital, and that is enough to fall back to glass.
    preferences.setValue(QStringLiteral("magnifierCoverage"), 120);
    preferences.setValue(QStringLiteral("magnifierStyle"), QStringLiteral("Palette"));
    MagnifierSettingsTab unknown(preferences);
    EXPECT_EQ(unknown.coveragePicker()->currentIndex(), 0) << "a value that is none of the sizes reads as standard";
    EXPECT_EQ(unknown.stylePicker()->currentIndex(), 0) << "only the raw text names the palette";
}

// --- Labels ---

namespace {

class LabelsEditorTest : public SettingsTest {
protected:
    // Decodes the preference anew at each call. A missing or unreadable value gives an empty list,
    // so the size is worth asserting before an index is used.
    std::vector<LabelDefinition> stored() const
    {
        return LabelDefinition::decodeList(preferences.value(QStringLiteral("defaultLabelDefinitions")).toString())
            .value_or(std::vector<LabelDefinition> {});
    }

    void type(DefaultLabelRow* row, const QString& text)
    {
        row->nameField()->setFocus();
        row->nameField()->setText(text);
        // setText does not send editingFinished, the signal that ends an edit, so it is sent by
        // hand.
        Q_EMIT row->nameField()->editingFinished();
    }
};

} // namespace

TEST_F(LabelsEditorTest, NamesAreTrimmedAndStoredOnlyWhenTheyChange)
{
    DefaultLabelsEditor editor(preferences);
    editor.show();
    // Rows count from 1 and the stored list from 0, so row 2 is labels[1] below.
    EXPECT_EQ(editor.row(1)->nameField()->text(), QStringLiteral("Red"));
    EXPECT_EQ(editor.row(9)->nameField()->text(), QStringLiteral("Brown"));
    EXPECT_EQ(editor.row(4)->nameField()->placeholderText(), QStringLiteral("Label 4"));
    // Reset is offered only while the labels differ from the standard set.
    EXPECT_FALSE(editor.resetButton()->isEnabled());

    type(editor.row(2), QStringLiteral("  Amber \n"));
    auto labels = stored();
    // One edit writes all nine labels, not just the changed one.
    ASSERT_EQ(labels.size(), 9u);
    // Renaming leaves the colour alone: the second label still has colour 1.
    EXPECT_EQ(labels[1], (LabelDefinition { QStringLiteral("Amber"), 1 }));
    EXPECT_EQ(labels[0], (LabelDefinition { QStringLiteral("Red"), 0 }));
    EXPECT_TRUE(editor.resetButton()->isEnabled());

    // Taken before both of the next edits, so the one comparison after them covers the empty name
    // and the unchanged one.
    const QString before = preferences.value(QStringLiteral("defaultLabelDefinitions")).toString();
    type(editor.row(3), QString());
    EXPECT_EQ(editor.row(3)->nameField()->text(), QStringLiteral("Yellow")) << "an empty name is not stored";
    type(editor.row(2), QStringLiteral("Amber"));
    EXPECT_EQ(preferences.value(QStringLiteral("defaultLabelDefinitions")).toString(), before);

    editor.resetButton()->click();
    // Reset writes the defaults out rather than removing the key, which would make stored() return
    // an empty list.
    EXPECT_EQ(stored(), LabelDefinition::defaults()) << "the standard set, written in full";
    EXPECT_FALSE(preferences.value(QStringLiteral("defaultLabelDefinitions")).toString().isEmpty());
    EXPECT_FALSE(editor.resetButton()->isEnabled());
    EXPECT_EQ(editor.row(2)->nameField()->text(), QStringLiteral("Orange"));
}

TEST_F(LabelsEditorTest, AColourKeepsTheStoredNameNotWhatIsBeingTyped)
{
    DefaultLabelsEditor editor(preferences);
    // Without editingFinished the text stays uncommitted, as it is while the user types.
    editor.row(1)->nameField()->setText(QStringLiteral("Half typed"));
    QMenu* colours = editor.row(1)->colourButton()->menu();
    ASSERT_EQ(colours->actions().size(), 9);
    EXPECT_EQ(colours->actions()[4]->text(), QStringLiteral("Teal"));
    // An entry's index is the number stored for its colour: entry 4, Teal, gives colour 4. The
    // name beside it comes from the label in force, "Red", not from the field.
    colours->actions()[4]->trigger();
    EXPECT_EQ(stored()[0], (LabelDefinition { QStringLiteral("Red"), 4 }));
}

TEST_F(LabelsEditorTest, AStoredListOfTheWrongLengthIsIgnoredUntilTheFirstEdit)
{
    // Copies all but the last default, which gives eight labels where nine are needed.
    std::vector<LabelDefinition> eight(LabelDefinition::defaults().begin(), LabelDefinition::defaults().end() - 1);
    // A marker that would show up in row 1 if the short list were used.
    eight[0].name = QStringLiteral("Stale");
    preferences.setValue(QStringLiteral("defaultLabelDefinitions"), LabelDefinition::encodeList(eight));
    DefaultLabelsEditor editor(preferences);
    EXPECT_EQ(editor.row(1)->nameField()->text(), QStringLiteral("Red"));
    EXPECT_FALSE(editor.resetButton()->isEnabled());
    // Picks the first colour for the ninth label, a row that the short list does not have.
    editor.row(9)->colourButton()->menu()->actions()[0]->trigger();
    auto labels = stored();
    ASSERT_EQ(labels.size(), 9u);
    // The edit starts from the defaults: the first label is "Red" again, not "Stale", and only the
    // ninth has changed, to colour 0.
    EXPECT_EQ(labels[0], (LabelDefinition { QStringLiteral("Red"), 0 }));
    EXPECT_EQ(labels[8], (LabelDefinition { QStringLiteral("Brown"), 0 }));
}
