/*
 * Maps view modes to their stored text, titles and shortcut digit. Parsing and the digit both
 * search allViewModes, so a mode left out of that array could be neither read back nor given a
 * key.
 */
#include "ViewMode.h"

namespace Branwick {

QString rawValue(ViewMode mode)
{
    switch (mode) {
    case ViewMode::list:
        return QStringLiteral("list");
    case ViewMode::thumbnails:
        return QStringLiteral("thumbnails");
    case ViewMode::media:
        return QStringLiteral("media");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

std::optional<ViewMode> viewModeFromRaw(const QString& raw)
{
    for (ViewMode mode : allViewModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString title(ViewMode mode)
{
    switch (mode) {
    case ViewMode::list:
        return QStringLiteral("List");
    case ViewMode::thumbnails:
        return QStringLiteral("Thumbnails");
    case ViewMode::media:
        return QStringLiteral("Media");
    }
    return {};
}

QString menuTitle(ViewMode mode)
{
    return QStringLiteral("as ") + title(mode);
}

QChar keyEquivalent(ViewMode mode)
{
    for (std::size_t index = 0; index < allViewModes.size(); ++index) {
        // Index 0 gives '1'; this yields digits for up to nine modes.
        if (allViewModes[index] == mode)
            return QChar(char16_t(u'1' + index));
    }
    return {};
}

} // namespace Branwick
