#include "WindowPresenter.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace BranwickUI {

WindowPresenter::WindowPresenter(std::function<void()> onClosed, QObject* parent)
    : QObject(parent)
    , m_onClosed(std::move(onClosed))
{
    Q_ASSERT(m_onClosed);
}

WindowPresenter::~WindowPresenter()
{
    delete detachWindow();
}

void WindowPresenter::close()
{
    if (!m_window)
        return;
    QWidget* window = detachWindow();
    window->hide();
    // The window may be the sender of the call that got here: delete it once that is over.
    window->deleteLater();
    notifyClosed();
}

void WindowPresenter::windowDidGoAway()
{
    if (!m_window)
        return;
    QWidget* window = detachWindow();
    // Still inside its own close handling.
    window->deleteLater();
    notifyClosed();
}

bool WindowPresenter::raiseWindow()
{
    if (!m_window)
        return false;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

void WindowPresenter::showWindow(std::unique_ptr<QWidget> window)
{
    Q_ASSERT(!m_window);
    Q_ASSERT(window);
    QWidget* shown = window.release();
    shown->setAttribute(Qt::WA_DeleteOnClose, false);
    shown->installEventFilter(this);
    // Deleted from elsewhere (say with its parent): nothing is left to forget, but the owner
    // still learns that the window ended.
    // detachWindow() disconnects this, so it only fires for the window still held.
    connect(shown, &QObject::destroyed, this, [this] {
        m_window.clear();
        m_closeRequested = false;
        notifyClosed();
    });
    // Without a menu bar of its own, the window would not close with the desktop's close key.
    auto* closing = new QShortcut(QKeySequence::Close, shown);
    connect(closing, &QShortcut::activated, shown, &QWidget::close);
    m_window = shown;
    shown->show();
    shown->raise();
    shown->activateWindow();
}

bool WindowPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // Whether the window accepts is decided after this filter; an accepted close hides it
        // before control returns to the event loop, an ignored one leaves it alone.
        m_closeRequested = true;
        QTimer::singleShot(0, this, [this] { m_closeRequested = false; });
        break;
    case QEvent::Hide:
        if (m_closeRequested && !event->spontaneous()) {
            m_closeRequested = false;
            windowDidGoAway();
            // This presenter may be gone now: touch nothing.
            return false;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QWidget* WindowPresenter::detachWindow()
{
    QWidget* window = m_window.data();
    if (!window)
        return nullptr;
    window->removeEventFilter(this);
    disconnect(window, &QObject::destroyed, this, nullptr);
    m_window.clear();
    m_closeRequested = false;
    return window;
}

void WindowPresenter::notifyClosed()
{
    // A copy: the callback may destroy this presenter and with it m_onClosed.
    const std::function<void()> onClosed = m_onClosed;
    onClosed();
}

} // namespace BranwickUI
