/*
 * Turns number-row presses into label changes on the compare window's focused item. The filter
 * sits on the application and lets through a press only at the widget that receives it first in
 * the active window. handle() then gets the digit from digitOf() and the item from targets(), and
 * calls the function given to setApply(). False lets the key travel on, true ends its delivery.
 */
#include "CompareLabelKeys.h"

#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/ManualOrdering.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace Trovella {

namespace {

// The X key codes of the number row: 1 to 9, then 0.
constexpr quint32 firstDigitKeyCode = 10;
// 0 sits to the right of 9 on the row, so it follows 18, the code of 9.
constexpr quint32 zeroKeyCode = 19;

// A null focus fails each cast and so counts as not editing. Date and time editors are covered as
// spin boxes.
bool isEditingText(const QWidget* focus)
{
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
        || qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
}

} // namespace

CompareLabelKeys::CompareLabelKeys(CatalogueSession& session, QWidget* window)
    : QObject(window)
    , m_session(session)
    , m_window(window)
{
    qApp->installEventFilter(this);
}

CompareLabelKeys::~CompareLabelKeys()
{
    qApp->removeEventFilter(this);
}

std::optional<int> CompareLabelKeys::digitOf(const QKeyEvent& event)
{
    // Shift is not among these, so a digit that needs Shift on some layouts still counts.
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    // A key code decides alone, whatever character the layout gives: code 12 is 12 - 10 + 1 = 3.
    // Other codes are not tried again through key().
    if (const quint32 code = event.nativeScanCode(); code != 0) {
        if (code >= firstDigitKeyCode && code < zeroKeyCode)
            return int(code - firstDigitKeyCode + 1);
        if (code == zeroKeyCode)
            return 0;
        return std::nullopt;
    }
    // No key code (a synthesised event): the key itself, off the keypad.
    if (held & Qt::KeypadModifier || event.key() < Qt::Key_0 || event.key() > Qt::Key_9)
        return std::nullopt;
    return event.key() - Qt::Key_0;
}

ItemIDSet CompareLabelKeys::targets() const
{
    if (const std::optional<std::int64_t> focused = m_session.compare().compareFocusedID())
        return { *focused };
    return {};
}

bool CompareLabelKeys::handle(const QKeyEvent& event)
{
    const std::optional<int> digit = digitOf(event);
    if (!digit || !m_apply || m_session.manualOrdering().movePlacementArmed())
        return false;
    const ItemIDSet ids = targets();
    if (ids.empty())
        return false;
    // On a locked catalogue the key is consumed without effect, so it does not go on to the
    // window.
    if (!m_session.isLocked())
        m_apply(m_session, ids, *digit);
    return true;
}

bool CompareLabelKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_window)
        return false;
    QWidget* window = m_window->window();
    auto* widget = qobject_cast<QWidget*>(watched);
    // Once per press: at the widget the key is delivered to first.
    QWidget* focus = QApplication::focusWidget();
    QWidget* first = focus ? focus : QApplication::activeWindow();
    // A press can pass this filter several times, for the native window and for each parent it
    // travels up to. The cast rejects the former, the comparison with first the latter.
    if (!widget || widget != first || widget->window() != window || !window->isActiveWindow() || isEditingText(focus))
        return false;
    return handle(*static_cast<QKeyEvent*>(event));
}

} // namespace Trovella
