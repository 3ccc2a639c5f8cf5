/*
 * Builds the menu's entries from the inputs alone, in tier order, with the divider and the
 * regenerate entry last. Each entry carries its command as an integer, and a tier's entry also its
 * pixel size as the argument.
 */
#include "ThumbnailSizeMenuModel.h"

namespace Trovella {

std::vector<MenuEntry> thumbnailSizeMenuEntries(const ThumbnailSizeInputs& in)
{
    std::vector<MenuEntry> entries;
    for (ThumbnailTier tier : allThumbnailTiers) {
        MenuEntry entry = MenuEntry::make(MenuEntry::Kind::toggle);
        entry.title = title(tier) + QStringLiteral(" (") + QString::number(pixelSize(tier)) + QStringLiteral(" px)");
        entry.checked = tier == in.tier;
        // With 256 px stored in a locked catalogue that has items, a 512 px tier would be
        // disabled, since 256 < 512.
        entry.enabled = !(in.isLocked && in.hasItems && in.storedPixels < pixelSize(tier));
        entry.command = int(ThumbnailSizeCommand::selectTier);
        entry.argument = pixelSize(tier);
        entries.push_back(std::move(entry));
    }
    entries.push_back(MenuEntry::divider());
    MenuEntry regenerate = MenuEntry::make(MenuEntry::Kind::action);
    regenerate.title
        = QStringLiteral("Regenerate Thumbnails at ") + QString::number(pixelSize(in.tier)) + QStringLiteral(" px");
    // Any difference in size counts, larger or smaller; when the stored size already equals the
    // current tier's, there is nothing to regenerate.
    regenerate.enabled = !in.isLocked && in.hasItems && in.storedPixels != pixelSize(in.tier);
    regenerate.command = int(ThumbnailSizeCommand::regenerate);
    entries.push_back(std::move(regenerate));
    return entries;
}

} // namespace Trovella
