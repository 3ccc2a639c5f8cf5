#pragma once

// The handle through which code outside the inline player reaches it: the viewer's Space key
// toggles playback and the poster-frame command reads the position. The player installs its own
// behaviour; before that, and after the player has gone, toggling does nothing and there is no time.
//
// Thread affinity: GUI thread only. Owned by the viewer pane; the session borrows it while the pane
// is shown.

#include <QObject>

#include <functional>
#include <optional>

namespace Branwick {

class PlaybackController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void install(std::function<void()> togglePlayPause, std::function<std::optional<double>()> currentTime)
    {
        m_toggle = std::move(togglePlayPause);
        m_currentTime = std::move(currentTime);
    }
    void uninstall()
    {
        m_toggle = nullptr;
        m_currentTime = nullptr;
    }

    void togglePlayPause() const
    {
        if (m_toggle)
            m_toggle();
    }
    // Seconds into the file; none without a player or a valid, finite position.
    std::optional<double> currentTime() const { return m_currentTime ? m_currentTime() : std::nullopt; }

private:
    std::function<void()> m_toggle;
    std::function<std::optional<double>()> m_currentTime;
};

} // namespace Branwick
