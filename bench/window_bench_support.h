#pragma once

// What the benchmarks that drive a whole window share: an application that times every event the
// main thread handles and notes the end of each window repaint, and turning the event loop until
// something holds.

#include "bench_support.h"

#include "BranwickUI/AppStyle.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"

#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Trovella::Bench {

struct EventTime {
    double milliseconds = 0;
    QEvent::Type type = QEvent::None;
    std::string receiver;
};

// Times every event the main thread handles at the outermost level (nested sends are part of
// the event that made them) and notes when a window repaint ends.
class TimedApplication : public QApplication {
public:
    // The application's own style, as the window is drawn with it.
    TimedApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
        setStyle(new BranwickUI::AppStyle);
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        ++m_depth;
        const auto start = Clock::now();
        m_eventStart = start;
        if (m_noteProcessorAtStart)
            m_eventStartProcessor = threadMilliseconds();
        const bool result = QApplication::notify(receiver, event);
        const auto end = Clock::now();
        --m_depth;
        const double milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
        if (milliseconds > m_longest.milliseconds)
            m_longest = { milliseconds, type, className };
        if (m_logAbove && milliseconds >= *m_logAbove)
            m_logged.push_back({ start, { milliseconds, type, className } });
        if (type == QEvent::UpdateRequest) {
            m_lastPaintEnd = end;
            m_lastPaintProcessor = threadMilliseconds();
            ++m_paints;
        }
        return result;
    }

    // Notes every event of at least this many milliseconds, with its start, until takeLogged().
    void logEventsAbove(double milliseconds) { m_logAbove = milliseconds; }
    std::vector<std::pair<Clock::time_point, EventTime>> takeLogged() { return std::exchange(m_logged, {}); }

    // When the outermost event being handled began, and the main thread's processor time then
    // (noted only once asked for): a slot may run after others that the same event set off.
    Clock::time_point eventStart() const { return m_eventStart; }
    void noteProcessorAtEventStart() { m_noteProcessorAtStart = true; }
    double eventStartProcessor() const { return m_eventStartProcessor; }

    // The longest event since the last call, and starts again.
    EventTime takeLongest() { return std::exchange(m_longest, EventTime {}); }
    long paints() const { return m_paints; }
    Clock::time_point lastPaintEnd() const { return m_lastPaintEnd; }
    double lastPaintProcessor() const { return m_lastPaintProcessor; }

private:
    int m_depth = 0;
    EventTime m_longest;
    long m_paints = 0;
    Clock::time_point m_lastPaintEnd;
    double m_lastPaintProcessor = 0;
    Clock::time_point m_eventStart;
    bool m_noteProcessorAtStart = false;
    double m_eventStartProcessor = 0;
    std::optional<double> m_logAbove;
    std::vector<std::pair<Clock::time_point, EventTime>> m_logged;
};

inline QString describe(const EventTime& event)
{
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event.type);
    return QStringLiteral("%1 ms, %2 to %3")
        .arg(event.milliseconds, 0, 'f', 2)
        .arg(type ? QString::fromLatin1(type) : QString::number(int(event.type)))
        .arg(QString::fromStdString(event.receiver));
}

// Turns the event loop until done() holds or the time is up.
template <class Done> bool turnUntil(Done done, double milliseconds)
{
    // The loop sleeps until an event or the next tick, as the application's own would: a loop that
    // spins would add its own processor time to what the main thread is measured to spend.
    QTimer tick;
    tick.start(2);
    const auto start = Clock::now();
    while (!done()) {
        if (millisecondsSince(start) > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void turnFor(double milliseconds)
{
    turnUntil([] { return false; }, milliseconds);
}

// Opens the package in a catalogue window of the delegate's, 1400 × 900, and waits until it shows
// the catalogue's items and is exposed. Throws when no window comes or the opening fails.
inline CatalogueWindow* openInWindow(AppDelegate& delegate, const QString& package)
{
    delegate.openPaths({ package });
    CatalogueWindow* window = nullptr;
    turnUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<CatalogueWindow*>(widget))
                    window = candidate;
            }
            return window != nullptr;
        },
        10000);
    if (!window)
        throw std::runtime_error("no catalogue window opened");
    window->resize(1400, 900);
    CatalogueSession& session = window->session();
    if (!turnUntil([&] { return !session.isOpening() && session.itemCount() > 0; }, 600000))
        throw std::runtime_error("the catalogue did not open");
    if (session.lastErrorMessage())
        throw std::runtime_error(session.lastErrorMessage()->toStdString());
    turnUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000);
    return window;
}

// A catalogue window on package with preferences of its own in preferencesFile, so that no
// benchmark reads or changes the user's.
class BenchWindow {
public:
    BenchWindow(const QString& preferencesFile, const QString& package)
        : m_preferences(preferencesFile, QSettings::IniFormat)
        , m_delegate(servicesWith(&m_preferences))
        , m_window(openInWindow(m_delegate, package))
    {
    }
    // Torn down as quitting tears a window down, so its session's temporary files go with it.
    ~BenchWindow() { delete m_window.data(); }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;
    CatalogueWindow* window() const { return m_window; }

private:
    static SessionServices servicesWith(QSettings* preferences)
    {
        SessionServices services;
        services.preferences = preferences;
        return services;
    }

    QSettings m_preferences;
    AppDelegate m_delegate;
    QPointer<CatalogueWindow> m_window;
};

} // namespace Trovella::Bench
