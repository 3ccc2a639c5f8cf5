/*
 * Holds the fixed table behind the menu bar's titles, shortcuts and item kinds, and answers
 * look-ups in it by command. A command's numeric value is its row's index, so menuItemInfo reads
 * the row directly without a search, and a compile-time check rejects a table whose rows are out
 * of step with the enum. The title and shortcut functions go through menuItemInfo and turn the
 * row's plain text into Qt values when called. The table is constant and nothing here changes
 * state. Whether a command needs a catalogue is not a column of the table but a separate list in
 * isApplicationLevel.
 */
#include "MenuCommand.h"

#include <array>
#include <cstddef>

namespace Trovella {

namespace {

using ItemKind = MenuItemInfo::Kind;
using C = MenuCommand;

// The array takes its size from the number of rows, and a row without a kind is a plain item. A
// row's place matters: newCatalogue has the value 0 and stands first, quit has the value 15 and
// stands sixteenth. A command inserted in the middle of the enum therefore needs its row at the
// same place here. The blank lines follow the menus and mean nothing to the code.
constexpr std::array items {
    MenuItemInfo { C::newCatalogue, "New Catalogue", "Ctrl+N" },
    MenuItemInfo { C::openCatalogue, "Open Catalogue\u2026", "Ctrl+O" },
    MenuItemInfo { C::openRecent, "Open Recent", "", ItemKind::submenu },
    MenuItemInfo { C::addMedia, "Add Media\u2026", "Ctrl+Shift+I" },
    MenuItemInfo { C::addMediaWithCriteria, "Add Media with Criteria\u2026", "Ctrl+Alt+Shift+I" },
    MenuItemInfo { C::rescanSources, "Rescan Sources", "Ctrl+Shift+R" },
    MenuItemInfo { C::reauthorizeSources, "Re-authorize Sources\u2026", "" },
    MenuItemInfo { C::resetFolderPath, "Reset Folder Path", "", ItemKind::submenu },
    MenuItemInfo { C::resetPaths, "Reset Paths\u2026", "" },
    MenuItemInfo { C::exportInformation, "Export Information\u2026", "" },
    MenuItemInfo { C::catalogueInfo, "Catalogue Info\u2026", "Ctrl+Alt+I" },
    MenuItemInfo { C::lockCatalogue, "Lock Catalogue", "Ctrl+Shift+L" },
    MenuItemInfo { C::close, "Close", "Ctrl+W" },
    MenuItemInfo { C::save, "Save\u2026", "Ctrl+S" },
    MenuItemInfo { C::saveAs, "Save As\u2026", "Ctrl+Shift+S" },
    MenuItemInfo { C::quit, "Quit", "Ctrl+Q" },

    MenuItemInfo { C::undo, "Undo", "Ctrl+Z" },
    MenuItemInfo { C::redo, "Redo", "Ctrl+Shift+Z" },
    MenuItemInfo { C::cut, "Cut", "Ctrl+X" },
    MenuItemInfo { C::copy, "Copy", "Ctrl+C" },
    MenuItemInfo { C::paste, "Paste", "Ctrl+V" },
    MenuItemInfo { C::selectAll, "Select All", "Ctrl+A" },
    MenuItemInfo { C::settings, "Settings\u2026", "Ctrl+," },

    MenuItemInfo { C::asList, "as List", "Ctrl+1", ItemKind::toggle },
    MenuItemInfo { C::asThumbnails, "as Thumbnails", "Ctrl+2", ItemKind::toggle },
    MenuItemInfo { C::asMedia, "as Media", "Ctrl+3", ItemKind::toggle },
    MenuItemInfo { C::sidebarInfo, "Info", "Ctrl+4", ItemKind::toggle },
    MenuItemInfo { C::sidebarOrganize, "Organize", "Ctrl+5", ItemKind::toggle },
    MenuItemInfo { C::sidebarSources, "Sources", "Ctrl+6", ItemKind::toggle },
    MenuItemInfo { C::infoInspector, "Info Inspector", "Ctrl+Alt+4", ItemKind::toggle },
    MenuItemInfo { C::sortBy, "Sort By", "", ItemKind::submenu },
    MenuItemInfo { C::arrange, "Arrange", "", ItemKind::submenu },
    MenuItemInfo { C::moveToTop, "Move to Top", "Ctrl+Shift+Up" },
    MenuItemInfo { C::moveToBottom, "Move to Bottom", "Ctrl+Shift+Down" },
    MenuItemInfo { C::moveToLocation, "Move to Location", "" },
    MenuItemInfo { C::moveAgain, "Move Again", "" },
    MenuItemInfo { C::filter, "Filter", "", ItemKind::submenu },
    MenuItemInfo { C::hideSelectedItems, "Hide Selected Items", "Ctrl+L" },
    MenuItemInfo { C::showOnlyHiddenItems, "Show Only Hidden Items", "Ctrl+Shift+H", ItemKind::toggle },
    MenuItemInfo { C::unhideAll, "Unhide All", "" },
    MenuItemInfo { C::thumbnailSize, "Thumbnail Size", "", ItemKind::submenu },
    MenuItemInfo { C::cellInfo, "Cell Info", "", ItemKind::submenu },
    MenuItemInfo { C::slideshow, "Slideshow", "", ItemKind::submenu },
    MenuItemInfo { C::startSlideshow, "Start Slideshow", "Ctrl+Alt+P" },
    MenuItemInfo { C::playInWindow, "Play in Window", "" },
    MenuItemInfo { C::toggleSidebar, "Hide Sidebar", "Ctrl+Alt+S" },
    MenuItemInfo { C::toggleFullScreen, "Enter Full Screen", "F11" },

    MenuItemInfo { C::zoomIn, "Zoom In", "Ctrl++" },
    MenuItemInfo { C::zoomOut, "Zoom Out", "Ctrl+-" },
    MenuItemInfo { C::actualSize, "Actual Size", "Ctrl+0" },
    MenuItemInfo { C::zoomToFit, "Zoom to Fit", "Ctrl+9" },
    MenuItemInfo { C::zoomTo, "Zoom To", "", ItemKind::submenu },
    MenuItemInfo { C::zoomPresetFit, "Fit in Window", "", ItemKind::toggle },
    MenuItemInfo { C::zoomPresetFitWidth, "Fit Width", "", ItemKind::toggle },
    MenuItemInfo { C::zoomPresetFitHeight, "Fit Height", "", ItemKind::toggle },
    MenuItemInfo { C::zoomPreset100, "100%", "", ItemKind::toggle },
    MenuItemInfo { C::zoomPreset200, "200%", "", ItemKind::toggle },
    MenuItemInfo { C::zoomPreset400, "400%", "", ItemKind::toggle },
    MenuItemInfo { C::rotateCounterclockwise, "Rotate Counterclockwise", "Ctrl+R" },
    MenuItemInfo { C::rotateClockwise, "Rotate Clockwise", "Ctrl+Alt+R" },
    // "<" alone: typing it into a text field still types it, as fields take printable keys first.
    MenuItemInfo { C::toggleMagnifier, "Show Magnifier", "<" },
    MenuItemInfo { C::resetPalette, "Reset Palette", "" },
    MenuItemInfo { C::rebuildThumbnail, "Rebuild Thumbnail", "" },
    MenuItemInfo { C::setPosterFrame, "Set Poster Frame", "" },
    MenuItemInfo { C::analyze, "Analyze", "", ItemKind::submenu },
    MenuItemInfo { C::pixelInspector, "Pixel Inspector", "", ItemKind::toggle },
    MenuItemInfo { C::histogram, "Histogram", "", ItemKind::toggle },
    MenuItemInfo { C::clippingWarning, "Clipping Warning", "", ItemKind::toggle },
    MenuItemInfo { C::removeFromCatalogue, "Remove from Catalogue", "Ctrl+Backspace" },

    MenuItemInfo { C::find, "Find", "Ctrl+F" },
    MenuItemInfo { C::compare, "Compare", "Ctrl+Alt+C" },
    MenuItemInfo { C::findDuplicates, "Find Duplicates\u2026", "Ctrl+Shift+D" },
    MenuItemInfo { C::findSimilarImages, "Find Similar Images\u2026", "" },
    MenuItemInfo { C::advancedSearch, "Advanced Search", "Ctrl+Shift+F", ItemKind::toggle },
    MenuItemInfo { C::showLastImport, "Show Last Import", "", ItemKind::toggle },

    MenuItemInfo { C::newAlbum, "New Album\u2026", "Ctrl+Alt+N" },
    MenuItemInfo { C::newFolder, "New Folder\u2026", "Ctrl+Alt+Shift+N" },
    MenuItemInfo { C::newSmartAlbum, "New Smart Album\u2026", "" },
    MenuItemInfo { C::addToAlbum, "Add to Album", "", ItemKind::submenu },
    MenuItemInfo { C::removeFromAlbum, "Remove from Album", "" },
    MenuItemInfo { C::setAlbumCover, "Set as Album Cover", "" },
    MenuItemInfo { C::clearAlbumCover, "Clear Album Cover", "" },
    MenuItemInfo { C::moveToFolder, "Move to Folder", "", ItemKind::submenu },
    MenuItemInfo { C::removeFromFolder, "Remove from Folder", "" },
    MenuItemInfo { C::editQuery, "Edit Query\u2026", "" },

    MenuItemInfo { C::minimize, "Minimize", "Ctrl+M" },

    MenuItemInfo { C::trovellaHelp, "Trovella Help", "F1" },
    MenuItemInfo { C::checkForUpdates, "Check for Updates\u2026", "" },
    MenuItemInfo { C::about, "About Trovella", "" },
};

// Compares the position of a row with the value of its command. Two equal commands, a swapped pair
// or a row left out between others makes some position differ, and the result is false.
constexpr bool inEnumOrder()
{
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (static_cast<std::size_t>(items[index].command) != index)
            return false;
    }
    return true;
}
// Runs while compiling, so a misplaced row stops the build instead of giving a command the title
// and shortcut of its neighbour.
static_assert(inEnumOrder(), "the table lists every command once, in the order of MenuCommand");

} // namespace

// The span points into the constant table and copies nothing. It stays valid for the whole run of
// the program, as do the references from menuItemInfo.
std::span<const MenuItemInfo> allMenuItems()
{
    return items;
}

// Precondition: the command is one of the enumerators. The value is used as an index with no range
// check, so a number cast to MenuCommand from elsewhere must be checked before it gets here.
const MenuItemInfo& menuItemInfo(MenuCommand command)
{
    return items[static_cast<std::size_t>(command)];
}

// PortableText reads the key names as the table writes them, whatever the user's language or
// platform. An empty text gives an empty sequence, which is how a command without a shortcut is
// reported.
QKeySequence shortcut(MenuCommand command)
{
    return QKeySequence(QString::fromUtf8(menuItemInfo(command).shortcut), QKeySequence::PortableText);
}

// Goes through the parsed sequence instead of returning the table's text, since the table has the
// portable spelling and the user should see the platform's. An empty sequence gives an empty
// string.
QString shortcutText(MenuCommand command)
{
    return shortcut(command).toString(QKeySequence::NativeText);
}

// Decodes as UTF-8 because some titles hold the ellipsis character, which takes several bytes.
// Titles that change with the session are not known here.
QString defaultTitle(MenuCommand command)
{
    return QString::fromUtf8(menuItemInfo(command).title);
}

bool isApplicationLevel(MenuCommand command)
{
    // Lists the exceptions only. A new command falls to the default and counts as needing a
    // catalogue until it is added here. Cut, copy and paste belong to the list because their
    // routes act on the widget with the keyboard focus and not on a session.
    switch (command) {
    case C::newCatalogue:
    case C::openCatalogue:
    case C::openRecent:
    case C::close:
    case C::quit:
    case C::cut:
    case C::copy:
    case C::paste:
    case C::settings:
    case C::toggleSidebar:
    case C::toggleFullScreen:
    case C::minimize:
    case C::trovellaHelp:
    case C::checkForUpdates:
    case C::about:
        return true;
    default:
        return false;
    }
}

} // namespace Trovella
