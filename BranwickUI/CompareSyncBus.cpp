/*
 * Passes one view's zoom and centre to the other registered views. Views register a callback under
 * an identity, and a leader publishes under its own so that its state does not come back to it.
 */
#include "CompareSyncBus.h"

#include "Branwick/ZoomMath.h"

#include <cmath>

namespace BranwickUI {

bool CompareSyncBus::State::isClose(const State& other, double zoomTolerance, double centreTolerance) const
{
    // Written so that a NaN anywhere fails every comparison.
    return std::abs(zoomRelativeToActual - other.zoomRelativeToActual) <= zoomTolerance
        && std::abs(visibleCenter.x() - other.visibleCenter.x()) <= centreTolerance
        && std::abs(visibleCenter.y() - other.visibleCenter.y()) <= centreTolerance;
}

double CompareSyncBus::magnification(double zoomRelativeToActual, double pointsPerPixel)
{
    // At 0.5 points per pixel a zoom of 1.0 gives 0.5, while 100 gives 50 and is limited to 40.
    return Branwick::ZoomMath::clamp(zoomRelativeToActual * pointsPerPixel);
}

bool CompareSyncBus::isUsableSize(double width, double height)
{
    return width > 1 && height > 1;
}

void CompareSyncBus::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_generation = 0;
}

void CompareSyncBus::registerFollower(Identity identity, Follower follower)
{
    m_followers[identity] = std::move(follower);
}

void CompareSyncBus::unregisterFollower(Identity identity)
{
    m_followers.erase(identity);
}

void CompareSyncBus::publish(Identity leader, const State& state)
{
    if (!m_enabled)
        return;
    ++m_generation;
    // A copy: a follower may register or unregister views while it applies the state.
    const std::map<Identity, Follower> followers = m_followers;
    // A follower unregistered during this loop is still called from the copy, so what it captures
    // must stay valid until then.
    for (const auto& [identity, follower] : followers) {
        if (identity != leader && follower)
            follower(state);
    }
}

} // namespace BranwickUI
