#pragma once

// Carries the zoom and scroll position of the compare pane the user is zooming or scrolling to every
// other pane of the window, while Scroll Lock is on. Panes are known only by an identity (an address
// never dereferenced); zoom travels relative to actual pixels, so panes on screens of different
// density show the same image pixels per device pixel.
//
// Thread affinity: GUI thread only. Owned by the compare content; panes keep a pointer while they
// exist. Not observable: followers are called directly.

#include <QPointF>

#include <cstdint>
#include <functional>
#include <map>

namespace BranwickUI {

class CompareSyncBus {
public:
    struct State {
        // 1.0 is one image pixel per device pixel.
        double zoomRelativeToActual = 1.0;
        // The centre of the visible part as fractions of the image's width and height.
        QPointF visibleCenter { 0.5, 0.5 };
        // Exact, field by field (QPointF's own comparison is fuzzy).
        bool operator==(const State& other) const
        {
            return zoomRelativeToActual == other.zoomRelativeToActual && visibleCenter.x() == other.visibleCenter.x()
                && visibleCenter.y() == other.visibleCenter.y();
        }

        // Zooms within zoomTolerance and each centre coordinate within centreTolerance, inclusive;
        // false for any difference that is not a number.
        bool isClose(const State& other, double zoomTolerance, double centreTolerance) const;
    };
    using Identity = const void*;
    using Follower = std::function<void(const State&)>;

    // The magnification that shows a zoom on a display of that many points per device pixel,
    // limited to 0.02 ... 40.
    static double magnification(double zoomRelativeToActual, double pointsPerPixel);
    // A visible area takes part in sync only when it is wider and taller than 1 point.
    static bool isUsableSize(double width, double height);

    bool isEnabled() const { return m_enabled; }
    // Turning sync off also counts the deliveries from 0 again; followers stay registered.
    void setEnabled(bool enabled);
    // States delivered since sync was last turned off.
    std::uint64_t generation() const { return m_generation; }

    // Replaces a follower already registered under the identity.
    void registerFollower(Identity identity, Follower follower);
    void unregisterFollower(Identity identity);
    std::size_t followerCount() const { return m_followers.size(); }

    // While enabled: counts one delivery and calls every follower but the leader's, synchronously,
    // as they were registered when the call began. Dropped while disabled.
    void publish(Identity leader, const State& state);

private:
    bool m_enabled = false;
    std::map<Identity, Follower> m_followers;
    std::uint64_t m_generation = 0;
};

} // namespace BranwickUI
