/*
 * Shows a symbol icon or, when none is found, a circled plus or minus character, and turns Qt's
 * clicked into activated with the Alt state. The release handler stores its modifiers around the
 * base call, which emits clicked synchronously; a click without a mouse release, such as from the
 * keyboard, queries the system instead.
 */
#include "RuleActionButton.h"

#include "SymbolIcons.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>

namespace Trovella {

RuleActionButton::RuleActionButton(const QString& symbol, const QString& help, QWidget* parent)
    : QToolButton(parent)
    , m_symbol(symbol)
{
    const bool adds = symbol == QLatin1String("plus.circle");
    const QIcon icon = symbolIcon(symbol);
    if (icon.isNull()) {
        setText(adds ? QStringLiteral("\u2295") : QStringLiteral("\u2296"));
        QFont symbolFont = font();
        symbolFont.setPointSize(15);
        setFont(symbolFont);
    } else {
        setIcon(icon);
        setIconSize(QSize(15, 15));
    }
    setToolTip(help);
    setAccessibleName(help);
    setAutoRaise(true);
    setFixedSize(22, 22);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        const Qt::KeyboardModifiers modifiers = m_clickModifiers.value_or(QGuiApplication::queryKeyboardModifiers());
        m_clickModifiers.reset();
        Q_EMIT activated(modifiers.testFlag(Qt::AltModifier));
    });
}

void RuleActionButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_clickModifiers = event->modifiers();
    QToolButton::mouseReleaseEvent(event);
    // A release outside the button emits no click, so leftovers are dropped here.
    m_clickModifiers.reset();
}

} // namespace Trovella
