// Find Duplicates and Find Similar Images in the session: the scope and its labels, both scans as
// jobs of the queue, the alerts, and how the reviews follow removals, undo, the sensitivity and
// the sidebar.

#include "MediaFixtures.h"
#include "SessionTestSupport.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/DisplayList.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemRemoval.h"
#include "app/session/ScanReviews.h"
#include "app/session/UndoManager.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

using namespace Trovella;

namespace {

// Counts closes through a pointer to the fixture's counter, so the number can still be read after
// the handle, which its receiver owns, has been destroyed.
class FakePreviewWindow : public PreviewWindowHandle {
public:
    explicit FakePreviewWindow(int* closed)
        : m_closed(closed)
    {
    }
    void bringToFront() override { }
    void close() override { ++*m_closed; }

private:
    int* m_closed;
};

// Audio is the default kind so that a test about bytes can use any short text as content. Tests
// that need real pictures name the image kind.
struct File {
    QString name;
    QByteArray bytes;
    Branwick::MediaKind kind = Branwick::MediaKind::audio;
};

class ScanReviewsTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        store = session->ensureStore();
        source = folder.makeFolder(QStringLiteral("media"));
    }

    // Writes the files into the source (an empty content leaves the file out) and catalogues them.
    void catalogue(const std::vector<File>& files)
    {
        std::vector<Branwick::PendingItem> pending;
        for (const File& file : files) {
            if (!file.bytes.isEmpty()) {
                QFile out(source + QLatin1Char('/') + file.name);
                // A failed assertion returns from this helper only, and the calling test carries
                // on.
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(file.bytes);
            }
            Branwick::PendingItem item;
            // The relative path equals the name because the files sit directly in the source
            // folder.
            item.relativePath = item.name = file.name;
            item.kind = file.kind;
            pending.push_back(item);
        }
        // The lambda uses locals and members by reference, which holds because get() waits for it
        // to finish before the function goes on.
        store
            ->submit([&](CatalogueStore& s) {
                // The root is added on the first call only. Later calls put their items under the
                // same root, so a test can catalogue more files halfway through.
                if (!rootID)
                    rootID = s.addRoot(source, std::nullopt).id;
                s.upsertItems(pending, *rootID);
            })
            .get();
        // The items were written to the store behind the session's back. Until it reloads, idOf
        // would not find them.
        reload(*session);
    }

    // Returns 0 when no item has the name. Tests look ids up afresh after an undo, because an item
    // brought back gets a new id.
    ItemID idOf(const QString& name) const
    {
        const ItemLibrary& library = session->library();
        for (Row row : session->itemRows()) {
            if (library.name(row) == name)
                return library.ids()[row];
        }
        return 0;
    }
    std::vector<QString> namesOf(const std::vector<ItemID>& ids) const
    {
        // Keeps the order of the ids, so a comparison also checks the order inside a group. Each
        // id must be in the library, since the result is dereferenced without a check.
        std::vector<QString> names;
        for (ItemID id : ids)
            names.push_back(session->library().item(id)->name);
        return names;
    }

    void scan(ScanKind kind)
    {
        session->scanReviews().queueScan(kind);
        // All three conditions are needed: a queued job is still pending before it runs, and a
        // running one has already left the pending list. Stopping at either stage could read the
        // results of the previous scan.
        ASSERT_TRUE(pumpUntil([&] {
            return !session->isImporting() && !session->jobQueue().hasRunningJob()
                && session->jobQueue().pending().empty();
        }));
    }
    void waitForRemoval()
    {
        // Waits for the removal or undo steps only. Reviews regroup on their own afterwards, so
        // tests pump again for the expected number of groups.
        ASSERT_TRUE(pumpUntil([&] { return session->itemRemoval().runningSteps() == 0; }));
    }
    void openPreviewWindows()
    {
        // Must be installed before a preview is opened for the windows to be counted. The callback
        // passed along with the kind is ignored, as the fake window never closes by itself.
        session->scanReviews().setPreviewWindowFactory([this](ScanKind, std::function<void()>) {
            ++openedWindows;
            return std::make_unique<FakePreviewWindow>(&closedWindows);
        });
    }

    ScanReviews& reviews() { return session->scanReviews(); }

    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    QString source;
    std::optional<std::int64_t> rootID;
    int openedWindows = 0;
    int closedWindows = 0;
};

// Builds the expected scope with a set of ids of its own, so comparisons go by content and not by
// shared pointer. The caller may list the ids in either order.
ScanScope scopeOf(std::vector<std::int64_t> ids, const QString& label)
{
    return { std::make_shared<const ScanScope::IDs>(ids.begin(), ids.end()), label };
}

TEST_F(ScanReviewsTest, ScopeFollowsWhatTheWindowShows)
{
    catalogue({ { "a.m4a", "1" }, { "b.m4a", "2" }, { "c.m4a", "3" } });
    const ItemID a = idOf("a.m4a");
    const ItemID b = idOf("b.m4a");

    EXPECT_EQ(reviews().currentScanScope(), ScanScope {}) << "nothing narrows the view";
    session->setSelection({ a });
    EXPECT_EQ(reviews().currentScanScope(), ScanScope {}) << "one selected item does not count";

    // Two items are the least that make a selection count as a scope; one alone still means the
    // whole library.
    session->setSelection({ a, b });
    EXPECT_EQ(reviews().currentScanScope(), scopeOf({ b, a }, QStringLiteral("in the selection (2 items)")));

    session->setSelection({});
    session->displayList().setShowsHiddenOnly(true);
    // The display list updates in its own time, so the scope is read only once the rows have
    // settled.
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().rows().empty(); }));
    // A view that shows nothing gives a scope with no ids, which differs from having no scope at
    // all: the first scans nothing, the second everything.
    EXPECT_EQ(reviews().currentScanScope(), scopeOf({}, QStringLiteral("in the current view (0 items)")));
    session->displayList().setShowsHiddenOnly(false);
    session->displayList().setSearchText(QStringLiteral("b.m4a"));
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().rows().size() == 1; }));
    EXPECT_EQ(reviews().currentScanScope(), scopeOf({ b }, QStringLiteral("in the current view (1 items)")));

    const Album album = store->submit([&](CatalogueStore& s) { return s.createAlbum(QStringLiteral("Trip")); }).get();
    store->submit([&](CatalogueStore& s) { s.addItemsToAlbum({ a }, album.id); }).get();
    // The album was created straight in the store, so the session has to reload before it can be
    // selected.
    reload(*session);
    // The search for b has to go first, or the album, which holds only a, would show no row and
    // the wait below would fail.
    session->displayList().setSearchText({});
    session->albumNavigation().selectAlbum(album.id);
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().rows().size() == 1; }));
    EXPECT_EQ(reviews().currentScanScope(), scopeOf({ a }, QStringLiteral("in \u201CTrip\u201D")));
}

TEST_F(ScanReviewsTest, AlertsSayWhatWasScannedAndWhatCouldNotBe)
{
    struct Case {
        std::int64_t excluded;
        std::optional<QString> label;
        QString duplicatesMessage;
        QString duplicatesText;
        QString similarText;
    };
    const QString scoped = QStringLiteral("in the selection (5 items)");
    // The cases cover nothing left out, one item left out (singular wording) and two left out of a
    // scoped scan (plural wording). A label also brings in the sentence about copies outside the
    // scope.
    for (const Case& c : std::vector<Case> {
             { 0, std::nullopt, "No duplicates found.", "Every catalogued file is unique at the byte and pixel level.",
                 "Nothing landed within the loosest sensitivity." },
             { 1, std::nullopt, "No duplicates found.",
                 "Every catalogued file is unique at the byte and pixel level. 1 item couldn\u2019t be checked (no "
                 "reachable original).",
                 "Nothing landed within the loosest sensitivity. 1 image couldn\u2019t be checked (no reachable "
                 "original)." },
             { 2, scoped, "No duplicates found in the selection (5 items).",
                 "Every file in this scope is unique at the byte and pixel level \u2014 copies elsewhere in the "
                 "library aren\u2019t covered by a scoped scan. 2 items couldn\u2019t be checked (no reachable "
                 "original).",
                 "Nothing landed within the loosest sensitivity. Matches elsewhere in the library aren\u2019t "
                 "covered by a scoped scan. 2 images couldn\u2019t be checked (no reachable original)." },
         }) {
        const Question duplicates = ScanReviews::noDuplicatesQuestion(c.excluded, c.label);
        EXPECT_EQ(duplicates.message, c.duplicatesMessage);
        EXPECT_EQ(duplicates.informativeText, c.duplicatesText);
        EXPECT_EQ(duplicates.buttons, QStringList { QStringLiteral("OK") });
        EXPECT_EQ(duplicates.style, AlertStyle::informational);
        const Question similar = ScanReviews::noSimilarImagesQuestion(c.excluded, c.label);
        // The label goes between the fixed words and the full stop; without a label the full stop
        // follows directly.
        EXPECT_EQ(similar.message,
            QStringLiteral("No similar images found") + (c.label ? QLatin1Char(' ') + *c.label : QString()) + '.');
        EXPECT_EQ(similar.informativeText, c.similarText);
        EXPECT_EQ(similar.style, AlertStyle::informational);
    }
}

TEST_F(ScanReviewsTest, DuplicateScanHashesGroupsAndOpensTheReview)
{
    // Files a and c share their bytes and b differs. The fourth is catalogued with no content, so
    // no file is written for it and the scan has to count it as excluded.
    catalogue({ { "a.m4a", "same bytes" }, { "b.m4a", "other" }, { "c.m4a", "same bytes" }, { "gone.m4a", "" } });
    scan(ScanKind::duplicates);

    ASSERT_TRUE(reviews().duplicateGroups());
    ASSERT_EQ(reviews().duplicateGroups()->size(), 1u);
    const DuplicateGroup& group = reviews().duplicateGroups()->front();
    EXPECT_EQ(group.tier, DuplicateGroup::Tier::identicalFiles);
    EXPECT_EQ(namesOf(group.itemIDs), (std::vector<QString> { "a.m4a", "c.m4a" }));
    EXPECT_EQ(reviews().duplicateScanExcludedCount(), 1) << "the file that is not there";
    EXPECT_EQ(reviews().duplicateScanScope(), ScanScope {});
    EXPECT_TRUE(asker.asked.empty());
    EXPECT_FALSE(session->importProgress());
    EXPECT_EQ(
        store->submit([](CatalogueStore& s) { return s.infoValue("pixel_hash_version"); }).get(), QStringLiteral("1"));
    EXPECT_TRUE(session->library().item(idOf("b.m4a"))->contentHash) << "hashes reach the items";

    // Everything is hashed now: the scan stores nothing, so the catalogue is not read back.
    const std::vector<DuplicateGroup> first = *reviews().duplicateGroups();
    // The signal stands for the catalogue being read back, so a count of zero after the second
    // scan shows that no reload took place.
    QSignalSpy reloads(session.get(), &CatalogueSession::sortGenerationChanged);
    scan(ScanKind::duplicates);
    ASSERT_TRUE(reviews().duplicateGroups());
    EXPECT_EQ(*reviews().duplicateGroups(), first);
    EXPECT_EQ(reloads.count(), 0);

    // Two jobs, each with the scope of its moment: the second finds nothing and says so.
    session->setSelection({ idOf("a.m4a"), idOf("b.m4a") });
    // The selection holds a and b, whose bytes differ. The twin c lies outside the scope, so this
    // scan finds nothing although the one before it found a pair.
    scan(ScanKind::duplicates);
    EXPECT_FALSE(reviews().duplicateGroups()) << "a scan that finds nothing ends the review";
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("No duplicates found in the selection (2 items)."));
}

TEST_F(ScanReviewsTest, PortraitPhotosAreFoundAsCopiesAndARepeatedScanReadsNothing)
{
    const QByteArray portrait = MediaFixtures::readFile(MediaFixtures::cameraPhoto(4000, 3000, 6));
    const QString edited = folder.file(QStringLiteral("edited.jpg"));
    MediaFixtures::writeFile(edited, portrait);
    // Writing metadata changes the bytes of the file but not its pixels. The copy can therefore
    // only be found by the pixel comparison, which is why the group has the identicalImages tier.
    MediaFixtures::writeMetadata(edited, { { "Exif.Image.Artist", "Someone" } });
    catalogue({ { "IMG_0001.jpg", portrait, Branwick::MediaKind::image },
        { "IMG_0001 edited.jpg", MediaFixtures::readFile(edited), Branwick::MediaKind::image },
        { "IMG_0002.jpg", MediaFixtures::readFile(MediaFixtures::cameraPhoto(4032, 3024, 8)),
            Branwick::MediaKind::image } });
    scan(ScanKind::duplicates);

    ASSERT_TRUE(reviews().duplicateGroups());
    ASSERT_EQ(reviews().duplicateGroups()->size(), 1u);
    const DuplicateGroup& group = reviews().duplicateGroups()->front();
    EXPECT_EQ(group.tier, DuplicateGroup::Tier::identicalImages);
    EXPECT_EQ(namesOf(group.itemIDs), (std::vector<QString> { "IMG_0001.jpg", "IMG_0001 edited.jpg" }));
    // The third photo has a pixel hash too, although it matches nothing. Without one stored, the
    // next scan would have to read that file again.
    for (const char* name : { "IMG_0001.jpg", "IMG_0001 edited.jpg", "IMG_0002.jpg" })
        EXPECT_TRUE(session->library().item(idOf(name))->pixelHash) << name;

    // Every photo is hashed: the next scan reads no file, stores nothing and shows the same group.
    const std::vector<DuplicateGroup> first = *reviews().duplicateGroups();
    QSignalSpy reloads(session.get(), &CatalogueSession::sortGenerationChanged);
    // Remembers whether any progress with files to do was seen during the scan. Looking only at
    // the end would miss it, since the progress is gone once the job is over.
    bool hashing = false;
    const QMetaObject::Connection watch = QObject::connect(session.get(), &CatalogueSession::jobStateChanged,
        [&] { hashing = hashing || (session->importProgress() && session->importProgress()->total > 0); });
    scan(ScanKind::duplicates);
    // The lambda holds a reference to a local flag, so the connection is cut as soon as the scan
    // that it watches is over.
    QObject::disconnect(watch);
    ASSERT_TRUE(reviews().duplicateGroups());
    EXPECT_EQ(*reviews().duplicateGroups(), first);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_FALSE(hashing) << "no files left to hash";
}

TEST_F(ScanReviewsTest, ReviewFollowsRemovalUndoAndTheSidebar)
{
    catalogue({ { "a.m4a", "x" }, { "b.m4a", "x" }, { "c.m4a", "x" }, { "d.m4a", "y" } });
    // A scoped scan: the scope's ids must follow the copy that undo brings back under a new id.
    session->setSelection({ idOf("a.m4a"), idOf("b.m4a"), idOf("d.m4a") });
    // The content of c equals that of a and b, but c is left out of the selection. The group must
    // therefore be the pair a and b.
    scan(ScanKind::duplicates);
    ASSERT_TRUE(reviews().duplicateGroups());
    ASSERT_EQ(reviews().duplicateGroups()->size(), 1u);
    EXPECT_TRUE(session->selection().empty()) << "the review opens on an empty selection";
    openPreviewWindows();
    const std::int64_t groupID = reviews().duplicateGroups()->front().id;

    // An item outside the group opens nothing, and the request leaves no preview target behind.
    reviews().openPreview(ScanKind::duplicates, groupID, idOf("c.m4a"));
    EXPECT_FALSE(reviews().previewTarget(ScanKind::duplicates)) << "c was not in the scanned scope";
    reviews().openPreview(ScanKind::duplicates, groupID, idOf("b.m4a"));
    ASSERT_TRUE(reviews().previewTarget(ScanKind::duplicates));
    EXPECT_EQ(openedWindows, 1);
    // The preview stands on b, the last of the pair, so a step forward stays there. The step back
    // reaches a, and the session's focus follows it.
    reviews().stepPreview(ScanKind::duplicates, +1);
    EXPECT_EQ(reviews().previewTarget(ScanKind::duplicates)->currentID, idOf("b.m4a")) << "no wrap at the end";
    reviews().stepPreview(ScanKind::duplicates, -1);
    EXPECT_EQ(reviews().previewTarget(ScanKind::duplicates)->currentID, idOf("a.m4a"));
    EXPECT_EQ(session->focusedItemID(), idOf("a.m4a"));

    // The pair dissolves: the review stays, empty, and its preview window closes.
    session->itemRemoval().removeFromCatalogue({ idOf("b.m4a") });
    waitForRemoval();
    // The optional tells two states apart: an empty list is an open review with no groups left,
    // and no value is a closed review. Removing b leaves a alone, which is no longer a group.
    ASSERT_TRUE(reviews().duplicateGroups());
    ASSERT_TRUE(pumpUntil([&] { return reviews().duplicateGroups()->empty(); })) << "regrouped on the pool";
    EXPECT_FALSE(reviews().previewTarget(ScanKind::duplicates));
    EXPECT_EQ(closedWindows, 1);

    // The item returns under a new id, so the check below compares names. The scan's scope has to
    // take in the new id, or b would be filtered out as never scanned.
    session->undoManager().undo();
    waitForRemoval();
    ASSERT_TRUE(pumpUntil([&] { return reviews().duplicateGroups()->size() == 1; }))
        << "undo brings the copy back into the review";
    EXPECT_EQ(namesOf(reviews().duplicateGroups()->front().itemIDs), (std::vector<QString> { "a.m4a", "b.m4a" }));

    // Passing no album is a sidebar choice as well, and it closes the review and resets its scope.
    session->albumNavigation().selectAlbum(std::nullopt);
    EXPECT_FALSE(reviews().duplicateGroups()) << "choosing a sidebar destination leaves the review";
    EXPECT_EQ(reviews().duplicateScanScope(), ScanScope {});
}

TEST_F(ScanReviewsTest, OnlyTheLatestRegroupingIsShown)
{
    catalogue({ { "a.m4a", "x" }, { "b.m4a", "x" }, { "c.m4a", "y" }, { "d.m4a", "y" } });
    scan(ScanKind::duplicates);
    ASSERT_TRUE(reviews().duplicateGroups());
    ASSERT_EQ(reviews().duplicateGroups()->size(), 2u);

    // A regrouping still on the pool when the review is cleared or replaced must not bring the old
    // groups back.
    reviews().refreshDuplicateGroups();
    // Runs before the event loop has had a turn, so the regrouping started just above cannot have
    // delivered its result yet.
    reviews().clearDuplicateResults();
    // The condition is never true, so this keeps the event loop running for the whole limit and
    // gives a late result every chance to arrive before the check.
    pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(reviews().duplicateGroups()) << "a cleared review stays cleared";

    // Two regroupings in a row around a removal: the later one, which sees the removal, wins.
    scan(ScanKind::duplicates);
    ASSERT_EQ(reviews().duplicateGroups()->size(), 2u);
    // Created after the scan, so the signals of the scan itself are not counted.
    QSignalSpy changes(&reviews(), &ScanReviews::duplicateResultsChanged);
    // Starts a grouping that may still see all four items. The removal that follows starts
    // another, and once c is gone only the pair a and b remains.
    reviews().refreshDuplicateGroups();
    session->itemRemoval().removeFromCatalogue({ idOf("c.m4a") });
    waitForRemoval();
    ASSERT_TRUE(pumpUntil([&] { return reviews().duplicateGroups()->size() == 1; }));
    // Keeps pumping after the expected state is reached, so that an outdated result arriving late
    // would show up in the checks below.
    pumpUntil([] { return false; }, 200);
    ASSERT_EQ(reviews().duplicateGroups()->size(), 1u);
    EXPECT_EQ(namesOf(reviews().duplicateGroups()->front().itemIDs), (std::vector<QString> { "a.m4a", "b.m4a" }));
    EXPECT_EQ(changes.count(), 1) << "the earlier grouping, equal to what was shown, is dropped unseen";
}

TEST_F(ScanReviewsTest, ScanResultsAreGroupedAsTheItemsStandWhenTheyArrive)
{
    catalogue({ { "a.m4a", "x" }, { "b.m4a", "x" }, { "c.m4a", "y" }, { "d.m4a", "y" } });
    scan(ScanKind::duplicates);
    ASSERT_EQ(reviews().duplicateGroups()->size(), 2u);

    // An item leaves while the scan's results are being grouped: the review never shows it.
    QSignalSpy changes(&reviews(), &ScanReviews::duplicateResultsChanged);
    std::vector<std::size_t> shown;
    // Records the number of groups at each announcement, with 0 standing for no review, so the
    // last state shown can be checked as well as the final one.
    QObject::connect(&reviews(), &ScanReviews::duplicateResultsChanged,
        [&] { shown.push_back(reviews().duplicateGroups() ? reviews().duplicateGroups()->size() : 0); });
    session->scanReviews().queueScan(ScanKind::duplicates);
    // The removal has to overlap the scan. Waiting for the job to run first makes sure that it was
    // not merely queued when d is taken out.
    ASSERT_TRUE(pumpUntil([&] { return session->jobQueue().hasRunningJob(); }));
    session->itemRemoval().removeFromCatalogue({ idOf("d.m4a") });
    waitForRemoval();
    ASSERT_TRUE(pumpUntil([&] {
        return !session->isImporting() && !session->jobQueue().hasRunningJob() && session->jobQueue().pending().empty();
    }));
    pumpUntil([] { return false; }, 200);
    ASSERT_TRUE(reviews().duplicateGroups());
    // Without d, the file c has no partner, so only the pair a and b is left of the two groups
    // found before.
    ASSERT_EQ(reviews().duplicateGroups()->size(), 1u);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 1u);
    EXPECT_EQ(namesOf(reviews().duplicateGroups()->front().itemIDs), (std::vector<QString> { "a.m4a", "b.m4a" }));
}

// Draws one of two clearly different pictures and encodes it in the given format. Shapes are
// placed as fractions of the size, so two sizes show the same picture: the ellipse starts at 32,
// 48 in a 320 by 240 image and at 16, 24 in a 160 by 120 one.
QByteArray pictureBytes(int width, int height, QColor tint, const char* format, bool shapes)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(tint);
    QPainter painter(&image);
    if (shapes) {
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(width * 0.1, height * 0.2, width * 0.4, height * 0.5));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(width * 0.6, height * 0.1, width * 0.3, height * 0.7));
    } else {
        // At width 320 the stripes are 20 wide and start every 40 pixels, which makes eight. The
        // width must be at least 8, because a smaller one gives a step of zero and the loop would
        // not end.
        for (int x = 0; x < width; x += width / 8)
            painter.fillRect(QRectF(x, 0, width / 16.0, height), QColor(20, 200, 90));
    }
    // Drawing has to be finished before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST_F(ScanReviewsTest, SimilarScanKeepsPairsAndRegroupsAtTheSensitivity)
{
    const auto image = Branwick::MediaKind::image;
    // The first two are one picture in different sizes and formats, so neither bytes nor pixels
    // match and only likeness can pair them. The third is a different picture, and the audio file
    // takes no part until the duplicate scan at the end.
    catalogue({ { "big.png", pictureBytes(320, 240, QColor(200, 120, 40), "PNG", true), image },
        { "small.jpg", pictureBytes(160, 120, QColor(200, 120, 40), "JPEG", true), image },
        { "other.png", pictureBytes(320, 240, QColor(30, 60, 220), "PNG", false), image },
        { "song.m4a", "la", Branwick::MediaKind::audio } });
    scan(ScanKind::similarImages);

    ASSERT_TRUE(reviews().similarGroups()) << "the resized copy is kept as a pair";
    ASSERT_EQ(reviews().similarGroups()->size(), 1u);
    EXPECT_EQ(namesOf(reviews().similarGroups()->front().itemIDs), (std::vector<QString> { "big.png", "small.jpg" }));
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.infoValue("feature_print_version"); }).get(),
        QStringLiteral("1"));
    QSignalSpy reloads(session.get(), &CatalogueSession::sortGenerationChanged);
    scan(ScanKind::similarImages);
    ASSERT_TRUE(reviews().similarGroups()) << "a repeated scan finds the stored prints";
    EXPECT_EQ(reviews().similarGroups()->size(), 1u);
    EXPECT_EQ(reloads.count(), 0) << "nothing was printed, so nothing is read back";

    // At zero even this pair is too far apart, because resizing and JPEG encoding changed it
    // slightly. The pair found by the scan is kept all the same, so raising the threshold to 0.3
    // can bring the group back.
    reviews().setSimilarityThreshold(0.0);
    ASSERT_TRUE(reviews().similarGroups()) << "the review stays open with no group";
    // Regrouping happens in the background, so the list empties only after some pumping, while the
    // review itself has to be there at once.
    ASSERT_TRUE(pumpUntil([&] { return reviews().similarGroups()->empty(); }));
    // The chosen sensitivity is also written to the settings.
    EXPECT_EQ(settings.value("similarityThreshold").toDouble(), 0.0);
    reviews().setSimilarityThreshold(0.3);
    EXPECT_TRUE(pumpUntil([&] { return reviews().similarGroups()->size() == 1; }))
        << "loosening regroups without a scan";

    // Removing one of the pair prunes its edge; undo brings it back under its new id.
    session->itemRemoval().removeFromCatalogue({ idOf("small.jpg") });
    // With one picture gone its pair can no longer form a group, even at the looser threshold.
    // After the undo the names are compared, as the restored item has another id.
    waitForRemoval();
    EXPECT_TRUE(pumpUntil([&] { return reviews().similarGroups()->empty(); }));
    session->undoManager().undo();
    waitForRemoval();
    ASSERT_TRUE(pumpUntil([&] { return reviews().similarGroups()->size() == 1; }));
    EXPECT_EQ(namesOf(reviews().similarGroups()->front().itemIDs), (std::vector<QString> { "big.png", "small.jpg" }));

    // One review at a time: duplicates found close the similar review.
    catalogue({ { "copy.m4a", "la" } });
    // The new file holds the same bytes as song.m4a from the start of the test, so this scan finds
    // a pair. Had it found none, it could not show that one review replaces the other.
    scan(ScanKind::duplicates);
    EXPECT_TRUE(reviews().duplicateGroups());
    EXPECT_FALSE(reviews().similarGroups());
}

} // namespace
