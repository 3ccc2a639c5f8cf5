#pragma once

// One catalogue window's magnifier: on or off, its style while on, its step, and the pointer over
// the viewer's image. While the glass is over the image the system cursor is hidden; the model
// hides and shows it strictly in pairs, and shows it again if it is destroyed while hiding it.
//
// Thread affinity: GUI thread only. Owned by the session (one per window, created with it).

#include "Magnifier.h"
#include "ViewerSource.h"

#include <QObject>

#include <functional>
#include <optional>

namespace Branwick {

class MagnifierModel : public QObject {
    Q_OBJECT
public:
    // setCursorHidden(true) hides the system cursor and setCursorHidden(false) shows it again.
    explicit MagnifierModel(std::function<void(bool)> setCursorHidden, QObject* parent = nullptr);
    ~MagnifierModel() override;

    bool isOn() const { return m_isOn; }
    MagnifierStep step() const { return m_step; }
    std::optional<MagnifierStyle> activeStyle() const { return m_activeStyle; }
    const std::optional<PointerReading>& reading() const { return m_reading; }
    bool cursorHidden() const { return m_cursorHidden; }
    bool showsGlass() const { return m_isOn && m_activeStyle == MagnifierStyle::glass; }

    // Plain toggle: on in style, or off. With switching, an on magnifier in another style turns to
    // style and stays on. Always true (the key was used).
    bool toggle(MagnifierStyle style, bool switching);
    // Off; false when it was off already.
    bool dismiss();
    void setStep(int percent);
    // While on, steps by increments (kept within the ends); answers whether it is on.
    bool adjustStep(int increments);
    void setReading(const std::optional<PointerReading>& reading);
    void clearReading() { setReading(std::nullopt); }

Q_SIGNALS:
    void changed(); // isOn, step, activeStyle or cursorHidden
    void readingChanged();

private:
    void updateCursor();

    std::function<void(bool)> m_setCursorHidden;
    bool m_isOn = false;
    MagnifierStep m_step = MagnifierStep::defaultStep();
    std::optional<MagnifierStyle> m_activeStyle;
    std::optional<PointerReading> m_reading;
    bool m_cursorHidden = false;
};

} // namespace Branwick
