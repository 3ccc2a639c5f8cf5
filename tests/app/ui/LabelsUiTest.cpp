// Labels in the window on the offscreen platform: the number-row keys on several keyboard layouts,
// the badge strip under the grid's cells, the Label submenu and the rotate commands.

#include "UiTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CellBadgeStrip.h"
#include "app/ui/GridGeometry.h"
#include "app/ui/GridTab.h"
#include "app/ui/LabelKeyMonitor.h"
#include "app/ui/MenuCommand.h"

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace Trovella;

namespace {

// The id must be in the library, since the result of item() is dereferenced unchecked. The set
// comes back by value, so a caller keeps the labels as they were at the call.
std::set<int> labelsOf(const CatalogueSession& session, ItemID id)
{
    return session.library().item(id)->labels;
}

// Builds a session of three items and a window with a text field above the grid, so that a test
// can move the keyboard focus between a place that types and one that labels.
class LabelKeysTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, 3);
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        text = new QLineEdit(window.get());
        column->addWidget(text);
        grid = new GridTab(*session, window.get());
        column->addWidget(grid);
        window->resize(800, 600);
        window->show();
        // Label keys count only while the grid's window is the active one, so activation has to be
        // complete before a test presses a key. If the wait fails, the assertion in SetUp keeps
        // the test body from running.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Without this the text field could hold the focus, and digits would be typed there
        // instead of labelling.
        grid->setFocus();
        // Rows are indexes into the library's ids, taken here in display order: ids[0] is the item
        // shown first, which need not be the library's first.
        for (Row row : session->displayList().rows())
            ids.push_back(session->library().ids()[row]);
    }

    ~LabelKeysTest() override
    {
        // The grid in the window was built on the session, so the window has to go first. Both go
        // before the base class lets go of the delegate whose services the session was given.
        window.reset();
        session.reset();
    }

    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<QWidget> window;
    // The window owns both widgets as their parent; these pointers dangle once it is reset.
    QLineEdit* text = nullptr;
    GridTab* grid = nullptr;
    std::vector<ItemID> ids;
};

struct LabelKeyCase {
    const char* name;
    int key;
    const char* typed;
    // In the table below the row runs from code 10 for label 1 to 18 for label 9, so code 12 is 12
    // - 9 = 3, and 19 is label 0.
    quint32 scanCode; // XKB key code; 0 where the platform gives none
    Qt::KeyboardModifiers modifiers;
    // Zero and none differ: 0 is a label key that clears, so the press is taken, while none means
    // the press is passed on.
    std::optional<int> label; // the label the key toggles, or none when it is no label key
};

// GoogleTest finds this by argument lookup, so it has to stay in the struct's namespace; a failing
// case then prints its name instead of the bytes of the struct.
void PrintTo(const LabelKeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class LabelKeyCases : public LabelKeysTest, public testing::WithParamInterface<LabelKeyCase> { };

// The same physical key is the same label whatever the layout makes it type.
TEST_P(LabelKeyCases, TheNumberRowByPlace)
{
    const LabelKeyCase& c = GetParam();
    session->setSelection({ ids[0], ids[1] });
    // Calls the monitor directly, because a made-up event can carry the scan code of any layout.
    // The temporary event lives until the end of the full expression, which is long enough for the
    // call.
    const bool taken = grid->findChild<LabelKeyMonitor*>()->handleKeyPress(*std::make_unique<QKeyEvent>(
        QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0, QString::fromUtf8(c.typed)));
    EXPECT_EQ(taken, c.label.has_value());
    // Label 0 is expected to be taken yet leave no label. The items start without labels, so
    // removal of existing ones is checked in the toggle test, not here.
    const std::set<int> expected = c.label && *c.label > 0 ? std::set<int> { *c.label } : std::set<int> {};
    EXPECT_EQ(labelsOf(*session, ids[0]), expected);
    EXPECT_EQ(labelsOf(*session, ids[1]), expected);
    // The third item is outside the selection and has to stay untouched in every case.
    EXPECT_EQ(labelsOf(*session, ids[2]), std::set<int> {});
}

// A known scan code outweighs the typed character: code 12 is label 3 even when it types a quote.
// With code 0 the key value decides, as for 7. Shift is allowed, while Ctrl, Alt, Meta and the
// keypad rule a key out, the keypad even without a scan code.
INSTANTIATE_TEST_SUITE_P(Layouts, LabelKeyCases,
    testing::Values(LabelKeyCase { "US 3", Qt::Key_3, "3", 12, Qt::NoModifier, 3 },
        LabelKeyCase { "French 3 types a quote", Qt::Key_QuoteDbl, "\"", 12, Qt::NoModifier, 3 },
        LabelKeyCase { "French 1 types an ampersand", Qt::Key_Ampersand, "&", 10, Qt::NoModifier, 1 },
        LabelKeyCase { "French shifted 9", Qt::Key_9, "9", 18, Qt::ShiftModifier, 9 },
        LabelKeyCase { "German shifted 3 types a section sign", Qt::Key_section, "\u00a7", 12, Qt::ShiftModifier, 3 },
        LabelKeyCase { "US shifted 3 types a hash", Qt::Key_NumberSign, "#", 12, Qt::ShiftModifier, 3 },
        LabelKeyCase { "Dvorak types 3 where the row is", Qt::Key_3, "3", 12, Qt::NoModifier, 3 },
        LabelKeyCase { "French 0 types an a grave", Qt::Key_Agrave, "\u00e0", 19, Qt::NoModifier, 0 },
        LabelKeyCase { "no key code on the platform", Qt::Key_7, "7", 0, Qt::NoModifier, 7 },
        LabelKeyCase { "Ctrl 3", Qt::Key_3, "3", 12, Qt::ControlModifier, std::nullopt },
        LabelKeyCase { "Alt 3", Qt::Key_3, "3", 12, Qt::AltModifier, std::nullopt },
        LabelKeyCase { "Meta 3", Qt::Key_3, "3", 12, Qt::MetaModifier, std::nullopt },
        LabelKeyCase { "keypad 3", Qt::Key_3, "3", 89, Qt::KeypadModifier, std::nullopt },
        LabelKeyCase { "keypad 3 without a key code", Qt::Key_3, "3", 0, Qt::KeypadModifier, std::nullopt },
        LabelKeyCase { "minus of the row", Qt::Key_Minus, "-", 20, Qt::NoModifier, std::nullopt },
        LabelKeyCase { "equals of the row", Qt::Key_Equal, "=", 21, Qt::NoModifier, std::nullopt },
        LabelKeyCase { "a letter that types a digit elsewhere", Qt::Key_Q, "q", 24, Qt::NoModifier, std::nullopt }),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "US 3" becomes "US_3". Case
        // names have to stay distinct after this replacement.
        std::string name = info.param.name;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// Sends the presses through the widget's event delivery, which the direct calls to handleKeyPress
// skip.
TEST_F(LabelKeysTest, KeysReachTheMonitorThroughTheWindowAndToggle)
{
    session->setSelection({ ids[0], ids[1] });
    QTest::keyClick(grid, Qt::Key_3);
    EXPECT_EQ(labelsOf(*session, ids[1]), std::set<int> { 3 });
    QTest::keyClick(grid, Qt::Key_3);
    EXPECT_EQ(labelsOf(*session, ids[1]), std::set<int> {}) << "both had it: removed from both";
    // The 5 gives the following 0 something to clear; the undo name then shows that the clearing
    // was registered as the latest action.
    QTest::keyClick(grid, Qt::Key_5);
    QTest::keyClick(grid, Qt::Key_0);
    EXPECT_EQ(labelsOf(*session, ids[0]), std::set<int> {});
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Clear Labels"));
}

// The steps share one session and build on each other, so each one undoes its lock, focus or
// placement before the next. Otherwise a refused key could be refused for the earlier reason.
TEST_F(LabelKeysTest, KeysAreLeftAloneWhereTheyAreNoLabels)
{
    LabelKeyMonitor* monitor = grid->findChild<LabelKeyMonitor*>();
    const auto pressThree = [&] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, 12, 0, 0, QStringLiteral("3"));
        return monitor->handleKeyPress(event);
    };

    // Nothing selected and nothing focused: the key goes on.
    EXPECT_FALSE(pressThree());

    // The focused item alone without a selection.
    session->setFocusedItemID(ids[2]);
    // With an empty selection the focused item is the target. It keeps label 3 from here on, so
    // the later steps look at ids[0].
    EXPECT_TRUE(pressThree());
    EXPECT_EQ(labelsOf(*session, ids[2]), std::set<int> { 3 });

    // Typing into a text field.
    session->setSelection({ ids[0] });
    text->setFocus();
    ASSERT_TRUE(UiTest::waitUntil([&] { return text->hasFocus(); }));
    // An item is selected, so a label would have a target; the digit has to land in the field all
    // the same.
    QTest::keyClick(text, Qt::Key_4);
    EXPECT_EQ(text->text(), QStringLiteral("4"));
    EXPECT_EQ(labelsOf(*session, ids[0]), std::set<int> {});
    // Takes the focus out of the field, so that the next refusal can only come from the armed
    // placement.
    grid->setFocus();

    // Click-to-place waits for its click.
    session->manualOrdering().useManualOrder(true);
    session->manualOrdering().armPlacement();
    EXPECT_FALSE(pressThree());
    session->manualOrdering().disarmPlacement();

    // Locked: taken, and nothing changes.
    session->toggleLock();
    // Unlike the refusals above, a locked session still consumes the key, so it does not travel on
    // to another handler.
    EXPECT_TRUE(pressThree());
    EXPECT_EQ(labelsOf(*session, ids[0]), std::set<int> {});

    // Another window is active.
    session->toggleLock();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(pressThree());
}

// --- Badges ---

TEST(CellBadgeStripTest, BadgeOrderTooltipsAndTagDots)
{
    const std::vector<LabelDefinition>& definitions = LabelDefinition::defaults();
    // Bit n stands for label n, so labels 7 and 2 make 128 + 4 = 132.
    const std::uint16_t sevenAndTwo = (1u << 7) | (1u << 2);
    EXPECT_EQ(CellBadgeStrip::sortedLabels(sevenAndTwo), (std::vector<int> { 2, 7 }));
    // Names follow ascending label numbers, and label n is described by definitions[n - 1]: label
    // 2 is Orange, at index 1.
    EXPECT_EQ(CellBadgeStrip::labelHelpText(sevenAndTwo, definitions), QStringLiteral("Orange, Purple"));

    const QRectF strip(0, 100, 144, CellBadgeStrip::height);
    const auto twoLabels = CellBadgeStrip::layout(strip, {}, sevenAndTwo);
    // Neighbouring dots overlap, so two of them are one overlap narrower than two full dots. The
    // group is aligned to the strip's right edge, less the margin.
    EXPECT_EQ(twoLabels.labels.width(), 2 * CellBadgeStrip::labelDot - CellBadgeStrip::labelOverlap);
    EXPECT_EQ(twoLabels.labels.right(), strip.right() - CellBadgeStrip::margin);
    EXPECT_TRUE(twoLabels.tags.isEmpty());

    // A tag without a colour has no dot and no tooltip of its own.
    const Branwick::FinderTag plain { QStringLiteral("Plain"), 0 };
    const Branwick::FinderTag red { QStringLiteral("Red"), 6 };
    EXPECT_TRUE(CellBadgeStrip::layout(strip, { plain }, 0).tags.isEmpty());
    // Only the coloured tag takes up room, so the area is one dot wide, yet the tooltip over it
    // names both tags.
    const auto withRed = CellBadgeStrip::layout(strip, { red, plain }, 0);
    EXPECT_EQ(withRed.tags.width(), CellBadgeStrip::tagDot);
    EXPECT_EQ(CellBadgeStrip::toolTip(strip, withRed.tags.center(), { red, plain }, 0, definitions),
        QStringLiteral("Red, Plain"));
    EXPECT_EQ(CellBadgeStrip::toolTip(strip, twoLabels.labels.center(), {}, sevenAndTwo, definitions),
        QStringLiteral("Orange, Purple"));

    // A recoloured label is drawn in its new colour; numbers without a definition are neutral.
    std::vector<LabelDefinition> recoloured = definitions;
    // Index 1 is label 2, so the new colour is expected for label 2 below.
    recoloured[1].paletteIndex = 5;
    EXPECT_EQ(CellBadgeStrip::colorForLabel(2, recoloured, Qt::gray), QColor(0x00, 0x7a, 0xff));
    EXPECT_EQ(CellBadgeStrip::colorForLabel(10, recoloured, Qt::gray), QColor(Qt::gray));
    // Label 3 does have a definition here, but its palette index matches no colour, so the
    // fallback passed in is used as well.
    recoloured[2].paletteIndex = 12;
    EXPECT_EQ(CellBadgeStrip::colorForLabel(3, recoloured, Qt::gray), QColor(Qt::gray));

    // The strip is darker on a dark background than on a light one.
    const auto stripShade = [&](bool dark) {
        QImage image(144, 120, QImage::Format_ARGB32);
        // A new QImage has undefined pixels; the white fill gives both shades the same ground to
        // be compared on.
        image.fill(Qt::white);
        QPainter painter(&image);
        CellBadgeStrip::paint(painter, strip, {}, 0, definitions, dark, Qt::black);
        painter.end();
        // The strip starts at y 100, so this samples 7 pixels into it. No tags or labels are
        // passed, so only the strip's own background is measured.
        return qGray(image.pixel(70, 107));
    };
    EXPECT_LT(stripShade(true), stripShade(false));
    EXPECT_LT(stripShade(false), 255);
}

// Each test fills the session and the grid itself; the destructor releases the grid first because
// it was built on the session.
class GridBadgesTest : public UiTest::DelegateTest {
protected:
    ~GridBadgesTest() override
    {
        grid.reset();
        session.reset();
    }
    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<GridTab> grid;
};

TEST_F(GridBadgesTest, CellsMakeRoomForTheStripWhileAnItemHasALabel)
{
    session = std::make_unique<CatalogueSession>(delegate->services());
    giveItems(*session, 4);
    grid = std::make_unique<GridTab>(*session);
    grid->resize(900, 600);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    const double plain = grid->layout().cellHeight();
    const ItemID first = session->library().ids()[session->displayList().rows()[0]];
    session->labelEdits().toggleLabel(ItemIDSet { first }, 2);
    EXPECT_TRUE(session->displayList().displayHasBadges());
    // One labelled item out of four is enough: the layout has a single cell height, so all cells
    // grow by the strip.
    EXPECT_EQ(grid->layout().cellHeight(), plain + CellBadgeStrip::height);
    // Paints at once, so the drawing code runs with a badge present; the result is not compared.
    grid->viewport()->repaint();
    // Undo takes away the only label, which has to give the room back too.
    session->undoManager().undo();
    EXPECT_FALSE(session->displayList().displayHasBadges());
    EXPECT_EQ(grid->layout().cellHeight(), plain);
}

// --- Menus ---

TEST_F(GridBadgesTest, LabelSubmenuChecksCommonLabelsAndActsOnTheTargets)
{
    session = std::make_unique<CatalogueSession>(delegate->services());
    giveItems(*session, 3);
    grid = std::make_unique<GridTab>(*session);
    std::vector<ItemID> ids;
    for (Row row : session->displayList().rows())
        ids.push_back(session->library().ids()[row]);
    session->labelEdits().toggleLabel(ItemIDSet { ids[0], ids[1] }, 2);
    // The items now hold {2} and {2, 5}, so label 2 is the only one in common.
    session->labelEdits().toggleLabel(ItemIDSet { ids[1] }, 5);
    session->setSelection({ ids[0], ids[1] });

    // The test owns the menu. Its checks and dimming are read from a menu built after each change,
    // hence the new ones further down.
    std::unique_ptr<QMenu> menu(grid->makeContextMenu(ids[0]));
    QMenu* labels = menu->findChild<QAction*>(QStringLiteral("label"))->menu();
    ASSERT_TRUE(labels);
    EXPECT_TRUE(labels->isEnabled());
    EXPECT_TRUE(labels->findChild<QAction*>(QStringLiteral("label2"))->isChecked());
    EXPECT_FALSE(labels->findChild<QAction*>(QStringLiteral("label5"))->isChecked());
    EXPECT_EQ(labels->findChild<QAction*>(QStringLiteral("label2"))->text(), LabelDefinition::defaults()[1].name);
    EXPECT_TRUE(labels->findChild<QAction*>(QStringLiteral("labelNone"))->isEnabled());
    // Only one target has 5, so triggering it adds it to the other one. Label 2 is on both, so
    // triggering that removes it from both.
    labels->findChild<QAction*>(QStringLiteral("label5"))->trigger();
    EXPECT_EQ(labelsOf(*session, ids[0]), (std::set<int> { 2, 5 }));
    labels->findChild<QAction*>(QStringLiteral("label2"))->trigger();
    EXPECT_EQ(labelsOf(*session, ids[0]), std::set<int> { 5 });
    EXPECT_EQ(labelsOf(*session, ids[1]), std::set<int> { 5 });

    // Different labels in common: nothing checked, "None" dimmed.
    session->labelEdits().toggleLabel(ItemIDSet { ids[1] }, 5);
    session->labelEdits().toggleLabel(ItemIDSet { ids[1] }, 2);
    // The items now hold {5} and {2}: both are labelled, but they share nothing.
    std::unique_ptr<QMenu> apart(grid->makeContextMenu(ids[0]));
    QMenu* apartLabels = apart->findChild<QAction*>(QStringLiteral("label"))->menu();
    EXPECT_FALSE(apartLabels->findChild<QAction*>(QStringLiteral("labelNone"))->isEnabled());
    for (int label = 1; label <= 9; ++label)
        EXPECT_FALSE(apartLabels->findChild<QAction*>(QStringLiteral("label%1").arg(label))->isChecked()) << label;

    // Rotation from the menu, and both dimmed while locked.
    apart->findChild<QAction*>(QStringLiteral("rotateRight"))->trigger();
    // Rotation counts clockwise quarter turns, so one turn to the right is 1. Both selected items
    // turn, though the menu was opened on the first.
    EXPECT_EQ(session->library().item(ids[0])->rotation, 1);
    EXPECT_EQ(session->library().item(ids[1])->rotation, 1);
    session->toggleLock();
    std::unique_ptr<QMenu> locked(grid->makeContextMenu(ids[0]));
    EXPECT_FALSE(locked->findChild<QAction*>(QStringLiteral("label"))->isEnabled());
    EXPECT_FALSE(locked->findChild<QAction*>(QStringLiteral("rotateLeft"))->isEnabled());
    EXPECT_FALSE(locked->findChild<QAction*>(QStringLiteral("rotateRight"))->isEnabled());
}

class RotateMenuTest : public UiTest::DelegateTest { };

TEST_F(RotateMenuTest, ImageMenuRotatesTheTargetsAndIsDimmedForGIFsAlone)
{
    auto window = std::make_unique<CatalogueWindow>(*delegate);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    CatalogueSession& session = window->session();
    giveItems(session, 2);
    const ItemID jpeg = session.library().ids()[0];
    // A copy, so the library's item stays a JPEG until the merge hands the changed one back under
    // the same id.
    MediaItem gif = *session.library().item(session.library().ids()[1]);
    gif.contentTypeIdentifier = QStringLiteral("com.compuserve.gif");
    session.mergeImportedItems({ gif });
    AppCommands* commands = window->commands();
    const auto item = [&](MenuCommand command) { return commands->action(command); };

    session.setSelection({ gif.id });
    // The test refreshes the commands after each change of selection or lock, before it reads
    // whether an action is enabled.
    commands->refresh();
    EXPECT_FALSE(item(MenuCommand::rotateClockwise)->isEnabled());
    session.setSelection({ gif.id, jpeg });
    commands->refresh();
    // Has to hold before going on, since triggering a disabled QAction does nothing and the
    // rotation checks would then fail for the wrong reason.
    ASSERT_TRUE(item(MenuCommand::rotateClockwise)->isEnabled());
    EXPECT_EQ(item(MenuCommand::rotateCounterclockwise)->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    item(MenuCommand::rotateCounterclockwise)->trigger();
    // One quarter turn back from 0 wraps round to 3. The GIF in the same selection is skipped and
    // stays at 0.
    EXPECT_EQ(session.library().item(jpeg)->rotation, 3);
    EXPECT_EQ(session.library().item(gif.id)->rotation, 0);
    EXPECT_EQ(session.undoManager().undoActionName(), QStringLiteral("Rotate Counterclockwise"));
    // The mixed selection that enabled the command is still in place, so only the lock can dim it
    // now.
    session.toggleLock();
    commands->refresh();
    EXPECT_FALSE(item(MenuCommand::rotateClockwise)->isEnabled());
}

} // namespace
