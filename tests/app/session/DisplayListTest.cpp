/*
 * Checks how a catalogue's items are filtered, ordered, selected and counted, and how active
 * filters become search tokens and back. The predicate tests build an ItemLibrary by hand and ask
 * one row which stage rejects it. The DisplayListTest cases go through a CatalogueSession instead:
 * load() installs a loader that returns a prepared library, reloads the session, and shownIDs()
 * then translates the display list's rows back to item ids. The count tests hold one
 * CatalogueCounts across merges and removals and compare it with a second one made afresh from the
 * same session state. The loader hook is static, so it has to be set before a reload and cleared
 * after the test.
 */
#include "SessionTestSupport.h"

#include "app/session/BackgroundTask.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemFilters.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SearchTokens.h"
#include "app/session/SourceAccess.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::FinderTag;
using Branwick::FolderTerm;
using Branwick::MediaKind;
using Branwick::MediaOrientation;

namespace {

// Gives the base item that the cases alter. It lies directly in the top folder of root 1, because
// its relative path is just its name. Kind, rating, labels, tags, dates and file size keep their
// defaults, and several cases depend on that default kind being image.
MediaItem photo(ItemID id, const QString& name)
{
    MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = name;
    item.relativePath = name;
    // Wider than high, so the item counts as landscape. With a rotation of 1 the sides swap to
    // 3000 by 4000, which is how the quarter-turn case gets a portrait item without touching these
    // values.
    item.pixelWidth = 4000;
    item.pixelHeight = 3000;
    return item;
}

// Builds a query whose root group holds a single "name contains" rule. The ids of rule and group
// are random, so two calls with the same text give queries with different ids.
Branwick::MediaQuery listNameContains(const QString& text)
{
    Branwick::QueryRule rule(QUuid::createUuid(), Branwick::QueryField(Branwick::QueryField::Case::name),
        Branwick::QueryOperator::contains, Branwick::QueryValue::string(text));
    return Branwick::MediaQuery(1, Branwick::QueryGroup(QUuid::createUuid(), true, { Branwick::QueryNode(rule) }));
}

// --- The predicate's stages ---

struct StageCase {
    const char* description;
    // Changes a default ItemFilters, so a case states only the filters it is about.
    std::function<void(ItemFilters&)> filters;
    // Changes item 7 before it is merged into the library. A change made after the merge would
    // have to reach the stored row instead.
    std::function<void(MediaItem&)> item;
    // The stage expected to reject the item. An empty value means the item passes the whole
    // predicate.
    std::optional<FilterStage> failing;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description for a
// failing parameter. Without it the report would show the raw bytes of the struct.
void PrintTo(const StageCase& c, std::ostream* out)
{
    *out << c.description;
}

class PredicateStages : public testing::TestWithParam<StageCase> { };

// Runs one item through the predicate and checks which stage stops it, not just whether it passes.
// A filter that rejects for another reason than the intended one therefore still fails the case.
TEST_P(PredicateStages, FirstFailingStageDecides)
{
    const StageCase& c = GetParam();
    ItemFilters filters;
    c.filters(filters);
    MediaItem item = photo(7, QStringLiteral("cafe.jpg"));
    c.item(item);
    ItemLibrary library;
    // Item 1 comes first as a decoy. It carries the city Lisboa and the keyword Harbour, so a
    // lookup that used the wrong row or id would let item 7 match texts that are not its own.
    library.merge({ photo(1, QStringLiteral("other.jpg")), item });
    AnnotationsByID annotations;
    ItemAnnotations annotation;
    annotation.city = QStringLiteral("Lisboa");
    annotations.emplace(1, annotation);
    annotations.emplace(7, ItemAnnotations {}); // annotated, but with no text
    std::map<ItemID, TermSets> termSets;
    termSets[1][TermField::keywords] = { QStringLiteral("Harbour") };
    // The case's own change has already run, so the name it chose decides whether item 7 gets
    // texts. "Old Harbour" is an annotation and Ana a person; the item still has no keyword, which
    // the facet case with two kinds needs.
    if (item.name == QStringLiteral("annotated.jpg")) {
        annotations[7].location = QStringLiteral("Old Harbour");
        termSets[7][TermField::people] = { QStringLiteral("Ana") };
    }
    const TermsByID terms(termSets);
    // A case whose filters do not count as active would test nothing, so it stops here.
    ASSERT_TRUE(filters.hasActiveFilters());
    const ItemPredicate predicate(library, filters, annotations, terms);
    EXPECT_EQ(predicate.failingStage(library.rowOf(7)), c.failing);
    // Both questions must agree: an item matches exactly when no stage fails.
    EXPECT_EQ(predicate.matches(library.rowOf(7)), !c.failing);
}

const auto noChange = [](MediaItem&) {};
// Sets the relative path together with the name, so a text such as "Trips/2024/a.jpg" also puts
// the item into a folder. The closure keeps only the pointer, which is fine for the string
// literals passed here but would dangle for a temporary buffer. The texts are read as UTF-8
// because some hold accented letters.
auto named(const char* name)
{
    return [name](MediaItem& item) { item.name = item.relativePath = QString::fromUtf8(name); };
}
// The closure keeps its own copy of the tags, since it runs long after the call that made it.
auto tagged(std::vector<FinderTag> tags)
{
    return [tags](MediaItem& item) { item.tags = tags; };
}
const FinderTag red { QStringLiteral("Red"), 6 };
const FinderTag blue { QStringLiteral("Blue"), 4 };
// Colour 0 stands for no colour, so this tag takes part in name searches but not in the exact
// colour filter, and it is no badge.
const FinderTag work { QStringLiteral("Work"), 0 };

// Four cases set two filters that both reject the item and so pin the order of the stages: query
// before kind, kind before rating, rating before folder, folder before facet. Swapping two stages
// would still hide the same items but report another stage, and only these cases would notice.
INSTANTIATE_TEST_SUITE_P(Filters, PredicateStages,
    testing::Values(StageCase { "search folds letter case",
                        [](ItemFilters& f) { f.searchText = QStringLiteral("CAFE"); }, noChange, std::nullopt },
        StageCase { "search keeps accents significant", [](ItemFilters& f) { f.searchText = QStringLiteral("CAFE"); },
            named("café.jpg"), FilterStage::searchText },
        StageCase { "search folds non-ASCII letters in names",
            [](ItemFilters& f) { f.searchText = QStringLiteral("ÉTÉ"); }, named("été 2024.jpg"), std::nullopt },
        StageCase { "search is trimmed of spaces", [](ItemFilters& f) { f.searchText = QStringLiteral("  afe\t"); },
            noChange, std::nullopt },
        StageCase { "search finds tag names", [](ItemFilters& f) { f.searchText = QStringLiteral("wor"); },
            tagged({ work }), std::nullopt },
        StageCase { "search finds terms and annotation texts",
            [](ItemFilters& f) { f.searchText = QStringLiteral("harbour"); }, named("annotated.jpg"), std::nullopt },
        StageCase { "search finds people", [](ItemFilters& f) { f.searchText = QStringLiteral("ANA"); },
            named("annotated.jpg"), std::nullopt },
        StageCase { "another item's terms do not count",
            [](ItemFilters& f) { f.searchText = QStringLiteral("lisboa"); }, noChange, FilterStage::searchText },
        StageCase { "kind outside the set", [](ItemFilters& f) { f.kindFilter = { MediaKind::video }; }, noChange,
            FilterStage::kind },
        StageCase { "kind in the set",
            [](ItemFilters& f) {
                f.kindFilter = { MediaKind::image, MediaKind::audio };
            },
            noChange, std::nullopt },
        StageCase { "no pixel size fails any orientation",
            [](ItemFilters& f) {
                // Listing these three orientations is not the same as having no filter. Without a
                // width the item has no orientation to compare, so even this wide set rejects it.
                f.orientationFilter
                    = { MediaOrientation::landscape, MediaOrientation::portrait, MediaOrientation::square };
            },
            [](MediaItem& item) { item.pixelWidth.reset(); }, FilterStage::orientation },
        StageCase { "a quarter turn makes landscape portrait",
            [](ItemFilters& f) { f.orientationFilter = { MediaOrientation::portrait }; },
            [](MediaItem& item) { item.rotation = 1; }, std::nullopt },
        StageCase { "exact colours reject an extra coloured tag",
            [](ItemFilters& f) { f.exactColorTagFilter = QSet<FinderTag> { red }; }, tagged({ red, blue }),
            FilterStage::exactColorTags },
        StageCase { "exact colours ignore uncoloured tags",
            [](ItemFilters& f) { f.exactColorTagFilter = QSet<FinderTag> { red }; }, tagged({ red, work }),
            std::nullopt },
        StageCase { "exact colours compare the colour too",
            [](ItemFilters& f) { f.exactColorTagFilter = QSet<FinderTag> { red }; },
            tagged({ FinderTag { QStringLiteral("Red"), 2 } }), FilterStage::exactColorTags },
        StageCase { "tag name or untagged: named tag passes",
            [](ItemFilters& f) {
                // The name filter compares names only: a Red tag with colour 0 passes here, while
                // the exact colour filter above rejects a Red of another colour.
                f.tagNameFilter = { QStringLiteral("Red") };
                f.includeUntagged = true;
            },
            tagged({ FinderTag { QStringLiteral("Red"), 0 } }), std::nullopt },
        StageCase { "tag name or untagged: no tag passes",
            [](ItemFilters& f) {
                f.tagNameFilter = { QStringLiteral("Red") };
                f.includeUntagged = true;
            },
            noChange, std::nullopt },
        StageCase { "tag name or untagged: other tag fails",
            [](ItemFilters& f) {
                // The name and the untagged flag are alternatives. An item tagged Blue fails both,
                // because it has a tag and that tag is not Red.
                f.tagNameFilter = { QStringLiteral("Red") };
                f.includeUntagged = true;
            },
            tagged({ blue }), FilterStage::tags },
        StageCase { "tag names alone reject untagged items",
            [](ItemFilters& f) { f.tagNameFilter = { QStringLiteral("Red") }; }, noChange, FilterStage::tags },
        StageCase { "any label takes any label",
            [](ItemFilters& f) {
                // The flag overrides the numbers: an item with label 5 passes although the set
                // asks for 2.
                f.requiresAnyLabel = true;
                f.labelFilter = { 2 };
            },
            [](MediaItem& item) { item.labels = { 5 }; }, std::nullopt },
        StageCase { "any label rejects unlabelled items",
            [](ItemFilters& f) {
                f.requiresAnyLabel = true;
                f.labelFilter = { 2 };
            },
            noChange, FilterStage::label },
        StageCase { "labels must share a number",
            [](ItemFilters& f) {
                f.labelFilter = { 2, 3 };
            },
            [](MediaItem& item) {
                // Labels 1 and 4 enclose the wanted 2 and 3 without containing either. A
                // comparison by range would let the item through, a comparison by shared numbers
                // does not.
                item.labels = { 1, 4 };
            },
            FilterStage::label },
        StageCase { "a label number no item can carry still filters", [](ItemFilters& f) { f.labelFilter = { 40 }; },
            [](MediaItem& item) { item.labels = { 1 }; }, FilterStage::label },
        StageCase { "rating outside the set",
            [](ItemFilters& f) {
                f.ratingFilter = { 4, 5 };
            },
            [](MediaItem& item) { item.rating = 3; }, FilterStage::rating },
        StageCase { "any rating rejects unrated items", [](ItemFilters& f) { f.requiresAnyRating = true; }, noChange,
            FilterStage::rating },
        StageCase { "any rating takes any rating", [](ItemFilters& f) { f.requiresAnyRating = true; },
            [](MediaItem& item) { item.rating = 1; }, std::nullopt },
        StageCase { "rule query over the library's texts",
            [](ItemFilters& f) { f.advancedQuery = listNameContains(QStringLiteral("ÉT")); }, named("Été.jpg"),
            std::nullopt },
        StageCase { "rule query runs before the cheap stages",
            [](ItemFilters& f) {
                // Both filters reject the item: cafe.jpg does not contain "beach", and an image is
                // not a video. The reported stage shows which one was asked first.
                f.advancedQuery = listNameContains(QStringLiteral("beach"));
                f.kindFilter = { MediaKind::video };
            },
            noChange, FilterStage::query },
        StageCase { "a folder without its subfolders",
            [](ItemFilters& f) {
                f.folderFilter = { FolderTerm { 1, QStringLiteral("Trips") } };
                // Has to be switched off by hand. The next case leaves the flag at its default and
                // does get the subfolders.
                f.folderFilterIncludesSubfolders = false;
            },
            named("Trips/2024/a.jpg"), FilterStage::folder },
        StageCase { "a folder with its subfolders",
            [](ItemFilters& f) {
                // Folder terms are alternatives. The item lies in root 1, so the term for root 2
                // does not match, but "Trips" with its subfolders takes in "Trips/2024".
                f.folderFilter = { FolderTerm { 2, QString() }, FolderTerm { 1, QStringLiteral("Trips") } };
            },
            named("Trips/2024/a.jpg"), std::nullopt },
        StageCase { "a facet term the item's terms hold",
            [](ItemFilters& f) {
                f.facetFilter = { Branwick::FacetTerm { Branwick::FacetKind::person, QStringLiteral("Ana") } };
            },
            named("annotated.jpg"), std::nullopt },
        StageCase { "facet values of one kind are alternatives, kinds must all pass",
            [](ItemFilters& f) {
                // The two persons are alternatives and Ana is enough for them. The keyword must
                // pass as well, and Harbour is a keyword of item 1 only; the location "Old
                // Harbour" of item 7 does not count as one. So the stage fails on the second kind.
                f.facetFilter = { Branwick::FacetTerm { Branwick::FacetKind::person, QStringLiteral("Bob") },
                    Branwick::FacetTerm { Branwick::FacetKind::person, QStringLiteral("Ana") },
                    Branwick::FacetTerm { Branwick::FacetKind::keyword, QStringLiteral("Harbour") } };
            },
            named("annotated.jpg"), FilterStage::facet },
        StageCase { "facets are matched as they were extracted",
            [](ItemFilters& f) {
                // Facet values compare exactly, so "ana" does not find Ana. The text search folds
                // letter case and finds her with "ANA".
                f.facetFilter = { Branwick::FacetTerm { Branwick::FacetKind::person, QStringLiteral("ana") } };
            },
            named("annotated.jpg"), FilterStage::facet },
        StageCase { "an item without a date fails a date facet",
            [](ItemFilters& f) {
                // The item carries no date, and that counts as a mismatch, not as a value that is
                // skipped.
                f.facetFilter = { Branwick::FacetTerm { Branwick::FacetKind::date, QStringLiteral("2024") } };
            },
            noChange, FilterStage::facet },
        StageCase { "the facet stage runs after the folder stage",
            [](ItemFilters& f) {
                f.facetFilter = { Branwick::FacetTerm { Branwick::FacetKind::keyword, QStringLiteral("Nope") } };
                // An empty path names the top folder of root 2. The item is in root 1, so this
                // stage rejects it before the unknown keyword is looked at.
                f.folderFilter = { FolderTerm { 2, QString() } };
            },
            noChange, FilterStage::folder },
        StageCase { "the folder stage runs after the rating stage",
            [](ItemFilters& f) {
                f.folderFilter = { FolderTerm { 2, QString() } };
                // The item is unrated and outside root 2, so both stages would reject it; rating
                // must be the one reported.
                f.ratingFilter = { 5 };
            },
            noChange, FilterStage::rating },
        StageCase { "stages run in order: kind before rating",
            [](ItemFilters& f) {
                f.kindFilter = { MediaKind::audio };
                f.ratingFilter = { 5 };
            },
            noChange, FilterStage::kind }));

TEST(ItemFilters, SingleFileSourcesAreTheIndividualFilesGroup)
{
    MediaItem loose = photo(1, QStringLiteral("a.jpg"));
    // The source itself is the file, so there is no path below it. The second item keeps its path
    // in root 1 and is the one that must stay out of the group.
    loose.relativePath.clear();
    loose.rootID = 5;
    ItemLibrary library;
    library.merge({ loose, photo(2, QStringLiteral("b.jpg")) });
    ItemFilters filters;
    filters.folderFilter = { FolderTerm { FolderTerm::looseGroupRootID, QString() } };
    // The last argument holds the root ids known to be single files. The filter names the group
    // through the special id looseGroupRootID, not through root 5, so the predicate needs this set
    // to connect the two.
    const ItemPredicate predicate(library, filters, {}, {}, {}, { 5 });
    EXPECT_TRUE(predicate.matches(library.rowOf(1)));
    EXPECT_FALSE(predicate.matches(library.rowOf(2)));
    const ItemPredicate unknown(library, filters, {}, {});
    EXPECT_FALSE(unknown.matches(library.rowOf(1))) << "a source not known to be a file is a folder";
}

TEST(ItemFilters, BlankFiltersAreNotActive)
{
    ItemFilters filters;
    EXPECT_FALSE(filters.hasActiveFilters());
    // Trimming covers more than ASCII: a space, a tab, a no-break space and an ideographic space
    // together still leave a blank search.
    filters.searchText = QStringLiteral(" \t\u00A0\u3000");
    EXPECT_FALSE(filters.hasActiveFilters());
    filters.searchText = QStringLiteral(" \n ");
    EXPECT_TRUE(filters.hasActiveFilters()) << "line breaks are not trimmed";
    // Has to go before the query is tested, since the line break left in the text would keep the
    // filters active by itself.
    filters.searchText.clear();
    filters.advancedQuery = Branwick::MediaQuery(); // one blank rule
    EXPECT_FALSE(filters.hasActiveFilters());
    filters.advancedQuery = listNameContains(QStringLiteral("x"));
    EXPECT_TRUE(filters.hasActiveFilters());
}

// Compares the view that reads straight from the library with RecordItemView, which reads a whole
// MediaItem. Rules run over either have to see the same values.
TEST(LibraryItemView, AnswersAsTheRecordDoes)
{
    // The accented letters and the emoji take different lengths in UTF-8 and UTF-16: the emoji
    // alone is four bytes but two code units. A length or offset counted in the wrong unit would
    // cut or shift the text.
    MediaItem item = photo(3, QStringLiteral("Ünïcode 😀.jpg"));
    item.relativePath = QStringLiteral("2024/März/Ünïcode 😀.jpg");
    item.rootPath = QStringLiteral("/media/Fotos");
    item.tags = { red, work };
    item.labels = { 2, 9 };
    item.rating = 4;
    item.captureOffset = -3600;
    item.captureDate = Branwick::Date { 1000.5 };
    item.duration = 2.5;
    ItemLibrary library;
    library.merge({ photo(1, QStringLiteral("a.jpg")), item });
    // The view starts on another row and is then moved, so anything it remembers from the first
    // row would show up in the comparisons.
    LibraryItemView view(library, library.rowOf(1));
    view.moveTo(library.rowOf(3));
    // A named copy, so the record view reads from an object that lives as long as the view does.
    const MediaItem stored = *library.item(ItemID(3));
    const Branwick::RecordItemView<MediaItem> record(stored);
    EXPECT_EQ(view.name(), record.name());
    EXPECT_EQ(view.relativePath(), record.relativePath());
    EXPECT_EQ(view.rootPath(), record.rootPath());
    EXPECT_EQ(view.captureOffset(), record.captureOffset());
    EXPECT_EQ(view.captureDate(), record.captureDate());
    EXPECT_EQ(view.duration(), record.duration());
    EXPECT_EQ(view.fileSize(), record.fileSize());
    EXPECT_EQ(view.tagCount(), 2);
    EXPECT_EQ(view.tagName(1), QStringLiteral("Work"));
    EXPECT_TRUE(view.hasLabel(9));
    EXPECT_FALSE(view.hasLabel(3));
    // The number does not fit into 32 bits, where it would be cut down to 0. It must simply be a
    // label the item lacks.
    EXPECT_FALSE(view.hasLabel(std::int64_t(1) << 40));
    EXPECT_EQ(view.rating(), 4);
    view.moveTo(library.rowOf(1));
    EXPECT_EQ(view.name(), QStringLiteral("a.jpg"));
    // The move back must also drop optional values: item 1 has no capture offset, and the -3600 of
    // item 3 must not linger.
    EXPECT_FALSE(view.captureOffset());
}

// --- The display list over a session ---

class DisplayListTest : public SessionTest {
protected:
    // Gives each test its own session. The store is made sure of here because the place cell test
    // writes to it directly.
    void SetUp() override
    {
        session = makeSession();
        session->ensureStore();
    }
    // The hook belongs to the class and outlives the fixture. Left set, it would hand this test's
    // items to the sessions of later tests.
    void TearDown() override { CatalogueSession::itemLibraryLoader() = nullptr; }

    // Puts the items into the session as a reload would.
    void load(std::vector<MediaItem> items)
    {
        // The loader owns a copy of the items, so it stays usable after load() has returned, and
        // it builds a new library on each call. The text it is given is ignored, so whatever the
        // session asks for, it gets these items.
        CatalogueSession::itemLibraryLoader() = [items](const QString&) {
            auto library = std::make_shared<ItemLibrary>();
            library->merge(items);
            return library;
        };
        reload(*session);
    }

    // Rows are positions in the library, not ids, and they may change with a reload. Translating
    // them here lets the tests state their expectations in ids.
    std::vector<ItemID> shownIDs() const
    {
        std::vector<ItemID> ids;
        for (Row row : session->displayList().rows())
            ids.push_back(session->library().ids()[row]);
        return ids;
    }

    DisplayList& display() { return session->displayList(); }

    std::unique_ptr<CatalogueSession> session;
};

// Item ids start at 1 and indexes at 0, so items[1] is item 2. Item 1 is plain, 2 is hidden, 3 is
// a video, 4 has label 3 and 5 has a coloured tag. With no filter set the list therefore shows 1,
// 3, 4 and 5.
std::vector<MediaItem> fiveItems()
{
    std::vector<MediaItem> items;
    for (int i = 1; i <= 5; ++i)
        items.push_back(photo(i, QStringLiteral("item %1.jpg").arg(i)));
    items[1].isHidden = true;
    items[2].kind = MediaKind::video;
    items[3].labels = { 3 };
    items[4].tags = { red };
    return items;
}

TEST_F(DisplayListTest, HiddenItemsAndTheLastImportNarrowTheScope)
{
    load(fiveItems());
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 3, 4, 5 }));
    display().setShowsHiddenOnly(true);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 2 }));
    display().setShowsHiddenOnly(false);
    display().setShowsLastImportOnly(true);
    EXPECT_TRUE(shownIDs().empty()) << "no last import shows nothing";
    // Item 2 is hidden and 99 is not in the catalogue, which leaves 4 and 5. Being in the last
    // import does not override the hidden flag.
    display().setLastImportIDs(ItemIDSet { 2, 4, 5, 99 });
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 4, 5 }));
    display().setKindFilter({ MediaKind::image });
    // Scope and filters add up: 4 and 5 are both images from the last import, but only 4 has a
    // label.
    display().setRequiresAnyLabel(true);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 4 }));
}

TEST_F(DisplayListTest, EqualAssignmentsRebuildNothing)
{
    load(fiveItems());
    // The spies are attached after load(), so the signals of the reload are not counted.
    QSignalSpy filters(&display(), &DisplayList::filtersChanged);
    QSignalSpy changed(&display(), &DisplayList::changed);
    display().setKindFilter({ MediaKind::video });
    const std::uint64_t generation = display().generation();
    display().setKindFilter({ MediaKind::video });
    // An empty text and an absent colour set equal the defaults, so these setters must stay as
    // quiet as the repeated kind filter.
    display().setSearchText(QString());
    display().setExactColorTagFilter(std::nullopt);
    EXPECT_EQ(filters.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(display().generation(), generation);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 3 }));
    // Canonically equivalent search texts are the same search.
    display().setSearchText(QStringLiteral("e\u0301"));
    display().setSearchText(QStringLiteral("\u00E9"));
    // One signal came from the kind filter and one from the first spelling of the accented letter.
    // The second spelling adds none.
    EXPECT_EQ(filters.count(), 2);
}

TEST_F(DisplayListTest, RebuildBatchesRunOnceWhenTheOutermostEnds)
{
    load(fiveItems());
    QSignalSpy changed(&display(), &DisplayList::changed);
    display().withRebuildsSuspended([&] {
        display().setKindFilter({ MediaKind::image });
        display().withRebuildsSuspended([&] {
            // The rating filter is set and taken back within the batch. With a rebuild per setter
            // the list would be empty for a moment, as no item is rated.
            display().setRatingFilter({ 5 });
            display().setRatingFilter({});
            display().setRequiresAnyLabel(true);
        });
        EXPECT_EQ(changed.count(), 0) << "an inner batch never rebuilds";
        // Inside a batch the rows are those from before it, although the filters have already
        // changed. Code in a batch must not expect the list to follow its own setters.
        EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 3, 4, 5 }));
    });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 4 }));

    display().withRebuildsSuspended([] {});
    EXPECT_EQ(changed.count(), 1) << "a batch with no rebuild asked for runs none";

    // A body that throws still ends its batch.
    EXPECT_THROW(display().withRebuildsSuspended([&] {
        // Asks for a rebuild just before the throw. The batch must still run it while the
        // exception passes through, which accounts for the second changed signal and the full list
        // checked below.
        display().clearFilters();
        throw std::runtime_error("body");
    }),
        std::runtime_error);
    EXPECT_FALSE(display().isRebuildSuspended());
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 3, 4, 5 }));
    EXPECT_EQ(changed.count(), 2);
}

// Describes one selection and focus before a filter change, and what must be left of them
// afterwards.
struct PruneCase {
    const char* description;
    ItemIDSet selection;
    std::optional<ItemID> focus;
    ItemIDSet keptSelection;
    std::optional<ItemID> keptFocus;
};

void PrintTo(const PruneCase& c, std::ostream* out)
{
    *out << c.description;
}

// Takes only the parameter half of TestWithParam. The fixture already brings in testing::Test, and
// deriving from TestWithParam as well would add that base a second time.
class SelectionPruning : public DisplayListTest, public testing::WithParamInterface<PruneCase> { };

TEST_P(SelectionPruning, FilteredOutItemsLeaveTheSelection)
{
    const PruneCase& c = GetParam();
    load(fiveItems());
    session->setSelection(c.selection);
    session->setFocusedItemID(c.focus);
    // Attached after the selection and focus are set up, so only signals caused by the pruning are
    // counted.
    QSignalSpy selectionChanged(session.get(), &CatalogueSession::selectionChanged);
    display().setKindFilter({ MediaKind::image }); // hides 3
    EXPECT_EQ(session->selection(), c.keptSelection);
    EXPECT_EQ(session->focusedItemID(), c.keptFocus);
    EXPECT_EQ(selectionChanged.count(), c.selection == c.keptSelection ? 0 : 1) << "pruned in one assignment";
}

// The cases show the rule for the focus: it stays on a shown item, moves to a selected item that
// is still shown, or goes when none is left. With 3, 4 and 5 selected and the focus on 3, it moves
// to 4. A focus that was empty stays empty, even when item 5 remains selected. Pruning goes by
// what the list shows, so the flagged item 2 leaves although it is an image.
INSTANTIATE_TEST_SUITE_P(Display, SelectionPruning,
    testing::Values(PruneCase { "shown items stay", { 1, 4 }, 4, { 1, 4 }, 4 },
        PruneCase { "a hidden item leaves", { 1, 3 }, 1, { 1 }, 1 },
        PruneCase { "focus moves to a remaining selected item", { 3, 4, 5 }, 3, { 4, 5 }, 4 },
        PruneCase { "focus goes when nothing stays selected", { 3 }, 3, {}, std::nullopt },
        PruneCase { "a focused item outside the selection", { 1 }, 3, { 1 }, 1 },
        PruneCase { "a hidden-flagged item was never shown", { 2, 5 }, std::nullopt, { 5 }, std::nullopt }));

TEST_F(DisplayListTest, ShuffleWinsOverTheManualOrder)
{
    load(fiveItems());
    // The order need not fit the catalogue. The second 5 and the unknown 42 are ignored, and items
    // it does not name follow in their usual order, which gives 5, 1, 3, 4.
    display().setShuffleOrder(std::vector<ItemID> { 5, 1, 5, 42 });
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 5, 1, 3, 4 }));
    // The index is a position in the displayed order, so it changes with the shuffle: item 1 is
    // second here and first again once the shuffle ends. An item that is not shown has no index.
    EXPECT_EQ(display().indexOf(1), 1u);
    EXPECT_EQ(display().indexOf(2), std::nullopt);
    display().setShuffleOrder(std::nullopt);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 3, 4, 5 }));
    EXPECT_EQ(display().indexOf(1), 0u);
}

TEST_F(DisplayListTest, BadgesFollowTheDisplayedItems)
{
    load(fiveItems());
    QSignalSpy badges(&display(), &DisplayList::displayHasBadgesChanged);
    EXPECT_TRUE(display().displayHasBadges());
    display().setKindFilter({ MediaKind::video });
    EXPECT_FALSE(display().displayHasBadges());
    display().setKindFilter({});
    display().setRequiresAnyLabel(true);
    EXPECT_TRUE(display().displayHasBadges()) << "a label is a badge";
    // The signal marks a change of the answer, not a rebuild. The video filter turned it off and
    // clearing that filter turned it on again; asking for a label left it on and sent nothing.
    EXPECT_EQ(badges.count(), 2);

    auto plain = fiveItems();
    plain[3].labels.clear();
    plain[4].tags = { work };
    load(plain);
    EXPECT_FALSE(display().catalogueHasBadges()) << "an uncoloured tag is no badge";
    EXPECT_FALSE(display().displayHasBadges());

    // A removed item keeps its values in its dead row, but its label is no badge of the catalogue.
    auto removed = fiveItems();
    // Item 5 loses its coloured tag, so the label of item 4 is the only thing left that could
    // count as a badge.
    removed[4].tags.clear();
    // Installs its own loader because load() only merges. The removal has to happen inside the
    // library, so that the session receives one that already contains a dead row.
    CatalogueSession::itemLibraryLoader() = [removed](const QString&) {
        auto library = std::make_shared<ItemLibrary>();
        library->merge(removed);
        library->remove({ removed[3].id });
        return library;
    };
    reload(*session);
    ASSERT_EQ(session->itemCount(), 4u);
    EXPECT_FALSE(display().catalogueHasBadges());
    EXPECT_FALSE(display().displayHasBadges());
}

TEST_F(DisplayListTest, ColourTagsOfAnItemBecomeTheExactFilter)
{
    auto items = fiveItems();
    items[0].tags = { red, work };
    items[2].tags = { red };
    load(items);
    display().setTagNameFilter({ QStringLiteral("Work") });
    display().filterByColorTags(2); // no coloured tags: nothing changes
    EXPECT_EQ(display().filters().tagNameFilter, std::set<QString> { QStringLiteral("Work") });
    // Item 1 carries Red and the uncoloured Work. The exact filter takes only Red, and it replaces
    // the tag name filter instead of narrowing it further.
    display().filterByColorTags(1);
    EXPECT_TRUE(display().filters().tagNameFilter.empty());
    EXPECT_EQ(display().filters().exactColorTagFilter, QSet<FinderTag> { red });
    // Work does not count against item 1, so it matches alongside items 3 and 5, whose only tag is
    // Red. Item 4 has no coloured tag and drops out.
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 3, 5 }));
    display().clearFilters();
    EXPECT_FALSE(display().hasActiveFilters());
}

TEST_F(DisplayListTest, FolderFilterAndItsSubfolderFlag)
{
    std::vector<MediaItem> items { photo(1, QStringLiteral("x.jpg")), photo(2, QStringLiteral("y.jpg")),
        photo(3, QStringLiteral("z.jpg")) };
    items[0].relativePath = QStringLiteral("A/x.jpg");
    items[1].relativePath = QStringLiteral("A/B/y.jpg");
    load(items);
    QSignalSpy changed(&display(), &DisplayList::changed);
    // Changes only how a folder filter would be read. With no folder filtered the list stays as it
    // is, but the choice is still written to the settings.
    display().setFolderFilterIncludesSubfolders(false);
    EXPECT_EQ(changed.count(), 0) << "no folder filtered: nothing to rebuild";
    EXPECT_EQ(settings.value(QStringLiteral("sourcesIncludeSubfolders")), QVariant(false));

    display().setFolderFilter({ FolderTerm { 1, QStringLiteral("A") } });
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1 }));
    // Now a folder is filtered, so the same setter has to rebuild: A/B/y.jpg joins A/x.jpg, while
    // z.jpg at the top stays out.
    display().setFolderFilterIncludesSubfolders(true);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 2 }));

    const std::vector<SearchToken> tokens = searchTokens(display(), session->counts());
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].id(), QStringLiteral("folder-1\u0001A"));
    // A token list replaces the filters it can express, so an empty one removes the folder. The
    // subfolder flag has no token and must keep its value.
    applySearchTokens(display(), {});
    EXPECT_TRUE(display().filters().folderFilter.empty());
    EXPECT_TRUE(display().filters().folderFilterIncludesSubfolders) << "the flag is no filter";
    applySearchTokens(display(), tokens);
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 2 }));
    display().clearFilters();
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 2, 3 }));
}

TEST_F(DisplayListTest, FacetTokensInKindThenValueOrderAndBack)
{
    load(fiveItems());
    using Branwick::FacetKind;
    using Branwick::FacetTerm;
    const std::set<FacetTerm> terms { FacetTerm { FacetKind::place, u"Austria"_qs },
        FacetTerm { FacetKind::date, u"2024"_qs }, FacetTerm { FacetKind::keyword, u"b"_qs },
        FacetTerm { FacetKind::keyword, u"B"_qs }, FacetTerm { FacetKind::fileType, u"public.jpeg"_qs } };
    display().setFacetFilter(terms);
    std::vector<QString> ids;
    for (const SearchToken& token : searchTokens(display(), session->counts()))
        ids.push_back(token.id());
    // Tokens are grouped by kind and then sorted by value. Upper case comes before lower case, so
    // keyword B precedes keyword b, and the two stay separate terms.
    EXPECT_EQ(ids,
        (std::vector<QString> { u"facet-date\u00012024"_qs, u"facet-fileType\u0001public.jpeg"_qs,
            u"facet-keyword\u0001B"_qs, u"facet-keyword\u0001b"_qs, u"facet-place\u0001Austria"_qs }));
    // Taken before the filter is emptied, so the tokens alone have to carry enough to restore the
    // same set of terms.
    const std::vector<SearchToken> tokens = searchTokens(display(), session->counts());
    applySearchTokens(display(), {});
    EXPECT_TRUE(display().filters().facetFilter.empty());
    applySearchTokens(display(), tokens);
    EXPECT_EQ(display().filters().facetFilter, terms);
}

// --- Counts ---

TEST_F(DisplayListTest, CountsComeFromEveryItemAndSurviveOnlyAReordering)
{
    auto items = fiveItems();
    // Two tags with the same name but different colours are counted apart. Red with its colour is
    // on items 1, 3 and 5, which makes 3; the uncoloured Red is on item 1 only.
    items[0].tags = { red, FinderTag { QStringLiteral("Red"), 0 } };
    items[2].tags = { red };
    items[0].rating = 2;
    items[2].rating = 2;
    items[0].latitude = 48.0; // no longitude: still geotagged
    items[0].fileSize = 10;
    items[1].fileSize = std::nullopt;
    items[2].fileSize = 32;
    items[3].fileSize = -5; // a damaged row adds nothing
    items[4].fileSize = 0;
    load(items);
    CatalogueCounts& counts = session->counts();
    // Items 1 and 3 give 10 + 32. The absent size, the negative one and the zero add nothing.
    EXPECT_EQ(counts.totalBytes(), 42);
    std::vector<TagCount> tags = counts.tagCounts();
    // Sorted here by falling count, so the check does not depend on the order in which the tags
    // are delivered.
    std::sort(tags.begin(), tags.end(), [](const TagCount& a, const TagCount& b) { return a.count > b.count; });
    EXPECT_EQ(
        tags, (std::vector<TagCount> { TagCount { red, 3 }, TagCount { FinderTag { QStringLiteral("Red"), 0 }, 1 } }));
    const std::vector<LabelCount> labels = counts.labelCounts();
    // The list has an entry for each label from 1 to 9, even for those nobody uses, so label n is
    // found at index n - 1. The rating map differs: it leaves out ratings without items.
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels[2].label, 3);
    EXPECT_EQ(labels[2].count, 1);
    EXPECT_EQ(labels[0].count, 0);
    EXPECT_EQ(counts.ratingCounts(), (std::map<int, int> { { 2, 2 } }));
    EXPECT_EQ(counts.hiddenCount(), 1);
    EXPECT_FALSE(counts.allImages());
    EXPECT_TRUE(counts.anyGeotagged());
    // Counts hidden items that the current filters would accept. Item 2 is a hidden image, so it
    // counts without a filter and stops counting once only videos are wanted.
    EXPECT_EQ(display().hiddenMatchCount(), 1u);
    display().setKindFilter({ MediaKind::video });
    EXPECT_EQ(display().hiddenMatchCount(), 0u);

    items[1].isHidden = false;
    items[2].kind = MediaKind::image;
    // The reference to the counts is kept across the reload. The same object must forget its old
    // numbers once the library has been replaced.
    load(items);
    EXPECT_EQ(counts.hiddenCount(), 0);
    EXPECT_TRUE(counts.allImages());
    items[4].fileSize = 100;
    load(items);
    // The former 42 plus the 100 bytes that item 5 now has.
    EXPECT_EQ(counts.totalBytes(), 142);
    load({});
    EXPECT_FALSE(counts.allImages()) << "an empty catalogue is not all images";
    EXPECT_EQ(counts.totalBytes(), 0);
    EXPECT_EQ(counts.labelCounts().size(), 9u);
}

// A removal large enough to be counted out in slices on several threads leaves the counts a count
// made afresh gives: every field, ratings past the small ones and sources split across slices.
TEST_F(DisplayListTest, CountsKeptThroughALargeRemovalMatchARecount)
{
    const FinderTag blue { QStringLiteral("Blue"), 4 };
    constexpr int total = 24000;
    std::vector<MediaItem> items;
    for (int i = 1; i <= total; ++i) {
        MediaItem item = photo(i, QStringLiteral("n%1.jpg").arg(i));
        // The attributes repeat at different steps (7, 11, 5, 13 and so on), so they meet in many
        // combinations, and a count that mixes up two of them is unlikely to come out right.
        item.isHidden = i % 7 == 0;
        item.isMissing = i % 11 == 0;
        item.kind = i % 5 == 0 ? MediaKind::video : MediaKind::image;
        item.rating = i % 13;
        if (i % 3 == 0)
            item.labels = { 1 + i % 9 };
        if (i % 4 == 0)
            item.tags = { i % 8 == 0 ? red : blue };
        if (i % 6 != 0)
            item.fileSize = i;
        if (i % 9 == 0)
            item.latitude = 1.0;
        // The root changes every 1000 ids and runs through 1, 2, 3 in turn, so one source is
        // spread over distant stretches of rows.
        item.rootID = 1 + (i / 1000) % 3;
        items.push_back(std::move(item));
    }
    load(items);
    CatalogueCounts& counts = session->counts();
    // The first question makes the count, so the removal below has kept numbers to correct.
    // Without it the counts could be made after the removal and the comparison would prove
    // nothing. Here 24000 / 7 is 3428, rounded down.
    ASSERT_EQ(counts.hiddenCount(), total / 7); // counted now, and kept from here on
    std::vector<ItemID> removed;
    for (int i = 1; i <= total; ++i) {
        // Up to id 22000 one item in twenty stays, 1100 in all. That removes 20900 and leaves
        // 3100, with survivors scattered between the removed rows and an untouched stretch at the
        // end.
        if (i % 20 != 1 && i <= 22000)
            removed.push_back(i);
    }
    session->removeItems(removed);
    ASSERT_EQ(session->itemCount(), std::size_t(total) - removed.size());

    // Shares the session's state but has no kept numbers, so its answers come from the rows as
    // they are now.
    CatalogueCounts recount(session->state());
    EXPECT_EQ(counts.hiddenCount(), recount.hiddenCount());
    EXPECT_EQ(counts.missingCount(), recount.missingCount());
    EXPECT_EQ(counts.totalBytes(), recount.totalBytes());
    EXPECT_EQ(counts.allImages(), recount.allImages());
    EXPECT_EQ(counts.anyGeotagged(), recount.anyGeotagged());
    EXPECT_EQ(counts.ratingCounts(), recount.ratingCounts());
    EXPECT_EQ(counts.itemCountsByRoot(), recount.itemCountsByRoot());
    EXPECT_EQ(counts.tagCounts(), recount.tagCounts());
    EXPECT_EQ(counts.labelCounts(), recount.labelCounts());
    // Makes sure that high ratings are really present after the removal; otherwise the comparison
    // of the rating maps would not cover them.
    EXPECT_TRUE(counts.ratingCounts().contains(12));

    // And back: the removed rows return under their ids as new rows, in one large merge.
    session->mergeImportedItems(std::vector<MediaItem>(items.begin(), items.begin() + 22000));
    CatalogueCounts whole(session->state());
    EXPECT_EQ(counts.hiddenCount(), total / 7);
    EXPECT_EQ(counts.ratingCounts(), whole.ratingCounts());
    EXPECT_EQ(counts.itemCountsByRoot(), whole.itemCountsByRoot());
    EXPECT_EQ(counts.tagCounts(), whole.tagCounts());
    EXPECT_EQ(counts.totalBytes(), whole.totalBytes());
}

TEST_F(DisplayListTest, MissingOfflineAndPlaceCellCounts)
{
    std::vector<MediaItem> items = fiveItems();
    items[0].isMissing = true;
    items[1].latitude = 48.8566;
    items[1].longitude = 2.3522;
    // Cells are coordinates rounded to three decimals: 48.8566 and 48.85661 both give 48.857,
    // 2.3522 and 2.35221 both give 2.352. Two items thus ask for one place name.
    items[2].latitude = 48.85661; // the same cell
    items[2].longitude = 2.35221;
    items[3].latitude = 10.0; // no longitude: geotagged, but no cell
    items[4].rootID = 2;
    load(items);
    CatalogueCounts& counts = session->counts();
    EXPECT_EQ(counts.missingCount(), 1);
    // A missing item is not an offline one; the two are counted apart.
    EXPECT_EQ(session->sourceAccess().offlineItemCount(), 0);
    EXPECT_TRUE(counts.anyGeotagged());
    EXPECT_EQ(counts.wantedPlaceCells(), (std::vector<QString> { u"48.857,2.352"_qs }));
}

// Cells with a stored name are not wanted; a negative zero names another cell than zero, as the
// text keys do. The count kept through an edit agrees with the list.
TEST_F(DisplayListTest, WantedPlaceCellsLeaveOutNamedOnes)
{
    // The write runs as a store task, and get() waits for it. The names are therefore stored
    // before the items are loaded and their cells compared.
    session->store()
        ->submit([](CatalogueStore& s) {
            s.savePlaceCell(QStringLiteral("48.857,2.352"), QStringLiteral("France"), QStringLiteral("Paris"));
            // A cell saved without any names is stored too. It is written with a plain zero, while
            // the item at -0.0001 rounds to "-0.000", so the two keys differ and that cell stays
            // wanted.
            s.savePlaceCell(QStringLiteral("0.000,10.000"), std::nullopt, std::nullopt);
        })
        .get();
    std::vector<MediaItem> items = fiveItems();
    const auto place = [&](std::size_t i, double latitude, double longitude) {
        items[i].latitude = latitude;
        items[i].longitude = longitude;
    };
    place(0, 48.8566, 2.3522);
    place(1, -33.8688, 151.2093);
    place(2, -0.0001, 10.0);
    place(3, 48.85661, 2.35221);
    load(items);
    CatalogueCounts& counts = session->counts();
    // Four placed items make three cells, since two share 48.857,2.352. That one has a name, which
    // leaves two. The list is in text order, so "-0.000" comes before "-33.869".
    EXPECT_EQ(counts.wantedPlaceCellCount(), 2u);
    EXPECT_EQ(counts.wantedPlaceCells(), (std::vector<QString> { u"-0.000,10.000"_qs, u"-33.869,151.209"_qs }));

    MediaItem moved = items[1];
    moved.latitude = 48.8567;
    moved.longitude = 2.3521;
    // The item leaves a cell that only it used and enters one that already has a name. The old
    // cell stops being wanted and no new one is added, so the count goes from 2 to 1.
    session->mergeImportedItems({ moved });
    EXPECT_EQ(counts.wantedPlaceCellCount(), 1u);
    EXPECT_EQ(counts.wantedPlaceCells(), (std::vector<QString> { u"-0.000,10.000"_qs }));
}

// The first count made in the background misses nothing that changed while it ran, and one
// dropped by a reload never lands.
TEST_F(DisplayListTest, PlaceCellsCountedInTheBackgroundTakeInChangesMadeMeanwhile)
{
    std::vector<MediaItem> items = fiveItems();
    items[0].latitude = 48.8566;
    items[0].longitude = 2.3522;
    items[1].latitude = -33.8688;
    items[1].longitude = 151.2093;
    load(items);
    CatalogueCounts& counts = session->counts();
    int landed = 0;
    QObject::connect(session.get(), &CatalogueSession::placeCellsCounted, [&] { ++landed; });
    // No count exists yet, so the answer is empty, but asking starts one in the background. The
    // changes below are made without waiting for it.
    EXPECT_EQ(counts.wantedPlaceCellCountIfCounted(), std::nullopt);
    MediaItem moved = items[1];
    moved.latitude = 48.8567; // into the first item's cell
    moved.longitude = 2.3521;
    MediaItem located = items[2];
    located.latitude = 10.0;
    located.longitude = 20.0;
    // Together with the removal this changes what the running count started from. Item 2 takes
    // over the cell of item 1 before item 1 goes, so that cell must survive, the old cell of item
    // 2 must vanish, and item 3 adds a new one.
    session->mergeImportedItems({ moved, located });
    session->removeItems({ items[0].id });
    // The result arrives through the event loop, so the test has to process events while it waits.
    ASSERT_TRUE(pumpUntil([&] { return landed == 1; }));
    CatalogueCounts recount(session->state());
    EXPECT_EQ(counts.wantedPlaceCellCountIfCounted(), recount.wantedPlaceCellCount());
    EXPECT_EQ(counts.wantedPlaceCells(), (std::vector<QString> { u"10.000,20.000"_qs, u"48.857,2.352"_qs }));

    // A reload while the count runs: its result is not taken, the next one is.
    CatalogueCounts fresh(session->state(), [&] { ++landed; });
    EXPECT_EQ(fresh.wantedPlaceCellCountIfCounted(), std::nullopt);
    // Stands in for a reload and discards the count started one line earlier. The next question
    // must start another, so of the two only the second reports back and landed rises by one.
    fresh.itemsDidChange(ItemChangeKind::replaced, false);
    EXPECT_EQ(fresh.wantedPlaceCellCountIfCounted(), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return landed == 2; }));
    EXPECT_EQ(fresh.wantedPlaceCellCountIfCounted(), 2u);
    // Lets the discarded task finish and then delivers whatever it may have queued. Checking
    // landed without these two steps could pass merely because the task was still running.
    workPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(landed, 2) << "the dropped count lands nowhere";
}

// Every count the session keeps, as one comparable value.
struct CountsSeen {
    std::vector<TagCount> tags;
    // Only the numbers are kept; the position tells the label.
    std::vector<int> labels;
    std::map<int, int> ratings;
    int hidden = 0;
    std::int64_t bytes = 0;
    bool allImages = false;
    bool geotagged = false;
    int missing = 0;
    std::map<std::int64_t, int> byRoot;
    std::size_t wantedCells = 0; // read before the cells themselves, which count it afresh
    std::vector<QString> cells;
    // The defaulted comparison covers each field, so a field added later takes part without
    // further work.
    bool operator==(const CountsSeen&) const = default;
};

CountsSeen seen(CatalogueCounts& counts)
{
    // Braced initialisers are evaluated from left to right, so the number of wanted cells is read
    // before the list, as the struct requires. The values must follow the order of the fields; the
    // empty braces hold the place of the labels, which are filled in below.
    CountsSeen result { counts.tagCounts(), {}, counts.ratingCounts(), counts.hiddenCount(), counts.totalBytes(),
        counts.allImages(), counts.anyGeotagged(), counts.missingCount(), counts.itemCountsByRoot(),
        counts.wantedPlaceCellCount(), counts.wantedPlaceCells() };
    for (const LabelCount& label : counts.labelCounts())
        result.labels.push_back(label.count);
    return result;
}

TEST_F(DisplayListTest, CountsKeptThroughMergesEqualARecount)
{
    std::vector<MediaItem> items = fiveItems();
    items[0].fileSize = 10;
    items[0].rating = 3;
    items[2].latitude = 48.8566;
    items[2].longitude = 2.3522;
    load(items);
    CatalogueCounts& counts = session->counts();
    seen(counts); // counted once, then kept

    // Each batch as an import or an edit brings it: new items, replaced records, both.
    MediaItem tagged = photo(6, QStringLiteral("new.jpg"));
    tagged.tags = { red, FinderTag { QStringLiteral("Blue"), 4 } };
    tagged.labels = { 1, 9 };
    tagged.fileSize = 7;
    tagged.rootID = 2;
    MediaItem unhidden = items[1];
    unhidden.isHidden = false;
    unhidden.kind = MediaKind::audio;
    MediaItem moved = items[2];
    moved.latitude = -33.8688;
    moved.longitude = 151.2093;
    moved.isMissing = true;
    MediaItem resized = items[0];
    // Replaces a size of 10 with one that counts as nothing, so the old bytes must be taken out
    // and no negative amount added.
    resized.fileSize = -1;
    resized.rating = 0;
    resized.tags = { red };
    MediaItem video = photo(7, QStringLiteral("clip.mov"));
    video.kind = MediaKind::video;
    video.rating = 3;
    video.isHidden = true;
    // The fourth batch brings records that have not changed, and the last brings a stored item
    // twice in one batch. Neither may shift a number.
    const std::vector<std::vector<MediaItem>> batches { { tagged }, { unhidden, moved }, { resized, video },
        { items[3], items[4] }, { tagged, tagged } };
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        session->mergeImportedItems(batches[batch]);
        CatalogueCounts recount(session->state());
        // Compared after each batch, so a drift shows at the batch that caused it and cannot be
        // cancelled out by a later one.
        EXPECT_EQ(seen(counts), seen(recount)) << "after batch " << batch;
    }
    // Only the new item 6 has bytes left. Item 2 is no longer hidden but item 7 is, which keeps
    // that count at 1, and item 7 also brings root 1 to six items.
    EXPECT_EQ(counts.totalBytes(), 7);
    EXPECT_EQ(counts.hiddenCount(), 1);
    EXPECT_EQ(counts.itemCountsByRoot(), (std::map<std::int64_t, int> { { 1, 6 }, { 2, 1 } }));

    // Removed items leave the counts: the tagged one, and the one with coordinates.
    session->removeItems({ tagged.id, moved.id });
    CatalogueCounts recount(session->state());
    EXPECT_EQ(seen(counts), seen(recount)) << "after the removal";
    // Item 6 was the only one in root 2, so that root leaves the map instead of staying with a
    // zero.
    EXPECT_EQ(counts.itemCountsByRoot(), (std::map<std::int64_t, int> { { 1, 5 } }));
}

// --- Search tokens ---

std::vector<QString> idsOf(const std::vector<SearchToken>& tokens)
{
    std::vector<QString> ids;
    for (const SearchToken& token : tokens)
        ids.push_back(token.id());
    return ids;
}

// Filters are set in jumbled order and the tokens must come out in a fixed one: by kind of filter
// first, then by value within it. The search text has no token.
TEST(SearchTokens, FollowTheFiltersInDisplayOrder)
{
    ItemFilters filters;
    Branwick::MediaQuery query = listNameContains(QStringLiteral("a"));
    query.root.nodes.push_back(Branwick::QueryNode(Branwick::QueryRule())); // blank: not counted
    // A second copy of the named rule. The group now has three nodes, one of them blank, which
    // gives the id "advanced-2".
    query.root.nodes.push_back(query.root.nodes.front());
    filters.advancedQuery = query;
    filters.exactColorTagFilter = QSet<FinderTag> { red };
    filters.kindFilter = { MediaKind::audio, MediaKind::image };
    filters.orientationFilter = { MediaOrientation::square, MediaOrientation::portrait };
    filters.tagNameFilter = { QStringLiteral("Zed"), QStringLiteral("Red"), QStringLiteral("Apple") };
    filters.includeUntagged = true;
    filters.requiresAnyLabel = true;
    filters.labelFilter = { 3, 1 };
    filters.requiresAnyRating = true;
    filters.ratingFilter = { 5, 2, 4 };
    filters.searchText = QStringLiteral("not a token");
    // Red is counted with two colours. A name filter knows no colour, so the token borrows that of
    // the first entry, colour 2, although the other has more items.
    const std::vector<TagCount> tagCounts { { FinderTag { QStringLiteral("Red"), 2 }, 1 }, { red, 4 } };
    const std::vector<SearchToken> tokens = searchTokens(filters, tagCounts);
    EXPECT_EQ(idsOf(tokens),
        (std::vector<QString> { "advanced-2", "exact-Red", "kind-0", "kind-2", "orientation-portrait",
            "orientation-square", "tag-Apple", "tag-Red", "tag-Zed", "untagged", "any-label", "label-1", "label-3",
            "any-rating", "rating-2", "rating-4", "rating-5" }));
    EXPECT_EQ(tokens[7], SearchToken::tag(FinderTag { QStringLiteral("Red"), 2 })) << "colour of the first count";
    EXPECT_EQ(tokens[6], SearchToken::tag(FinderTag { QStringLiteral("Apple"), 0 })) << "a name nobody carries";
}

TEST_F(DisplayListTest, ApplyingTokensSetsOnlyWhatDiffers)
{
    load(fiveItems());
    display().setKindFilter({ MediaKind::image });
    display().setRequiresAnyLabel(true);
    display().setAdvancedQuery(listNameContains(QStringLiteral("item")));
    QSignalSpy filters(&display(), &DisplayList::filtersChanged);
    const std::uint64_t generation = display().generation();
    // Applies the tokens the filters already stand for. A setter that acted on equal values would
    // send a signal or raise the generation.
    applySearchTokens(display(), searchTokens(display(), session->counts()));
    EXPECT_EQ(filters.count(), 0);
    EXPECT_EQ(display().generation(), generation);

    // Dropping the advanced token clears the query; the other tokens stay.
    std::vector<SearchToken> tokens = searchTokens(display(), session->counts());
    // The token equals one made from the number of rules alone. The query itself stays in the
    // filters, where it is kept or cleared depending on whether this token is present.
    ASSERT_EQ(tokens.front(), SearchToken::advanced(1));
    tokens.erase(tokens.begin());
    tokens.push_back(SearchToken::rating(5));
    applySearchTokens(display(), tokens);
    EXPECT_FALSE(display().filters().advancedQuery);
    EXPECT_EQ(display().filters().ratingFilter, std::set<int> { 5 });
    EXPECT_EQ(display().filters().kindFilter, std::set<MediaKind> { MediaKind::image });
    // The kind and label filters still leave item 4, but it has no rating, so the new rating token
    // empties the list.
    EXPECT_TRUE(shownIDs().empty());

    // A blank query is no token and survives a token list without one.
    display().setAdvancedQuery(Branwick::MediaQuery());
    // Removes the remaining filters, while the blank query stays set. It must not count as active
    // or hide anything, so the full list returns.
    applySearchTokens(display(), {});
    EXPECT_TRUE(display().filters().advancedQuery);
    EXPECT_FALSE(display().hasActiveFilters());
    EXPECT_EQ(shownIDs(), (std::vector<ItemID> { 1, 3, 4, 5 }));
}

TEST(SearchTokens, SuggestionsLeaveOutActiveTokensAndEmptyGroups)
{
    const FinderTag red2 { QStringLiteral("Red"), 2 };
    // The entry with colour 2 comes first, so the active name filter "Red" becomes a token with
    // that colour.
    const std::vector<TagCount> tagCounts { { red2, 1 }, { red, 4 } };
    std::vector<LabelCount> labelCounts;
    for (int label = 1; label <= 9; ++label)
        labelCounts.push_back(LabelCount { label, {}, label == 4 ? 2 : 0 });
    const std::map<int, int> ratingCounts { { 2, 1 }, { 5, 3 } };

    ItemFilters filters;
    filters.kindFilter = { MediaKind::image, MediaKind::video, MediaKind::audio };
    filters.tagNameFilter = { QStringLiteral("Red") };
    filters.ratingFilter = { 5 };
    const auto groups = suggestedSearchTokens(searchTokens(filters, tagCounts), tagCounts, labelCounts, ratingCounts);
    // What remains is orientation, tags, labels and ratings, in that order; the checks below rely
    // on these positions.
    ASSERT_EQ(groups.size(), 4u) << "every kind is active: no kind group";
    EXPECT_EQ(idsOf(groups[0]),
        (std::vector<QString> { "orientation-portrait", "orientation-landscape", "orientation-square" }));
    // Only the Red whose colour the active token took is gone.
    EXPECT_EQ(groups[1], (std::vector<SearchToken> { SearchToken::tag(red), SearchToken::untagged() }));
    // Labels that no item carries are not suggested, which leaves label 4 of the nine.
    EXPECT_EQ(idsOf(groups[2]), (std::vector<QString> { "any-label", "label-4" }));
    // Rating 5 has items but is already active, so only 2 is offered next to the general token.
    EXPECT_EQ(idsOf(groups[3]), (std::vector<QString> { "any-rating", "rating-2" }));
}

} // namespace
