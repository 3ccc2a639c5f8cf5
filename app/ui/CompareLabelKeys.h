#pragma once

// The number keys of the compare window: 1 to 9 toggle that label on the focused pane's item, 0
// clears its labels. A key counts only in the active compare window, without Ctrl, Alt or Meta,
// while no text is being edited and click-to-place is not armed; digits are read by their place on
// the number row (the keypad's do not count), so they work on every keyboard layout. Without a
// focused pane the key goes on to the window.
//
// Thread affinity: GUI thread only. A child of the compare window's content; watches the
// application's key presses while it exists.

#include "app/session/ItemRow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace Trovella {

class CatalogueSession;

class CompareLabelKeys : public QObject {
    Q_OBJECT
public:
    // Toggles label digit (1 … 9) on the targets, or clears their labels for 0.
    using Apply = std::function<void(CatalogueSession&, const ItemIDSet& targets, int digit)>;

    // window: the compare window's widget whose key presses count.
    CompareLabelKeys(CatalogueSession& session, QWidget* window);
    ~CompareLabelKeys() override;

    // What applies a digit; while there is none, digits go on to the window.
    void setApply(Apply apply) { m_apply = std::move(apply); }
    bool canApply() const { return bool(m_apply); }

    // The digit of a number-row key pressed without Ctrl, Alt or Meta; none for any other key.
    static std::optional<int> digitOf(const QKeyEvent& event);
    // The focused compare item alone, or none.
    ItemIDSet targets() const;
    // Applies the key when it counts; true when it was consumed.
    bool handle(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CatalogueSession& m_session;
    QPointer<QWidget> m_window;
    Apply m_apply;
};

} // namespace Trovella
