#pragma once

// The small borderless symbol button of the rule editor's add and remove actions: a 22 × 22
// frame that takes the click anywhere, with its help text as tooltip. It reports whether Alt was
// held at the click (the add buttons then make a nested group).
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include <QToolButton>

#include <optional>

namespace Trovella {

class RuleActionButton : public QToolButton {
    Q_OBJECT
public:
    // symbol: "plus.circle" or "minus.circle".
    RuleActionButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }

Q_SIGNALS:
    void activated(bool optionHeld);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_symbol;
    // The modifiers of the releasing click, so the state at the click counts, not at the signal.
    std::optional<Qt::KeyboardModifiers> m_clickModifiers;
};

} // namespace Trovella
