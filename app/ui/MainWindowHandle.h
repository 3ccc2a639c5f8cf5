#pragma once

// What the session knows of a catalogue window (its WindowHandle), over a QMainWindow.
// Thread affinity: GUI thread only. Owned by the catalogue window it describes; the session only
// points at it while the window is attached.

#include "app/session/WindowHandle.h"

#include <QPointer>

#include <functional>

class QMainWindow;

namespace Trovella {

class MainWindowHandle : public WindowHandle {
public:
    // closeWithoutAsking closes the window past its close guard.
    MainWindowHandle(QMainWindow* window, std::function<void()> closeWithoutAsking);

    bool isVisible() const override;
    bool isKeyWindow() const override;
    void bringToFront() override;
    void closeWithoutAsking() override;

private:
    QPointer<QMainWindow> m_window;
    std::function<void()> m_closeWithoutAsking;
};

} // namespace Trovella
