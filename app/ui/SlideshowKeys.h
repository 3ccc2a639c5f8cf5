#pragma once

// The slideshow's keys, shared by the full-screen window and the in-window show: Return and keypad
// Enter pin the heads-up display, Space plays and pauses, Escape stops, the arrows step, and the
// number-row digits 0 to 5 rate (by physical position; keypad digits do not count). The in-window
// handler watches the catalogue window's key presses while its show is on screen, leaving keys
// typed into text fields, Ctrl shortcuts and other windows' keys alone.
// Thread affinity: GUI thread only.

#include "Branwick/SlideshowModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace Trovella {

enum class SlideshowKey { togglePin, togglePlay, stop, previous, next, rate };

struct SlideshowKeyAction {
    SlideshowKey key;
    int rating = 0;
    bool operator==(const SlideshowKeyAction&) const = default;
};

// What a key press does in a show; none lets it through. Ctrl is never taken; Alt blocks a digit.
std::optional<SlideshowKeyAction> slideshowKeyAction(const QKeyEvent& event);

// Runs an action on a model; stop calls onStop.
void runSlideshowKey(
    const SlideshowKeyAction& action, Branwick::SlideshowModel& model, const std::function<void()>& onStop);

class InWindowSlideshowKeyHandler : public QObject {
    Q_OBJECT
public:
    // Watches key presses of window (none: any active window) from now until destruction.
    InWindowSlideshowKeyHandler(
        QWidget* window, Branwick::SlideshowModel& model, std::function<void()> onStop, QObject* parent = nullptr);
    ~InWindowSlideshowKeyHandler() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    Branwick::SlideshowModel& m_model;
    std::function<void()> m_onStop;
};

} // namespace Trovella
