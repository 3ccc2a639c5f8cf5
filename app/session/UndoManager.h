#pragma once

// A window's undo and redo stacks. Edits open a group, register closures that put the old values
// back, name the group and close it; only the outermost group makes an entry. A closure registered
// while undoing lands on the redo stack and one registered while redoing on the undo stack, so an
// edit whose undo handler re-runs the edit with the values swapped gets redo for free. Unlike
// QUndoStack there are no command objects: an entry is whatever the handlers registered.
// Thread affinity: GUI thread only. Owned by its session.

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace Trovella {

class UndoManager : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Groups nest; handlers of inner groups join the outermost one, which becomes one entry when it
    // closes holding at least one handler. Requires: every begin is matched by one end.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }

    // Adds a handler to the open group. Outside any group (and outside undo and redo) the handler
    // makes an entry on its own, so a forgotten group never loses a step. A registration outside
    // undo and redo clears the redo stack.
    void registerUndo(Handler handler);
    // Names the entry being built: the open group, the redo entry while undoing, the undo entry
    // while redoing; outside all of them, the newest undo entry. The last name set wins.
    void setActionName(const QString& name);

    // Runs the handlers of the newest entry in reverse registration order; what they register
    // forms one entry on the opposite stack, named as the undone entry unless a handler names it.
    // Does nothing when there is no entry, while a group is open or while undoing or redoing.
    // A handler that throws ends the step: the entry is consumed, what was registered so far is
    // kept, and the exception propagates.
    void undo();
    void redo();

    // An entry is waiting and no undo or redo is running.
    bool canUndo() const;
    bool canRedo() const;
    // Empty when there is no entry or the entry has no name.
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return m_mode == Mode::undoing; }
    bool isRedoing() const { return m_mode == Mode::redoing; }

    // Drops both stacks and the handlers of an open group; an open group stays open, so its end
    // call stays balanced.
    void removeAllActions();

Q_SIGNALS:
    // canUndo, canRedo or one of the action names changed.
    void changed();

private:
    enum class Mode { normal, undoing, redoing };

    struct Entry {
        std::vector<Handler> handlers;
        QString actionName;
    };

    struct MenuState {
        bool canUndo = false;
        bool canRedo = false;
        QString undoName;
        QString redoName;
        bool operator==(const MenuState&) const = default;
    };

    MenuState menuState() const;
    void emitIfChanged(const MenuState& before);
    std::vector<Entry>& stackForRegistrations();
    void step(std::vector<Entry>& from, std::vector<Entry>& to, Mode mode);

    std::vector<Entry> m_undoStack; // newest last
    std::vector<Entry> m_redoStack; // newest last
    Entry m_open;                   // the group being built
    int m_groupingLevel = 0;
    Mode m_mode = Mode::normal;
};

} // namespace Trovella
