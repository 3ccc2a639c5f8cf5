/*
 * Keeps one window's geometry under one settings key. The stored bytes are applied before the
 * filter object exists, so the restore itself triggers no save; from the first show on, the
 * window's own events drive the writes.
 */
#include "WindowFrameMemory.h"

#include <QEvent>
#include <QSettings>
#include <QWidget>

namespace BranwickUI {

bool WindowFrameMemory::install(QWidget* window, QSettings& settings, const QString& key)
{
    Q_ASSERT(window);
    const QByteArray stored = settings.value(key).toByteArray();
    // A missing key gives an empty byte array, which skips restoreGeometry() and returns false;
    // the window is watched all the same.
    const bool restored = !stored.isEmpty() && window->restoreGeometry(stored);
    new WindowFrameMemory(window, settings, key);
    return restored;
}

WindowFrameMemory::WindowFrameMemory(QWidget* window, QSettings& settings, QString key)
    : QObject(window)
    , m_window(window)
    , m_settings(settings)
    , m_key(std::move(key))
{
    window->installEventFilter(this);
}

void WindowFrameMemory::save()
{
    m_settings.setValue(m_key, m_window->saveGeometry());
}

bool WindowFrameMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        m_shown = true;
        save();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (m_shown && m_window->isVisible())
            save();
        break;
    case QEvent::Hide:
        // Hidden already, with the frame it had on screen.
        if (m_shown)
            save();
        break;
    default:
        break;
    }
    return false;
}

} // namespace BranwickUI
