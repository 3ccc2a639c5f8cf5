#include "MediaKind.h"

namespace Branwick {

QString title(MediaKind kind)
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

} // namespace Branwick
