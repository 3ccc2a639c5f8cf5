// The window's pure rules, without widgets: the toolbar's show/enable/help predicates, the status
// bar's texts, the Sort By, Thumbnail Size and View menus, the window subtitle and the drop refusal order.

#include "QStringPrinting.h"
#include "app/ui/ActivityProgressIndicator.h"
#include "app/ui/DropDecision.h"
#include "app/ui/SortMenuModel.h"
#include "app/ui/StatusBarText.h"
#include "app/ui/ThumbnailSizeMenuModel.h"
#include "app/ui/ToolbarModel.h"
#include "app/ui/ViewMenuModel.h"
#include "app/ui/WindowSubtitle.h"

#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace Trovella;
using Branwick::SortComparator;
using Branwick::SortField;
using Branwick::ViewMode;

namespace {

// --- Toolbar ---

struct ToolbarCase {
    // Serves twice: PrintTo writes it as the parameter's value and Hold appends it to a failed
    // expectation. Since holds folds several conditions into one bool, a failure shows this
    // sentence but not which condition broke.
    const char* what;
    // Changes a default-constructed ToolbarInputs, so a case names just the inputs it is about.
    // The rest keep their defaults, and a changed default can therefore break cases that never
    // mention it.
    std::function<void(ToolbarInputs&)> given;
    std::function<bool(const ToolbarState&)> holds;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the same unnamed namespace
// as ToolbarCase. Without it, gtest would print the struct as raw bytes.
void PrintTo(const ToolbarCase& c, std::ostream* out)
{
    *out << c.what;
}

class ToolbarPredicates : public testing::TestWithParam<ToolbarCase> { };

TEST_P(ToolbarPredicates, Hold)
{
    // Built afresh for each case, so nothing one case sets can reach the next.
    ToolbarInputs in;
    GetParam().given(in);
    EXPECT_TRUE(GetParam().holds(toolbarState(in))) << GetParam().what;
}

// gtest numbers the cases by position (Cases/ToolbarPredicates.Hold/0 and so on). A case inserted
// in the middle renumbers those after it, which matters to anyone who filters by number.
INSTANTIATE_TEST_SUITE_P(Cases, ToolbarPredicates,
    testing::Values(
        ToolbarCase { "the media view shows the navigation, stepping as the focus allows",
            [](ToolbarInputs& in) {
                // canStepBack is left alone, so this case also relies on its default to find the
                // previous button disabled while the next one is enabled.
                in.viewMode = ViewMode::media;
                in.canStepForward = true;
            },
            [](const ToolbarState& s) { return s.showsMediaNavigation && !s.previousEnabled && s.nextEnabled; } },
        ToolbarCase { "the grid and the list show no navigation", [](ToolbarInputs& in) { in.canStepBack = true; },
            [](const ToolbarState& s) { return !s.showsMediaNavigation && !s.previousEnabled; } },
        ToolbarCase { "tiles hide the navigation even in the media view",
            [](ToolbarInputs& in) {
                in.viewMode = ViewMode::media;
                in.showsTiles = true;
            },
            [](const ToolbarState& s) { return !s.showsMediaNavigation; } },
        ToolbarCase { "Back names the list it returns to",
            [](ToolbarInputs& in) { in.mediaReturnMode = ViewMode::list; },
            [](const ToolbarState& s) { return s.mediaBackHelp == QStringLiteral("Return to List (Esc or Return)"); } },
        ToolbarCase { "back to parent names the folder; absent in a review",
            [](ToolbarInputs& in) { in.backDestinationName = QStringLiteral("Trips"); },
            [](const ToolbarState& s) {
                return s.showsBackToParent && s.backToParentHelp == QStringLiteral("Return to Trips");
            } },
        ToolbarCase { "a review hides back to parent",
            [](ToolbarInputs& in) {
                // A destination name alone shows the control, as the case above proves. It is set
                // here so that the hidden control can be put down to the review and not to a
                // missing name.
                in.backDestinationName = QStringLiteral("All Albums");
                in.showsReview = true;
            },
            [](const ToolbarState& s) { return !s.showsBackToParent; } },
        ToolbarCase { "indicators show for each running job at once",
            [](ToolbarInputs& in) {
                // Two of the three jobs run and the regeneration stays at its default. The case
                // thus checks both that indicators can show side by side and that an idle job
                // shows none.
                in.isImporting = true;
                in.isExporting = true;
            },
            [](const ToolbarState& s) {
                return s.showsImportIndicator && !s.showsRegenerationIndicator && s.showsExportIndicator;
            } },
        ToolbarCase { "a locked catalogue shows the lock on, offering to unlock",
            [](ToolbarInputs& in) { in.isLocked = true; },
            [](const ToolbarState& s) {
                // The help text names what a click would do, not the present state: a checked lock
                // offers to unlock.
                return s.lockChecked && s.lockHelp == QStringLiteral("Unlock the catalogue");
            } },
        ToolbarCase { "Alt turns the rotate control clockwise", [](ToolbarInputs& in) { in.isOptionDown = true; },
            [](const ToolbarState& s) {
                // Title and command are checked together because they must switch together. If
                // just one followed the Alt key, the control would turn the image the other way
                // from what it says.
                return s.rotateTitle == QStringLiteral("Rotate Clockwise")
                    && s.rotateCommand == MenuCommand::rotateClockwise;
            } },
        ToolbarCase { "without Alt it turns counterclockwise", [](ToolbarInputs&) {},
            [](const ToolbarState& s) {
                return s.rotateTitle == QStringLiteral("Rotate Counterclockwise")
                    && s.rotateCommand == MenuCommand::rotateCounterclockwise;
            } },
        ToolbarCase { "Clear Filters shows while filters narrow the list",
            [](ToolbarInputs& in) { in.hasActiveFilters = true; },
            [](const ToolbarState& s) { return s.showsClearFilters; } },
        ToolbarCase { "a review hides the media navigation",
            [](ToolbarInputs& in) {
                in.viewMode = ViewMode::media;
                in.showsReview = true;
            },
            [](const ToolbarState& s) { return !s.showsMediaNavigation; } }));

// --- Status bar ---

struct CountCase {
    StatusCounts counts;
    const char* expected;
};
class StatusCountText : public testing::TestWithParam<CountCase> { };

TEST_P(StatusCountText, Reads)
{
    // The expected "1,234" is grouped as in US English, so the locale is fixed here and not left
    // to the machine. setDefault acts on the whole process and is not undone, so tests that run
    // later in the same process see it too.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(statusCountSummary(GetParam().counts), QString::fromUtf8(GetParam().expected));
}

// Builds a StatusCounts from positional arguments, with the trailing counts zero unless given.
// Mind the order at a call: in counts(52, false, false, 40, 12, 5), 40 items are displayed, 12 are
// hidden in the scope and 5 of the hidden ones match.
StatusCounts counts(std::int64_t scope, bool allImages, bool hiddenOnly, std::int64_t displayed,
    std::int64_t hiddenInScope = 0, std::int64_t hiddenMatches = 0, std::int64_t selected = 0)
{
    StatusCounts c;
    c.scopeCount = scope;
    c.allImages = allImages;
    c.showsHiddenOnly = hiddenOnly;
    c.displayCount = displayed;
    c.hiddenInScope = hiddenInScope;
    c.hiddenMatchCount = hiddenMatches;
    c.selectedCount = selected;
    return c;
}

// With 12 items hidden in the scope the hidden part appears, but its number is the match count: 5,
// or even 0. When only hidden items are shown, the visible part drops out and the text reads "12
// hidden", not 5. The selected part appears once something is selected, and "image" replaces
// "item" when allImages is set.
INSTANTIATE_TEST_SUITE_P(Cases, StatusCountText,
    testing::Values(CountCase { counts(0, false, false, 0), "0 items | 0 visible" },
        CountCase { counts(1, true, false, 1), "1 image | 1 visible" },
        CountCase { counts(3, false, false, 3), "3 items | 3 visible" },
        CountCase { counts(1234, false, false, 1234), "1,234 items | 1,234 visible" },
        CountCase { counts(52, false, false, 40, 12, 5), "52 items | 40 visible | 5 hidden" },
        CountCase { counts(52, false, false, 40, 12, 0), "52 items | 40 visible | 0 hidden" },
        CountCase { counts(52, false, true, 12, 12, 5), "52 items | 12 hidden" },
        CountCase { counts(10, false, false, 10, 0, 0, 3), "10 items | 10 visible | 3 selected" }));

TEST(StatusBarText, SizesAppearOnlyWithACatalogueFileAndSpellZero)
{
    // Both sizes are non-zero here, so the empty result comes from the missing catalogue file
    // alone. QString() also compares equal to an empty string, so either would pass.
    EXPECT_EQ(statusSizeSummary(false, 4096, 1000000), QString());
    const QString zero = statusSizeSummary(true, 0, 0);
    EXPECT_TRUE(zero.startsWith(QStringLiteral("Catalogue "))) << zero.toStdString();
    EXPECT_TRUE(zero.contains(QStringLiteral(" | Media ")));
    // Searches for the digit instead of comparing the whole text, which leaves the wording of a
    // zero size open.
    EXPECT_FALSE(zero.contains(QLatin1Char('0'))) << "zero is spelled out: " << zero.toStdString();
}

TEST(StatusBarText, MessagesReplaceTheSizesInOrder)
{
    EXPECT_EQ(statusMessage({}), std::nullopt);
    // The messages have a rank: a given text comes first, then the first flag, then the second.
    // Here both flags are set and the first wins; in the next check the text wins although the
    // first flag is set.
    EXPECT_EQ(statusMessage({ std::nullopt, true, true }), QStringLiteral("Opening\u2026"));
    EXPECT_EQ(statusMessage({ QStringLiteral("Nothing was dragged out: 1 missing."), true, false }),
        QStringLiteral("Nothing was dragged out: 1 missing."));
}

TEST(StatusBarText, ZoomRoundsHalvesAwayFromZero)
{
    // 1.495 is 149.5 percent and rounds up to 150, while 1.4949 is 149.49 percent and rounds down
    // to 149. The third argument scales the result, so a zoom of 2.0 with 0.5 reads 100%. A zero
    // second argument gives no readout at all.
    EXPECT_EQ(zoomReadout(1.495, 1.0, 1.0), QStringLiteral("150%"));
    EXPECT_EQ(zoomReadout(1.4949, 1.0, 1.0), QStringLiteral("149%"));
    EXPECT_EQ(zoomReadout(2.0, 1.0, 0.5), QStringLiteral("100%"));
    EXPECT_EQ(zoomReadout(1.0, 0.0, 1.0), std::nullopt);
}

TEST(ActivityIndicator, CountsInPlainDigitsOnceATotalIsKnown)
{
    EXPECT_EQ(ActivityProgressIndicator::countText(std::nullopt), std::nullopt);
    // The total decides whether there is a text: 0 of 0 gives none, yet 0 of 250 reads "0/250".
    EXPECT_EQ(ActivityProgressIndicator::countText(ImportProgress { 0, 0 }), std::nullopt);
    EXPECT_EQ(ActivityProgressIndicator::countText(ImportProgress { 0, 250 }), QStringLiteral("0/250"));
    // Large numbers stay ungrouped here, unlike the status bar's counts, which write 1234 as
    // "1,234".
    EXPECT_EQ(ActivityProgressIndicator::countText(ImportProgress { 12345, 20000 }), QStringLiteral("12345/20000"));
}

// --- Sort By ---

std::vector<QString> marked(const std::vector<MenuEntry>& entries)
{
    // Gathers the checked titles in menu order, so comparing the result with a list also proves
    // that nothing else is checked. It looks at one level only; a submenu's children have to be
    // passed in separately.
    std::vector<QString> titles;
    for (const MenuEntry& entry : entries) {
        if (entry.checked)
            titles.push_back(entry.title);
    }
    return titles;
}

// Returns the first entry of that title on this level, or null when there is none. The pointer
// leads into the given vector and is valid only as long as that vector lives.
const MenuEntry* find(const std::vector<MenuEntry>& entries, const QString& title)
{
    for (const MenuEntry& entry : entries) {
        if (entry.title == title)
            return &entry;
    }
    return nullptr;
}

TEST(SortMenu, LibrarySortedByCaptureDateDescending)
{
    SortMenuInputs in;
    in.firstComparator = SortComparator { SortField::captureDate, false };
    const auto entries = sortMenuEntries(in);
    // The false in the comparator means descending, so Ascending carries no mark. It stays
    // enabled, since the direction can still be changed.
    EXPECT_EQ(marked(entries), std::vector<QString> { QStringLiteral("Capture Date") });
    EXPECT_TRUE(find(entries, QStringLiteral("Ascending"))->enabled);
    // Without an active album these two commands are absent, not merely dimmed, which is why null
    // is expected here and not a disabled entry.
    EXPECT_EQ(find(entries, QStringLiteral("Use Manual Order From")), nullptr);
    EXPECT_EQ(find(entries, QStringLiteral("Use Catalogue Sort")), nullptr);
    EXPECT_EQ(find(entries, QStringLiteral("Date Modified"))->command, int(SortCommand::setSortField));
}

TEST(SortMenu, ManualOrderAndShuffleHideTheFieldMark)
{
    SortMenuInputs in;
    in.firstComparator = SortComparator { SortField::name, true };
    in.manualSortActive = true;
    auto entries = sortMenuEntries(in);
    // The comparator still sorts by name ascending, but only its direction keeps a mark, and that
    // entry is dimmed. The mark on the field gives way to Manual.
    EXPECT_EQ(marked(entries), (std::vector<QString> { QStringLiteral("Ascending"), QStringLiteral("Manual") }));
    EXPECT_FALSE(find(entries, QStringLiteral("Ascending"))->enabled);

    // Manual order is switched off first so that the marks below come from the shuffle alone.
    in.manualSortActive = false;
    in.shuffled = true;
    entries = sortMenuEntries(in);
    EXPECT_EQ(marked(entries), (std::vector<QString> { QStringLiteral("Ascending"), QStringLiteral("Shuffle") }));
    EXPECT_FALSE(find(entries, QStringLiteral("Ascending"))->enabled);
}

TEST(SortMenu, SmartAlbumIgnoresManualAndOffersTheCatalogueSort)
{
    SortMenuInputs in;
    in.firstComparator = SortComparator { SortField::size, true };
    // Set on purpose although the active album is a smart one: the menu has to go on marking Size
    // and dim Manual as if this were false.
    in.manualSortActive = true;
    // The last flag is true here and false for the manual albums in the next test. Use Catalogue
    // Sort is accordingly enabled here and dimmed there.
    in.activeAlbum = SortMenuAlbum { 7, QStringLiteral("Smart"), true, std::nullopt, true };
    in.albums = { *in.activeAlbum };
    auto entries = sortMenuEntries(in);
    EXPECT_EQ(marked(entries), (std::vector<QString> { QStringLiteral("Size"), QStringLiteral("Ascending") }));
    EXPECT_FALSE(find(entries, QStringLiteral("Manual"))->enabled);
    EXPECT_EQ(find(entries, QStringLiteral("Use Manual Order From")), nullptr);
    EXPECT_TRUE(find(entries, QStringLiteral("Use Catalogue Sort"))->enabled);
    in.isLocked = true;
    // The vector returned by sortMenuEntries is a temporary, so the pointer from find is used
    // within the same expression, before the vector is destroyed.
    EXPECT_FALSE(find(sortMenuEntries(in), QStringLiteral("Use Catalogue Sort"))->enabled);
}

TEST(SortMenu, ManualAlbumSourcesMarkTheSourceAndRefuseCycles)
{
    // A borrows from B; C borrows from A, so choosing C for A would close a loop.
    SortMenuInputs in;
    // The source refers to an album by its number, not its title: "album:2" is B, whose first
    // field is 2.
    const SortMenuAlbum a { 1, QStringLiteral("A"), false, QStringLiteral("album:2"), false };
    const SortMenuAlbum b { 2, QStringLiteral("B"), false, std::nullopt, false };
    const SortMenuAlbum c { 3, QStringLiteral("C"), false, QStringLiteral("album:1"), false };
    const SortMenuAlbum smart { 4, QStringLiteral("S"), true, std::nullopt, false };
    in.albums = { a, b, c, smart };
    in.activeAlbum = a;
    const auto entries = sortMenuEntries(in);
    const MenuEntry* submenu = find(entries, QStringLiteral("Use Manual Order From"));
    ASSERT_NE(submenu, nullptr);
    EXPECT_TRUE(submenu->enabled);
    // The marks sit one level down, on the submenu's children: B is checked because it is the
    // source A already uses.
    EXPECT_EQ(marked(submenu->children), std::vector<QString> { QStringLiteral("B") });
    EXPECT_TRUE(find(submenu->children, QStringLiteral("B"))->enabled);
    // C's own source is "album:1", which is A, so A taking its order from C would lead from A to C
    // and back to A. B has no source, so its chain ends at once and it stays enabled.
    EXPECT_FALSE(find(submenu->children, QStringLiteral("C"))->enabled);
    EXPECT_TRUE(find(submenu->children, QStringLiteral("This Album"))->enabled);
    EXPECT_TRUE(find(submenu->children, QStringLiteral("Library"))->enabled);
    EXPECT_EQ(find(submenu->children, QStringLiteral("S")), nullptr) << "smart albums have no manual order";
    EXPECT_FALSE(find(entries, QStringLiteral("Use Catalogue Sort"))->enabled);

    in.isLocked = true;
    EXPECT_FALSE(find(sortMenuEntries(in), QStringLiteral("Use Manual Order From"))->enabled);
    // The lock dims the choice of another source but leaves switching to the manual order
    // available.
    EXPECT_TRUE(find(sortMenuEntries(in), QStringLiteral("Manual"))->enabled);
}

TEST(SortMenu, CycleCheckEndsOnLoopsAmongOtherAlbums)
{
    // Albums 2 and 3 borrow from each other, and album 1 stands outside that loop.
    const std::vector<SortMenuAlbum> albums { { 1, {}, false, std::nullopt, false },
        { 2, {}, false, QStringLiteral("album:3"), false }, { 3, {}, false, QStringLiteral("album:2"), false } };
    // Following the sources from 2 leads to 3, back to 2 and so on without ever meeting 1. The
    // check therefore has to notice a repeated album, or it would never return.
    EXPECT_FALSE(wouldCreateCycle(albums, 1, 2));
    // Here the chain from 3 reaches 2, the album that would borrow, so the answer is true.
    EXPECT_TRUE(wouldCreateCycle(albums, 2, 3));
    // Only the album prefix followed by a number gives an ID. The library is a valid source too,
    // but it is not an album and so has none.
    EXPECT_EQ(sourceAlbumID(QStringLiteral("album:x")), std::nullopt);
    EXPECT_EQ(sourceAlbumID(QStringLiteral("library")), std::nullopt);
}

// --- Thumbnail Size ---

TEST(ThumbnailSizeMenu, TitlesAndTheRegenerateRule)
{
    ThumbnailSizeInputs in;
    in.tier = ThumbnailTier::large;
    in.storedPixels = 256;
    in.hasItems = true;
    const auto entries = thumbnailSizeMenuEntries(in);
    // The checks below reach entries by position, so the count is asserted first: a shorter menu
    // ends the test here instead of being read past its end. A new entry moves the positions and
    // needs these indices changed.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[1].title, QStringLiteral("Standard (256 px)"));
    EXPECT_EQ(marked(entries), std::vector<QString> { QStringLiteral("Large (512 px)") });
    EXPECT_EQ(entries[6].title, QStringLiteral("Regenerate Thumbnails at 512 px"));
    // The stored thumbnails have 256 pixels and the Large tier wants 512, so there is something to
    // regenerate.
    EXPECT_TRUE(entries[6].enabled);

    in.tier = ThumbnailTier::standard;
    EXPECT_FALSE(thumbnailSizeMenuEntries(in)[6].enabled) << "the stored size is the tier's";
    in.hasItems = false;
    // Back to Large, where 256 against 512 would enable the command. Only the lack of items can
    // dim it now.
    in.tier = ThumbnailTier::large;
    const auto empty = thumbnailSizeMenuEntries(in);
    EXPECT_FALSE(empty[6].enabled);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(empty[std::size_t(i)].enabled);
}

TEST(ThumbnailSizeMenu, ALockedCatalogueKeepsTheTiersItsThumbnailsCover)
{
    ThumbnailSizeInputs in;
    in.isLocked = true;
    in.hasItems = true;
    // 256 stored pixels are enough for the 128 and 256 tiers. A larger tier would need new
    // thumbnails, which a locked catalogue does not offer to make.
    in.storedPixels = 256;
    in.tier = ThumbnailTier::small;
    auto enabled = [](const std::vector<MenuEntry>& entries) {
        std::vector<QString> titles;
        for (const MenuEntry& entry : entries) {
            // Dividers are skipped whatever their enabled flag says, so the result holds only
            // entries a person could choose.
            if (entry.kind != MenuEntry::Kind::divider && entry.enabled)
                titles.push_back(entry.title);
        }
        return titles;
    };
    EXPECT_EQ(enabled(thumbnailSizeMenuEntries(in)),
        (std::vector<QString> { QStringLiteral("Small (128 px)"), QStringLiteral("Standard (256 px)") }))
        << "no larger tier and no regeneration";
    in.hasItems = false;
    // The five are the size tiers; with no thumbnails to fall short, the lock no longer limits
    // them. Regenerating stays dimmed.
    EXPECT_EQ(enabled(thumbnailSizeMenuEntries(in)).size(), 5u) << "an empty catalogue has nothing to regenerate";
}

// --- Subtitle ---

struct SubtitleCase {
    SubtitleInputs inputs;
    const char* expected;
};
class Subtitle : public testing::TestWithParam<SubtitleCase> { };

TEST_P(Subtitle, FirstRuleWins)
{
    EXPECT_EQ(windowSubtitle(GetParam().inputs), QString::fromUtf8(GetParam().expected));
}

// The defaults describe the thumbnail grid with no slideshow and no focused item, so a case spells
// out the later arguments only when it is about the item's name.
SubtitleInputs subtitleInputs(bool duplicates, bool similar, std::optional<QString> folder, bool allAlbums,
    ViewMode mode = ViewMode::thumbnails, bool slideshow = false, std::optional<QString> focused = std::nullopt)
{
    SubtitleInputs in;
    in.showsDuplicates = duplicates;
    in.showsSimilarImages = similar;
    in.activeFolderName = std::move(folder);
    in.showsAllAlbums = allAlbums;
    in.viewMode = mode;
    in.inWindowSlideshow = slideshow;
    in.focusedItemName = std::move(focused);
    return in;
}

const QString trips = QStringLiteral("Trips");
const QString photo = QStringLiteral("a.jpg");

// The rows go down the order of rank, and the upper ones also set inputs of lower rank to show
// that these lose: duplicates, similar images, the folder, All Albums, then the focused item. The
// item's name needs the media view, a focused item and no slideshow in the window; failing one of
// these, the subtitle is empty.
INSTANTIATE_TEST_SUITE_P(Cases, Subtitle,
    testing::Values(SubtitleCase { subtitleInputs(true, true, trips, true), "Duplicates" },
        SubtitleCase { subtitleInputs(false, true, trips, false), "Similar Images" },
        SubtitleCase { subtitleInputs(false, false, trips, true), "Trips" },
        SubtitleCase { subtitleInputs(false, false, std::nullopt, true, ViewMode::media, false, photo), "All Albums" },
        SubtitleCase { subtitleInputs(false, false, std::nullopt, false, ViewMode::media, false, photo), "a.jpg" },
        SubtitleCase { subtitleInputs(false, false, std::nullopt, false, ViewMode::media, true, photo), "" },
        SubtitleCase { subtitleInputs(false, false, std::nullopt, false, ViewMode::media), "" },
        SubtitleCase { subtitleInputs(false, false, std::nullopt, false, ViewMode::list, false, photo), "" }));

// --- Drops ---

TEST(DropRules, RefusalsComeInOrder)
{
    // The arguments stand in order of rank, and the first true one names the refusal. Each line
    // clears one more from the left, so the next reason comes to light.
    EXPECT_EQ(dropRefusal(true, true, true), DropRefusal::locked);
    EXPECT_EQ(dropRefusal(false, true, true), DropRefusal::empty);
    EXPECT_EQ(dropRefusal(false, false, true), DropRefusal::ownDrag);
    EXPECT_EQ(dropRefusal(false, false, false), DropRefusal::none);
    EXPECT_TRUE(showsDropHighlight(true, false));
    EXPECT_FALSE(showsDropHighlight(true, true));
    EXPECT_FALSE(showsDropHighlight(false, false));
    EXPECT_EQ(dropHighlightText(true), QStringLiteral("Catalogue is locked"));
    EXPECT_EQ(dropHighlightText(false), QStringLiteral("Drop folders or media files to import"));
}

TEST(DropRules, OnlyLocalFilesAreDropped)
{
    QMimeData data;
    // A remote address is mixed in with a local file to show that it is left out on its own: the
    // local path still comes through.
    data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")), QUrl(QStringLiteral("https://example.org/b")) });
    EXPECT_EQ(droppedPaths(&data), QStringList { QStringLiteral("/tmp/a.jpg") });
    // Null data counts as nothing dropped and must not be dereferenced.
    EXPECT_TRUE(droppedPaths(nullptr).isEmpty());
}

// --- View menu ---

TEST(ViewMenu, CellInfoListsTheGroupsInOrderWithTheChosenFieldsChecked)
{
    using Branwick::CellInfoField;
    const auto entries = cellInfoMenuEntries({ CellInfoField::kind, CellInfoField::keywords }, true);
    QStringList layout;
    std::vector<QString> checked;
    for (const MenuEntry& entry : entries) {
        // Writes each entry's kind into the text, with sections in brackets and a divider as a
        // dash, so one comparison below covers titles, order and grouping together.
        layout << (entry.kind == MenuEntry::Kind::section ? QStringLiteral("[%1]").arg(entry.title)
                : entry.kind == MenuEntry::Kind::divider  ? QStringLiteral("-")
                                                          : entry.title);
        if (entry.checked)
            checked.push_back(entry.title);
    }
    EXPECT_EQ(layout.join(QLatin1Char('|')),
        QStringLiteral("[File]|Dimensions|File Size|Kind|Capture Date|Date Modified|Duration|Folder|"
                       "[Annotations]|Rating|Event|Event Date|Creator|Copyright|Location|City|Country|"
                       "[Terms]|Keywords|People|Categories|-|Show None"));
    // The checked titles are expected in menu order, as the loop collects them from top to bottom.
    EXPECT_EQ(checked, (std::vector<QString> { QStringLiteral("Kind"), QStringLiteral("Keywords") }));
    EXPECT_TRUE(entries.back().enabled);
    EXPECT_EQ(entries.back().command, int(CellInfoCommand::showNone));

    EXPECT_FALSE(cellInfoMenuEntries({}, true).back().enabled) << "Show None with nothing chosen";
    // With false as the second argument even the checked Kind and Show None must be dimmed.
    // Sections and dividers cannot be chosen, so their flag is not looked at.
    for (const MenuEntry& entry : cellInfoMenuEntries({ CellInfoField::kind }, false))
        EXPECT_FALSE(entry.enabled && (entry.kind == MenuEntry::Kind::toggle || entry.kind == MenuEntry::Kind::action))
            << entry.title.toStdString();
}

} // namespace
