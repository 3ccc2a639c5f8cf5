#pragma once

// What the session may know of the window that shows it, without depending on widgets: the window
// layer implements it. Thread affinity: GUI thread only.

namespace Trovella {

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;
    // De-minimise, raise and activate.
    virtual void bringToFront() = 0;
    // Closes without asking again (after a successful save from the close guard).
    virtual void closeWithoutAsking() = 0;
};

} // namespace Trovella
