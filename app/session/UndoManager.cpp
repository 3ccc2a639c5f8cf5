/*
 * Builds undo and redo entries from registered handlers and runs them back. A registration goes
 * into the open group, or straight onto a stack when no group is open; undo and redo share step,
 * which opens a group of its own around the handlers. Each public change takes a snapshot of the
 * menu state first and compares it afterwards, so changed is emitted only when the menu would
 * differ.
 */
#include "UndoManager.h"

#include <QtGlobal>

namespace Trovella {

UndoManager::UndoManager(QObject* parent)
    : QObject(parent)
{
}

UndoManager::~UndoManager() = default;

void UndoManager::beginUndoGrouping()
{
    ++m_groupingLevel;
}

void UndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0) {
        qWarning("UndoManager: endUndoGrouping without a matching beginUndoGrouping");
        return;
    }
    if (--m_groupingLevel > 0)
        return;
    const MenuState before = menuState();
    // A group without handlers leaves both stacks as they were.
    if (!m_open.handlers.empty())
        stackForRegistrations().push_back(std::move(m_open));
    m_open = Entry();
    emitIfChanged(before);
}

void UndoManager::registerUndo(Handler handler)
{
    if (!handler)
        return;
    const MenuState before = menuState();
    // A new edit makes the redo entries outdated. During undo and redo they must stay, or one undo
    // would drop the steps undone before it.
    if (m_mode == Mode::normal)
        m_redoStack.clear();
    if (m_groupingLevel > 0)
        m_open.handlers.push_back(std::move(handler));
    else
        stackForRegistrations().push_back(Entry { { std::move(handler) }, QString() });
    emitIfChanged(before);
}

void UndoManager::setActionName(const QString& name)
{
    const MenuState before = menuState();
    if (m_groupingLevel > 0)
        m_open.actionName = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().actionName = name;
    emitIfChanged(before);
}

void UndoManager::undo()
{
    step(m_undoStack, m_redoStack, Mode::undoing);
}

void UndoManager::redo()
{
    step(m_redoStack, m_undoStack, Mode::redoing);
}

void UndoManager::step(std::vector<Entry>& from, std::vector<Entry>& to, Mode mode)
{
    if (from.empty() || m_groupingLevel > 0 || m_mode != Mode::normal)
        return;
    const MenuState before = menuState();
    // Taken off its stack before its handlers run, so that they can change the stacks, even empty
    // them, without destroying the entry being run.
    Entry entry = std::move(from.back());
    from.pop_back();

    // Everything the handlers register forms one implicit group; it starts with the undone name so
    // the menu keeps offering the same step in the other direction.
    m_mode = mode;
    // Groups that handlers open now nest from 1 to 2 and back, so their end calls do not close
    // this entry.
    m_groupingLevel = 1;
    m_open = Entry { {}, entry.actionName };
    auto finish = [&] {
        m_groupingLevel = 0;
        // The mode is reset before the comparison, because canUndo and canRedo answer false while
        // a step runs.
        m_mode = Mode::normal;
        if (!m_open.handlers.empty())
            to.push_back(std::move(m_open));
        m_open = Entry();
        emitIfChanged(before);
    };
    try {
        for (auto it = entry.handlers.rbegin(); it != entry.handlers.rend(); ++it)
            (*it)();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool UndoManager::canUndo() const
{
    return m_mode == Mode::normal && !m_undoStack.empty();
}

bool UndoManager::canRedo() const
{
    return m_mode == Mode::normal && !m_redoStack.empty();
}

QString UndoManager::undoActionName() const
{
    return canUndo() ? m_undoStack.back().actionName : QString();
}

QString UndoManager::redoActionName() const
{
    return canRedo() ? m_redoStack.back().actionName : QString();
}

void UndoManager::removeAllActions()
{
    const MenuState before = menuState();
    m_undoStack.clear();
    m_redoStack.clear();
    m_open.handlers.clear();
    emitIfChanged(before);
}

UndoManager::MenuState UndoManager::menuState() const
{
    return MenuState { canUndo(), canRedo(), undoActionName(), redoActionName() };
}

void UndoManager::emitIfChanged(const MenuState& before)
{
    if (menuState() != before)
        Q_EMIT changed();
}

std::vector<UndoManager::Entry>& UndoManager::stackForRegistrations()
{
    return m_mode == Mode::undoing ? m_redoStack : m_undoStack;
}

} // namespace Trovella
