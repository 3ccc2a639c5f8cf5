/*
 * Builds the top-level window around the compare content, places it, and catches the undo keys
 * pressed in it. A show first tries to raise a window already up; otherwise it fills a new one and
 * hands its ownership to the base presenter. Undo keys arrive in two steps: the window claims the
 * shortcut override, and Qt then delivers an ordinary key press, which runs the callback.
 */
#include "ComparePresenter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace BranwickUI {

CompareWindow::CompareWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("compareWindow"));
}

bool CompareWindow::handleUndoKey(QKeyEvent* event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier) || event->key() != Qt::Key_Z)
        return false;
    const std::function<void()>& action = event->modifiers().testFlag(Qt::ShiftModifier) ? onRedo : onUndo;
    if (action)
        action();
    event->accept();
    return true;
}

bool CompareWindow::event(QEvent* event)
{
    // Claimed before any shortcut of the window's widgets can take it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier) && key->key() == Qt::Key_Z) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CompareWindow::keyPressEvent(QKeyEvent* event)
{
    if (handleUndoKey(event))
        return;
    QWidget::keyPressEvent(event);
}

QRect ComparePresenter::placement(const QRect& parentFrame)
{
    // A 1000 by 400 parent gives dx 40 and, as 16 is under the minimum, dy 20: a 920 by 360 frame.
    const int dx = int(std::max(0.04 * parentFrame.width(), 24.0));
    const int dy = int(std::max(0.04 * parentFrame.height(), 20.0));
    return parentFrame.adjusted(dx, dy, -dx, -dy);
}

void ComparePresenter::show(
    QWidget* parent, std::function<void()> undo, std::function<void()> redo, std::unique_ptr<QWidget> content)
{
    if (raiseWindow())
        return;
    auto window = std::make_unique<CompareWindow>();
    window->setWindowTitle(QStringLiteral("Compare"));
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->onUndo = std::move(undo);
    window->onRedo = std::move(redo);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the widget to the window, which deletes it from then on, so the
    // unique_ptr must let go.
    if (content)
        layout->addWidget(content.release());
    if (parent) {
        window->setGeometry(placement(parent->geometry()));
    } else {
        window->resize(defaultWidth, defaultHeight);
        // Needs the size set just above: subtracting the window's own centre turns the screen's
        // centre into a top-left position.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    showWindow(std::move(window));
}

void ComparePresenter::bringToFront()
{
    raiseWindow();
}

} // namespace BranwickUI
