#pragma once

// Base of the small objects that own one secondary window of a catalogue window (the compare
// window, the magnifier palette, the Info inspector) and forget it when it goes away, whether the
// program dismisses it with close() or the user closes it. The owner's onClosed callback runs
// exactly once per window that was held, last, after the presenter has let go of the window, so it
// may destroy the presenter itself. Derived presenters build, fill and place their windows.
//
// Thread affinity: GUI thread only. Owned by its session's owner (usually through the session);
// owns the window it holds: destruction deletes it without calling onClosed.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace BranwickUI {

class WindowPresenter : public QObject {
    Q_OBJECT
public:
    // Requires: onClosed is callable.
    explicit WindowPresenter(std::function<void()> onClosed, QObject* parent = nullptr);
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;
    ~WindowPresenter() override;

    // The window while it exists; null before the first show and after the window ended.
    QWidget* window() const { return m_window; }

    // Hides the window from the program's side (no close event reaches it), forgets it and calls
    // onClosed. Does nothing without a window.
    void close();

    // Forgets a window that is closing on its own and calls onClosed; it is not hidden again.
    // Does nothing without a window.
    virtual void windowDidGoAway();

protected:
    // Brings the held window to the front and returns true; false when there is none.
    bool raiseWindow();
    // Takes a new window: it is not deleted by closing, the presenter watches it for the user's
    // close (the desktop's close key, Ctrl+W, included), and it is shown and activated.
    // Requires: no window is held.
    void showWindow(std::unique_ptr<QWidget> window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Stops watching and releases the window; the caller disposes of it.
    QWidget* detachWindow();
    void notifyClosed();

    QPointer<QWidget> m_window;
    const std::function<void()> m_onClosed;
    bool m_closeRequested = false;
};

} // namespace BranwickUI
