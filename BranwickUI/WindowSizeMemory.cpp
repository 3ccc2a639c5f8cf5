/*
 * Applies a stored window size once and afterwards stores new ones when they have settled.
 * install() queues restore() for the event loop; restore() fits the size to the screen and records
 * it in m_applied, and eventFilter() compares later resizes with it. A differing size starts the
 * settle timer, which ends in saveNow(), as does a close or hide while the timer still runs.
 */
#include "WindowSizeMemory.h"

#include <QEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

#include <cmath>
#include <optional>

namespace BranwickUI {

namespace {
std::optional<int> soundSide(const QSettings& settings, const QString& key)
{
    bool isNumber = false;
    const double value = settings.value(key).toDouble(&isNumber);
    if (!isNumber || !std::isfinite(value) || value <= 0 || value > WindowSizeMemory::largestSide)
        return std::nullopt;
    const int side = int(std::lround(value));
    // A small fraction passes the check above but can round to nothing: 0.4 becomes 0 and is
    // refused, 0.5 becomes 1.
    if (side < 1)
        return std::nullopt;
    return side;
}
} // namespace

QSize WindowSizeMemory::storedSize(const QSettings& settings, const QString& widthKey, const QString& heightKey)
{
    const std::optional<int> width = soundSide(settings, widthKey);
    const std::optional<int> height = soundSide(settings, heightKey);
    if (!width || !height)
        return defaultSize;
    return QSize(*width, *height);
}

void WindowSizeMemory::saveSize(QSettings& settings, const QString& widthKey, const QString& heightKey, QSize size)
{
    settings.setValue(widthKey, double(size.width()));
    settings.setValue(heightKey, double(size.height()));
}

void WindowSizeMemory::install(QWidget* window, QSettings& settings, const QString& widthKey, const QString& heightKey)
{
    Q_ASSERT(window);
    if (window->findChild<WindowSizeMemory*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new WindowSizeMemory(window, settings, widthKey, heightKey);
}

WindowSizeMemory::WindowSizeMemory(
    QWidget* window, QSettings& settings, const QString& widthKey, const QString& heightKey)
    : QObject(window)
    , m_window(window)
    , m_settings(settings)
    , m_widthKey(widthKey)
    , m_heightKey(heightKey)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &WindowSizeMemory::saveNow);
    window->installEventFilter(this);
    // A child of the window: a window deleted before this runs takes the call with it.
    QTimer::singleShot(0, this, &WindowSizeMemory::restore);
}

QSize WindowSizeMemory::fitted(QSize size, QSize room, QSize frame)
{
    if (room.isEmpty())
        return size;
    // With a room of 1366 × 768 and a frame of 0 × 30, a size of 1200 × 800 becomes 1200 × 738.
    // The floor of 1 × 1 keeps a frame larger than the room from giving a negative limit.
    const QSize most = (room - frame).expandedTo(QSize(1, 1));
    return size.boundedTo(most);
}

void WindowSizeMemory::restore()
{
    QSize size = storedSize(m_settings, m_widthKey, m_heightKey);
    // Window managers here don't fit a window to the screen: a size from a larger display, or the
    // default on a small laptop, would leave the window's bottom, and its status bar, off-screen.
    if (const QScreen* screen = m_window->screen()) {
        QSize frame = m_window->frameGeometry().size() - m_window->geometry().size();
        if (frame.isNull()) // not framed yet: allow for a title bar
            frame = QSize(0, m_window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
        size = fitted(size, screen->availableGeometry().size(), frame);
    }
    // Both members are set before resize(), which can deliver the Resize event during the call;
    // the filter must already know this size to ignore it.
    m_applied = size;
    m_restored = true;
    if (m_window->size() != size)
        m_window->resize(size);
}

void WindowSizeMemory::saveNow()
{
    m_settle.stop();
    saveSize(m_settings, m_widthKey, m_heightKey, m_window->size());
}

bool WindowSizeMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize: {
        if (!m_restored)
            break;
        if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
            // Drops a pending save, which would otherwise store the maximized or full-screen size,
            // since saveNow() reads the size the window has when the timer fires.
            m_settle.stop();
            break;
        }
        if (m_applied.isValid() && m_window->size() == m_applied)
            break;
        // Once the size has differed, the restored one loses its exemption, so dragging back to
        // exactly that size is stored too. Each further resize restarts the 300 ms wait.
        m_applied = QSize();
        m_settle.start();
        break;
    }
    case QEvent::Close:
    case QEvent::Hide:
        // A resize that ended just before closing still counts.
        if (m_settle.isActive())
            saveNow();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace BranwickUI
