/*
 * Drives an undo manager through small in-memory edits and checks what lands on its undo and redo
 * stacks. Handlers are registered inside groups, and closing the outermost group turns them into
 * one entry. Undoing an entry runs its handlers, and whatever they register meanwhile becomes the
 * redo entry, so an edit stays redoable only if its handler registers the opposite step. The tests
 * also cover action names, the changed signal, clearing and a handler that throws.
 */
#include "app/session/UndoManager.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Trovella;

namespace {

// An edit in the house pattern: the undo handler re-runs the edit with the old value, which is
// what registers the opposite step.
struct Value {
    UndoManager& undo;
    int current = 0;

    void set(int value, const QString& name = QStringLiteral("Set Value"))
    {
        // Read before the assignment, since the handler has to carry the value being replaced.
        const int old = current;
        current = value;
        undo.beginUndoGrouping();
        // The handler captures this, so a Value must stay alive and in place for as long as the
        // manager may run it. Undoing from 2 to 1 calls set(1), which registers set(2) as the step
        // to redo.
        undo.registerUndo([this, old, name] { set(old, name); });
        undo.setActionName(name);
        undo.endUndoGrouping();
    }
};

} // namespace

TEST(UndoManager, UndoAndRedoWalkAValueBackAndForth)
{
    UndoManager undo;
    Value value { undo };
    value.set(1, QStringLiteral("One"));
    value.set(2, QStringLiteral("Two"));
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Two"));

    undo.undo();
    EXPECT_EQ(value.current, 1);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("One"));
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Two"));

    undo.undo();
    EXPECT_EQ(value.current, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.undo(); // nothing left: no effect
    EXPECT_EQ(value.current, 0);

    undo.redo();
    EXPECT_EQ(value.current, 1);
    EXPECT_TRUE(undo.canRedo()); // a registration made while redoing keeps the redo stack
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Two"));
    undo.redo();
    EXPECT_EQ(value.current, 2);
    EXPECT_FALSE(undo.canRedo());

    // A further round trip checks that repeated undo and redo neither lose a step nor add one.
    undo.undo();
    undo.redo();
    undo.undo();
    EXPECT_EQ(value.current, 1);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("One"));
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Two"));
}

TEST(UndoManager, HandlersSeeWhichDirectionRuns)
{
    UndoManager undo;
    std::vector<std::pair<bool, bool>> seen;
    // The function captures itself by reference so that it can register itself again; the local
    // must therefore outlive the undo and redo calls below.
    std::function<void()> step = [&] {
        seen.emplace_back(undo.isUndoing(), undo.isRedoing());
        // Without this registration the undo would leave nothing to redo, and the second pair
        // would be missing from seen.
        undo.registerUndo(step);
    };
    undo.beginUndoGrouping();
    undo.registerUndo(step);
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.isUndoing());
    undo.undo();
    undo.redo();
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>> { { true, false }, { false, true } }));
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_FALSE(undo.isRedoing());
}

TEST(UndoManager, NewEditOutsideUndoClearsRedo)
{
    UndoManager undo;
    Value value { undo };
    value.set(1);
    value.set(2);
    undo.undo();
    ASSERT_TRUE(undo.canRedo());

    // The undo above left 1, so this edit stores 1 as its old value; the undo below returns there
    // and not to the discarded 2.
    value.set(5, QStringLiteral("Five"));
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), QString());
    undo.undo();
    EXPECT_EQ(value.current, 1);
}

TEST(UndoManager, NestedGroupsMakeOneEntryUndoneInReverseOrder)
{
    UndoManager undo;
    QStringList log;
    // Each part logs itself and re-registers, as an edit's handler would.
    std::function<void(QString)> part = [&](const QString& name) {
        log.append(name);
        undo.beginUndoGrouping();
        // The name is copied because the parameter is gone by the time the handler runs, while
        // part is taken by reference and lives as long as the test.
        undo.registerUndo([&part, name] { part(name); });
        undo.setActionName(QStringLiteral("Inner"));
        undo.endUndoGrouping();
    };

    undo.beginUndoGrouping();
    undo.registerUndo([&part] { part(QStringLiteral("a")); });
    undo.beginUndoGrouping();
    undo.registerUndo([&part] { part(QStringLiteral("b")); });
    undo.setActionName(QStringLiteral("Inner"));
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo()) << "no entry before the outermost group closes";
    // Closing the inner group did not end the outer one, so c joins a and b in the same entry.
    undo.registerUndo([&part] { part(QStringLiteral("c")); });
    undo.setActionName(QStringLiteral("Rename Keyword"));
    undo.endUndoGrouping();

    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rename Keyword"));
    undo.undo();
    // Handlers run last registered first, across the nested group as well. They register
    // themselves again in the order c, b, a, which is why the redo below runs a, b, c.
    EXPECT_EQ(log, (QStringList { "c", "b", "a" }));
    EXPECT_FALSE(undo.canUndo()) << "one entry for the whole group";
    // The handlers named their own groups "Inner"; the last name set wins, as for the original.
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Inner"));

    log.clear();
    undo.redo();
    EXPECT_EQ(log, (QStringList { "a", "b", "c" }));
    EXPECT_FALSE(undo.canRedo());
    EXPECT_TRUE(undo.canUndo());
}

TEST(UndoManager, RedoKeepsTheUndoneNameWhenHandlersSetNone)
{
    UndoManager undo;
    int value = 0;
    // The edit sets no name, in its handler either, so the name expected on the redo entry can
    // come only from the entry being undone.
    std::function<void(int)> set = [&](int next) {
        const int old = value;
        value = next;
        undo.beginUndoGrouping();
        undo.registerUndo([&set, old] { set(old); });
        undo.endUndoGrouping();
    };
    set(3);
    undo.setActionName(QStringLiteral("Rate")); // outside a group: names the newest entry
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Rate"));
}

TEST(UndoManager, GroupsWithoutHandlersLeaveNoEntry)
{
    UndoManager undo;
    int changed = 0;
    QObject::connect(&undo, &UndoManager::changed, [&] { ++changed; });
    // A name alone does not make an entry: the group closes without a handler, so neither the
    // stacks nor the signal count move.
    undo.beginUndoGrouping();
    undo.setActionName(QStringLiteral("Nothing"));
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(changed, 0);

    // Undoing an entry whose handlers register nothing leaves nothing to redo.
    undo.beginUndoGrouping();
    undo.registerUndo([] {});
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, RegistrationOutsideAGroupIsAnEntryOfItsOwn)
{
    UndoManager undo;
    int runs = 0;
    // Two registrations without a group stay two entries, so one undo runs one handler and leaves
    // the other to undo.
    undo.registerUndo([&] { ++runs; });
    undo.registerUndo([&] { ++runs; });
    undo.undo();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(undo.canUndo());
}

TEST(UndoManager, UndoWaitsForTheOpenGroupToClose)
{
    UndoManager undo;
    Value value { undo };
    value.set(1);
    undo.beginUndoGrouping();
    // With a group open the call has no effect. The group then closes empty and leaves no entry,
    // so the next undo reaches the edit that set 1.
    undo.undo();
    EXPECT_EQ(value.current, 1);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(value.current, 0);
}

TEST(UndoManager, ChangedFiresOnlyWhenTheMenuWouldChange)
{
    UndoManager undo;
    Value value { undo };
    int changed = 0;
    QObject::connect(&undo, &UndoManager::changed, [&] { ++changed; });

    value.set(1);
    EXPECT_EQ(changed, 1);
    value.set(2); // same name, still undoable: the menu reads the same
    EXPECT_EQ(changed, 1);
    value.set(3, QStringLiteral("Other"));
    EXPECT_EQ(changed, 2);
    undo.undo();
    EXPECT_EQ(changed, 3) << "one signal per undo, not one per registration inside it";
}

TEST(UndoManager, RemoveAllActionsEmptiesBothStacks)
{
    UndoManager undo;
    Value value { undo };
    value.set(1);
    value.set(2);
    undo.undo();
    int changed = 0;
    QObject::connect(&undo, &UndoManager::changed, [&] { ++changed; });

    // Both stacks hold an entry here, yet emptying them gives one signal; the second call finds
    // nothing to remove and gives none.
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(changed, 1);
    undo.removeAllActions();
    EXPECT_EQ(changed, 1);

    // Handlers of a group open at the time are dropped too; the group still closes normally.
    undo.beginUndoGrouping();
    undo.registerUndo([] {});
    undo.removeAllActions();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());
    value.set(7);
    EXPECT_TRUE(undo.canUndo());
}

TEST(UndoManager, ThrowingHandlerLeavesTheManagerUsable)
{
    UndoManager undo;
    Value value { undo };
    value.set(1);
    undo.beginUndoGrouping();
    undo.registerUndo([] { throw std::runtime_error("store gone"); });
    undo.endUndoGrouping();

    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    // Undo does nothing while a group is open, so a level left above zero by the exception would
    // block the next undo.
    EXPECT_EQ(undo.groupingLevel(), 0);
    undo.undo(); // the failed entry was consumed; the one below it still works
    EXPECT_EQ(value.current, 0);
    EXPECT_TRUE(undo.canRedo());
}
