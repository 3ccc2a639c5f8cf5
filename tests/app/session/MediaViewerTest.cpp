// The session's viewer part over a scratch catalogue: neighbours for prefetching, the commands'
// enabling, the magnifier's palette and the lent controllers.

#include "SessionTestSupport.h"

#include "app/session/BrowserState.h"
#include "app/session/MediaViewer.h"

#include "Branwick/PendingItem.h"

using namespace Trovella;
using Branwick::MediaKind;

namespace {

// Describes one catalogue item; the defaults stand for an image of type public.jpeg whose file is
// present, so a test spells out only what differs.
struct ViewerSpec {
    const char* name;
    MediaKind kind = MediaKind::image;
    bool missing = false;
    const char* type = "public.jpeg";
};

class MediaViewerTest : public SessionTest {
protected:
    // Stores the specs as items and loads them into a fresh session. The specs must be listed in
    // name order, because a spec's position is used below as its row in the display list; out of
    // order, the missing flag would land on another item.
    void give(std::initializer_list<ViewerSpec> specs)
    {
        session = makeSession();
        auto store = session->ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("media"));
        std::vector<Branwick::PendingItem> items;
        for (const ViewerSpec& spec : specs) {
            Branwick::PendingItem item;
            item.name = QString::fromLatin1(spec.name);
            item.relativePath = item.name;
            item.kind = spec.kind;
            item.contentTypeIdentifier = QString::fromLatin1(spec.type);
            items.push_back(item);
        }
        // Waiting on the future keeps the captured locals alive while the job uses them, and makes
        // the items readable for the reload that follows.
        store->submit([&](CatalogueStore& s) { s.upsertItems(items, s.addRoot(source, std::nullopt).id); }).get();
        reload(*session);
        std::vector<ItemID> missing;
        std::size_t index = 0;
        // Missing flags need a second pass: they are set by item ID, and the IDs are looked up
        // through the rows that the reload above has filled.
        for (const ViewerSpec& spec : specs) {
            if (spec.missing)
                missing.push_back(session->library().ids()[session->displayList().rows()[index]]);
            ++index;
        }
        if (!missing.empty()) {
            // This changes the stored flag only, so another reload is needed before the session's
            // library shows it.
            store->submit([&](CatalogueStore& s) { s.setMissing(missing, true); }).get();
            reload(*session);
        }
        for (Row row : session->displayList().rows())
            ids.push_back(session->library().ids()[row]);
    }
    MediaViewer& viewer() { return session->viewer(); }
    std::vector<QString> names(const std::vector<Branwick::ViewerItem>& items)
    {
        std::vector<QString> result;
        for (const auto& item : items)
            result.push_back(item.name);
        return result;
    }

    std::unique_ptr<CatalogueSession> session;
    std::vector<ItemID> ids; // in display order (by name)
};

TEST_F(MediaViewerTest, NeighboursAreTheNextThenThePreviousImageOnly)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.mov", MediaKind::video }, { "d.jpg" }, { "e.jpg", MediaKind::image, true } });
    // The first item has no previous neighbour, so only the next one comes back.
    EXPECT_EQ(names(viewer().neighbourItems(ids[0])), (std::vector<QString> { "b.jpg" }));
    EXPECT_EQ(names(viewer().neighbourItems(ids[1])), (std::vector<QString> { "a.jpg" })); // the video is skipped
    EXPECT_TRUE(viewer().neighbourItems(ids[3]).empty()); // between a video and a missing file
    // An ID that no item has gives an empty list, not a failure.
    EXPECT_TRUE(viewer().neighbourItems(424242).empty());
    // The search drops a.jpg from the display list while it stays in the library; neighbours are
    // taken from what is displayed.
    session->displayList().setSearchText(QStringLiteral("b"));
    EXPECT_TRUE(viewer().neighbourItems(ids[0]).empty()) << "not displayed";
}

TEST_F(MediaViewerTest, MagnifierOnlyOnStillImagesInTheMediaView)
{
    give({ { "a.jpg" }, { "b.gif", MediaKind::image, false, "com.compuserve.gif" }, { "c.mov", MediaKind::video },
        { "d.raw", MediaKind::image, false, "no.such.type" } });
    // Focus alone is not enough: the same item allows the magnifier only after openInMediaView
    // below.
    session->setFocusedItemID(ids[0]);
    EXPECT_FALSE(viewer().canUseMagnifier()) << "not in the media view";
    session->browser().openInMediaView(ids[0]);
    EXPECT_TRUE(viewer().canUseMagnifier());
    // Index 1 is the GIF, refused although its kind is image, and index 2 is the video.
    for (std::size_t index : { 1u, 2u }) {
        session->setFocusedItemID(ids[index]);
        EXPECT_FALSE(viewer().canUseMagnifier()) << index;
    }
    session->setFocusedItemID(ids[3]);
    EXPECT_TRUE(viewer().canUseMagnifier()) << "an unknown type is not a GIF";
    EXPECT_FALSE(viewer().magnifier().isOn());
    // The plain toggle turns on the glass style; the palette style is asked for by name in the
    // palette test.
    viewer().toggleMagnifier();
    EXPECT_TRUE(viewer().magnifier().isOn());
    EXPECT_EQ(viewer().magnifier().activeStyle(), Branwick::MagnifierStyle::glass);
}

// Stands in for the palette window and records each call with its width. The log is borrowed from
// the test, and m_onClosed is public so that the test can play the user closing the window.
class FakePalette : public MagnifierPaletteWindow {
public:
    FakePalette(std::function<void()> onClosed, std::vector<QString>* log)
        : m_onClosed(std::move(onClosed))
        , m_log(log)
    {
    }
    void show(double width) override { m_log->push_back(QStringLiteral("show %1").arg(width)); }
    void resize(double width) override { m_log->push_back(QStringLiteral("resize %1").arg(width)); }
    // A close requested through the interface reports back through the same callback as a close by
    // the user.
    void close() override
    {
        m_log->push_back(QStringLiteral("close"));
        m_onClosed();
    }
    std::function<void()> m_onClosed;
    std::vector<QString>* m_log;
};

TEST_F(MediaViewerTest, ClosingThePaletteTurnsThePaletteMagnifierOff)
{
    give({ { "a.jpg" } });
    std::vector<QString> log;
    FakePalette* made = nullptr;
    // The factory hands ownership to the viewer, so the test keeps only a raw pointer to reach the
    // callback later.
    viewer().setPaletteFactory([&](std::function<void()> onClosed) {
        auto palette = std::make_unique<FakePalette>(std::move(onClosed), &log);
        made = palette.get();
        return palette;
    });
    viewer().resetMagnifierPalette(); // hidden: nothing, not even the step
    // Turns the palette magnifier on without showing a window; the window appears only with
    // showMagnifierPalette below.
    viewer().magnifier().toggle(Branwick::MagnifierStyle::palette, false);
    viewer().magnifier().setStep(400);
    viewer().showMagnifierPalette();
    EXPECT_TRUE(viewer().magnifierPaletteVisible());
    viewer().resetMagnifierPalette();
    // The reset brings the step from 400 back to 200 percent and resizes the visible window to
    // suit.
    EXPECT_EQ(viewer().magnifier().step().percent(), 200);
    ASSERT_TRUE(made);
    made->m_onClosed(); // the user closes the window
    EXPECT_FALSE(viewer().magnifierPaletteVisible());
    EXPECT_FALSE(viewer().magnifier().isOn());
    // The width follows the step: 280 at 400 percent, 140 at 200. The reset made while hidden left
    // no entry, and there is no "close" because the callback was run directly and the viewer did
    // not call close() in answer.
    EXPECT_EQ(log, (std::vector<QString> { "show 280", "resize 140" }));
}

TEST_F(MediaViewerTest, PosterFrameNeedsAVideoAPlayerWithATimeAndAnUnlockedIdleCatalogue)
{
    give({ { "a.jpg" }, { "b.mov", MediaKind::video }, { "c.mov", MediaKind::video, true } });
    Branwick::PlaybackController player;
    session->setFocusedItemID(ids[1]);
    EXPECT_FALSE(viewer().canSetPosterFrame()) << "no player";
    viewer().setActivePlaybackController(&player);
    EXPECT_FALSE(viewer().canSetPosterFrame()) << "no time yet";
    // The second callback supplies the playback time; until it is installed the controller has
    // none, and the command stays off.
    player.install([] {}, [] { return std::optional(2.5); });
    EXPECT_TRUE(viewer().canSetPosterFrame());
    session->state().setImporting(true);
    EXPECT_FALSE(viewer().canSetPosterFrame());
    // Cleared again so that the refusals below come from the focused item and not from the import.
    session->state().setImporting(false);
    // Index 0 is an image and index 2 a video whose file is missing; the player still has its time
    // in both cases.
    for (std::size_t index : { 0u, 2u }) {
        session->setFocusedItemID(ids[index]);
        EXPECT_FALSE(viewer().canSetPosterFrame()) << index;
    }
}

TEST_F(MediaViewerTest, ZoomCommandsReachOnlyAnImageShownInTheMediaView)
{
    give({ { "a.jpg" }, { "b.mov", MediaKind::video } });
    Branwick::ZoomController zoom;
    int zoomed = 0;
    // Only zoomIn is installed, and it just counts, so the controller's mode stays at fit for the
    // preset check below.
    zoom.install({ .zoomIn = [&] { ++zoomed; } });
    viewer().setActiveZoomController(&zoom);
    session->setFocusedItemID(ids[0]);
    viewer().zoomIn();
    EXPECT_EQ(zoomed, 0) << "the grid is shown";
    session->browser().openInMediaView(ids[0]);
    EXPECT_TRUE(viewer().canZoom());
    viewer().zoomIn();
    EXPECT_EQ(zoomed, 1);
    EXPECT_TRUE(viewer().isZoomPresetChecked(Branwick::ZoomMode::fit()));
    // The controller is still lent and the media view still open; the focused video alone turns
    // zooming off.
    session->setFocusedItemID(ids[1]);
    EXPECT_FALSE(viewer().canZoom());
}

} // namespace
