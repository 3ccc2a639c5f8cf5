/*
 * Maps a media kind to its plural title, singular title or symbol name, with one independent
 * switch per function. The switches have no default branch, so a value outside the three kinds
 * drops out of them and gives an empty string.
 */
#include "MediaKind.h"

namespace Branwick {

QString title(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
        return QStringLiteral("Images");
    case MediaKind::video:
        return QStringLiteral("Videos");
    case MediaKind::audio:
        return QStringLiteral("Audio");
    }
    return {};
}

QString singularTitle(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
        return QStringLiteral("Image");
    case MediaKind::video:
        return QStringLiteral("Video");
    case MediaKind::audio:
        return QStringLiteral("Audio");
    }
    return {};
}

QString symbolName(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
        return QStringLiteral("photo");
    case MediaKind::video:
        return QStringLiteral("film");
    case MediaKind::audio:
        return QStringLiteral("waveform");
    }
    return {};
}

} // namespace Branwick
