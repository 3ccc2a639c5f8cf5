/*
 * The setters ignore an equal value and store a new one before emitting its signal, so directly
 * connected slots already read the new state.
 */
#include "ViewerSession.h"

#include "ContentType.h"

namespace Branwick {

bool ViewerItem::isAnimated() const
{
    // A missing or unknown type counts as not animated; a GIF counts as animated even with one
    // frame, since only its type is examined.
    if (!contentTypeIdentifier)
        return false;
    const std::optional<ContentType> type = ContentType::fromIdentifier(*contentTypeIdentifier);
    return type && type->identifier == QLatin1String("com.compuserve.gif");
}

void ViewerSession::setPaletteSourceImage(ViewerImageRef image)
{
    // Compares pointers, so another decode of the same picture is a change.
    if (m_paletteSourceImage == image)
        return;
    m_paletteSourceImage = std::move(image);
    Q_EMIT paletteSourceImageChanged();
}

void ViewerSession::setActiveZoomController(ZoomController* controller)
{
    if (m_activeZoomController == controller)
        return;
    m_activeZoomController = controller;
    Q_EMIT activeZoomControllerChanged();
}

void ViewerSession::setActivePlaybackController(PlaybackController* controller)
{
    if (m_activePlaybackController == controller)
        return;
    m_activePlaybackController = controller;
    Q_EMIT activePlaybackControllerChanged();
}

void ViewerSession::setViewerFallback(const std::optional<ViewerFallback>& fallback)
{
    if (m_viewerFallback == fallback)
        return;
    m_viewerFallback = fallback;
    Q_EMIT viewerFallbackChanged();
}

} // namespace Branwick
