/*
 * Answers the session's questions about a QMainWindow and passes on its requests; once the window
 * is destroyed the QPointer is null, so queries give false and requests do nothing.
 */
#include "MainWindowHandle.h"

#include <QMainWindow>

namespace Trovella {

MainWindowHandle::MainWindowHandle(QMainWindow* window, std::function<void()> closeWithoutAsking)
    : m_window(window)
    , m_closeWithoutAsking(std::move(closeWithoutAsking))
{
}

bool MainWindowHandle::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool MainWindowHandle::isKeyWindow() const
{
    return m_window && m_window->isActiveWindow();
}

void MainWindowHandle::bringToFront()
{
    if (!m_window)
        return;
    // Only the minimised flag goes: a maximised or full-screen window stays so.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void MainWindowHandle::closeWithoutAsking()
{
    // An empty function would throw when called, so a handle built without one ignores the
    // request.
    if (m_window && m_closeWithoutAsking)
        m_closeWithoutAsking();
}

} // namespace Trovella
