/*
 * Key presses become slideshow actions here in two steps: slideshowKeyAction maps an event to an
 * action or to none, without touching any state, and runSlideshowKey carries the action out on a
 * model. The handler class joins the two as an event filter on the whole application. It lets an
 * event go on to its receiver unless it is a key press in the right window, outside a text field,
 * that has an action.
 */
#include "SlideshowKeys.h"

#include "BranwickUI/GridInsertionSlot.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace Trovella {

std::optional<SlideshowKeyAction> slideshowKeyAction(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Tested before the named keys, so that Ctrl+Left or Ctrl+Space stays free for shortcuts; Alt
    // and Shift leave the named keys working.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return SlideshowKeyAction { SlideshowKey::togglePin };
    case Qt::Key_Space:
        return SlideshowKeyAction { SlideshowKey::togglePlay };
    case Qt::Key_Escape:
        return SlideshowKeyAction { SlideshowKey::stop };
    case Qt::Key_Left:
        return SlideshowKeyAction { SlideshowKey::previous };
    case Qt::Key_Right:
        return SlideshowKeyAction { SlideshowKey::next };
    default:
        break;
    }
    // Stands after the switch because keypad Enter carries KeypadModifier too and still has to
    // pin.
    if (modifiers & (Qt::AltModifier | Qt::KeypadModifier))
        return std::nullopt;
    // The number row by position; where the platform gives no key code, by the key itself.
    std::optional<int> digit = BranwickUI::digitForKeyCode(event.nativeScanCode());
    // The fallback needs a scan code of 0: Key_3 then gives 3.
    if (!digit && event.nativeScanCode() == 0 && event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
        digit = event.key() - Qt::Key_0;
    // Digits 6 to 9 end as no action, so their events pass on.
    if (digit && *digit >= 0 && *digit <= 5)
        return SlideshowKeyAction { SlideshowKey::rate, *digit };
    return std::nullopt;
}

void runSlideshowKey(
    const SlideshowKeyAction& action, Branwick::SlideshowModel& model, const std::function<void()>& onStop)
{
    switch (action.key) {
    case SlideshowKey::togglePin:
        model.setHUDPinned(!model.hudPinned());
        break;
    case SlideshowKey::togglePlay:
        model.togglePlayPause();
        break;
    case SlideshowKey::stop:
        if (onStop)
            onStop();
        break;
    case SlideshowKey::previous:
        model.step(-1, true);
        break;
    case SlideshowKey::next:
        model.step(1, true);
        break;
    case SlideshowKey::rate:
        model.rate(action.rating);
        break;
    }
}

InWindowSlideshowKeyHandler::InWindowSlideshowKeyHandler(
    QWidget* window, Branwick::SlideshowModel& model, std::function<void()> onStop, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_model(model)
    , m_onStop(std::move(onStop))
{
    qApp->installEventFilter(this);
}

InWindowSlideshowKeyHandler::~InWindowSlideshowKeyHandler()
{
    qApp->removeEventFilter(this);
}

bool InWindowSlideshowKeyHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt hands a press to the QWindow object before any widget; skipping non-widgets leaves the
    // press for the widget stage.
    if (!widget)
        return false;
    QWidget* window = widget->window();
    if (!window->isActiveWindow() || (m_window && window != m_window))
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus))
        return false;
    const std::optional<SlideshowKeyAction> action = slideshowKeyAction(*static_cast<QKeyEvent*>(event));
    if (!action)
        return false;
    runSlideshowKey(*action, m_model, m_onStop);
    // True keeps the press from the focused widget, which might act on Space or an arrow itself.
    return true;
}

} // namespace Trovella
