#pragma once

// The number-row keys as label keys: 1 to 9 toggle that label on the items the user works on, 0
// clears their labels, while neither Ctrl, Alt nor Meta is held (Shift counts as nothing). Keys are
// known by their place on the keyboard (the XKB key code), so the same keys act on every layout;
// keypad digits and the row's minus and equals keys are not label keys.
//
// An application-wide event filter that a view makes with itself as host: a key counts only while
// the host is shown in the active window, nobody types into a text, spin or date field there and
// click-to-place is not armed. A key it takes reaches no other handler, also when the toggle changes
// nothing (a locked catalogue); with no target the key goes on to the others.
//
// Thread affinity: GUI thread only. Owned by its host; holds the session weakly.

#include "app/session/ItemSelection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace Trovella {

class CatalogueSession;

class LabelKeyMonitor : public QObject {
    Q_OBJECT

public:
    // Without targets the keys act on the command targets.
    using Targets = std::function<ItemSelection()>;

    LabelKeyMonitor(QWidget* host, CatalogueSession& session, Targets targets = {});

    // The digit a number-row key stands for; none for every other key.
    static std::optional<int> digitForKey(const QKeyEvent& event);
    // Whether the key was taken as a label key.
    bool handleKeyPress(QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_host;
    QPointer<CatalogueSession> m_session;
    Targets m_targets;
};

} // namespace Trovella
