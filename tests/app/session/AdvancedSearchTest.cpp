/*
 * Drives a session's advanced search from the working query through to the shown rows and the
 * stored albums. The query is one piece of state seen from two sides: tests assign it whole
 * through the display list, edit it through the search object, and read it back from the search
 * object. Catalogue changes run as jobs on the store, are waited for with get(), and become
 * visible to the session only after a reload. Results that arrive later, such as the metadata
 * index, a display rebuild or a failed write, are awaited by pumping events, so a check placed
 * before the pump would test the old state.
 */
#include "SessionTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/DisplayList.h"
#include "app/session/MetadataIndex.h"
#include "app/session/StoreWrites.h"

#include "Branwick/QueryJSON.h"

#include <QSignalSpy>

#include <algorithm>

using namespace Trovella;
using Branwick::MediaQuery;
using Branwick::QueryField;
using Branwick::QueryGroup;
using Branwick::QueryNode;
using Branwick::QueryOperator;
using Branwick::QueryRule;
using Branwick::QueryValue;
using Branwick::RuleValueKind;
using Field = QueryField::Case;

namespace {

// Each call makes a new random id, so two rules with the same field, operator and value are still
// separate nodes. A test that needs to address the rule later must take the id from the query it
// built.
QueryRule rule(QueryField field, QueryOperator op, QueryValue value)
{
    return QueryRule(QUuid::createUuid(), std::move(field), op, std::move(value));
}

// Puts the nodes directly under a single root group. With matchAll true an item must satisfy all
// of them; with false one is enough.
MediaQuery queryOf(std::vector<QueryNode> nodes, bool matchAll = true)
{
    return MediaQuery(1, QueryGroup(QUuid::createUuid(), matchAll, std::move(nodes)));
}

// Builds a query with one rule. On the fixture's two pictures, "apple" leaves apple.jpg, while "a"
// would leave both.
MediaQuery nameContains(const QString& text)
{
    return queryOf({ rule(Field::name, QueryOperator::contains, QueryValue::string(text)) });
}

// Each test gets its own fixture object, so edits, albums and broken tables from one test do not
// reach the next. The helpers that write to the store block until their job has run, which is why
// their lambdas may capture locals by reference.
class AdvancedSearchTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        package = makeCatalogue(QStringLiteral("Search"), { QStringLiteral("apple.jpg"), QStringLiteral("pear.jpg") });
        open(*session, package);
    }

    AdvancedSearch& search() { return session->advancedSearch(); }
    DisplayList& display() { return session->displayList(); }
    // Returns a reference that follows the session. A test that compares a query across a later
    // edit must copy it first, or it would compare the new value with itself.
    const std::optional<MediaQuery>& query() { return search().advancedQuery(); }
    // Resolves the display's rows through the library, in display order. Tests where order is not
    // the point compare the size, a set or a sorted copy.
    std::vector<QString> shownNames()
    {
        std::vector<QString> names;
        for (Row row : display().rows())
            names.push_back(session->library().item(row).name);
        return names;
    }

    std::shared_ptr<CatalogueStore> store() { return session->store(); }

    // Creates a manual album when no rules are given and a smart album otherwise, then returns its
    // id. Do not call it after breakAlbumsTable(), because the creation would then fail.
    std::int64_t storeAlbum(const QString& name, const std::optional<MediaQuery>& rules = std::nullopt)
    {
        const std::int64_t id = store()
                                    ->submit([&](CatalogueStore& s) {
                                        if (!rules)
                                            return s.createAlbum(name).id;
                                        // The rules are stored as text, so the UTF-8 bytes are
                                        // converted first. The result of write is dereferenced
                                        // unchecked, so the helper is meant for queries that can
                                        // be serialised.
                                        const QString text = QString::fromUtf8(*Branwick::QueryJSON::write(*rules));
                                        return s.createSmartAlbum(name, text).id;
                                    })
                                    .get();
        // The album was written behind the session's back; without the reload its album list would
        // not contain it.
        reload(*session);
        return id;
    }

    // Reads the rules from the catalogue instead of the session's album list, so a test can tell
    // what was really written from what the session merely holds. An id that no album has gives
    // nullopt.
    std::optional<QString> storedQuery(std::int64_t albumID)
    {
        for (const Album& album : store()->submit([](CatalogueStore& s) { return s.loadAlbums(); }).get()) {
            if (album.id == albumID)
                return album.queryJSON;
        }
        return std::nullopt;
    }

    // Renames the table so that later statements naming albums fail in the database itself, which
    // produces a genuine write error. Albums a test needs must be stored and loaded before this
    // call.
    void breakAlbumsTable()
    {
        store()
            ->submit([](CatalogueStore& s) {
                s.database().execute(QStringLiteral("ALTER TABLE albums RENAME TO albums_elsewhere"));
            })
            .get();
    }

    std::unique_ptr<CatalogueSession> session;
    QString package;
};

// --- Showing and hiding the bar ---

TEST_F(AdvancedSearchTest, HidingEndsEditingAndClearsTheQueryEvenWhenAlreadyHidden)
{
    // The spy counts from here to the end of the test: 1 after the bar is shown, still 1 after
    // showing it again, 2 after hiding it, and still 2 after the redundant hide.
    QSignalSpy visibility(&search(), &AdvancedSearch::visibilityChanged);
    search().setAdvancedSearchVisible(true);
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    // Showing loads the metadata the rules may read.
    EXPECT_TRUE(session->metadataIndex().isLoading() || session->metadataIndex().isLoaded());
    search().setAdvancedSearchVisible(true);
    EXPECT_EQ(visibility.count(), 1);

    search().setAdvancedSearchVisible(false);
    // Both values are set while the bar is hidden, so the next hide has something to clear. No
    // album 7 exists; the setter takes the id without looking it up.
    display().setAdvancedQuery(nameContains(QStringLiteral("apple")));
    search().setEditingSmartAlbumID(7);
    // Hidden already: no notification, but the hook still clears both.
    search().setAdvancedSearchVisible(false);
    EXPECT_EQ(visibility.count(), 2);
    EXPECT_EQ(query(), std::nullopt);
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
}

TEST_F(AdvancedSearchTest, ANewCatalogueHidesTheBar)
{
    search().setAdvancedSearchVisible(true);
    // Seeds a query so that the final nullopt shows it was cleared, not that it was never set.
    search().seedIfAbsent();
    session->resetForNewCatalogue(true);
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), std::nullopt);
}

// --- Edits of the working query ---

TEST_F(AdvancedSearchTest, SeedingGivesADefaultQueryOnlyWhileThereIsNone)
{
    search().seedIfAbsent();
    ASSERT_TRUE(query());
    EXPECT_TRUE(query()->isBlank());
    EXPECT_TRUE(query()->root.matchAll);
    ASSERT_EQ(query()->root.nodes.size(), 1u);
    // A copy, because query() would follow a replacement and the comparison below would then pass
    // regardless.
    const MediaQuery seeded = *query();
    search().seedIfAbsent();
    EXPECT_EQ(query(), seeded);
    // A blank query filters nothing.
    EXPECT_EQ(shownNames().size(), 2u);
}

TEST_F(AdvancedSearchTest, EachEditAssignsAWholeCopyAndTheDisplayFollows)
{
    const MediaQuery start = nameContains(QStringLiteral("apple"));
    display().setAdvancedQuery(start);
    EXPECT_EQ(shownNames(), std::vector<QString> { QStringLiteral("apple.jpg") });
    // Created after the starting query is assigned, so that assignment is not part of the counts.
    QSignalSpy filters(&display(), &DisplayList::filtersChanged);

    // "any" writes matchAll false even when nothing else changed: one change.
    search().setRootMatchAll(false);
    EXPECT_EQ(filters.count(), 1);
    EXPECT_FALSE(query()->root.matchAll);

    // A second rule in an any-group widens the display.
    search().addAtTop(false);
    const QUuid added = query()->root.nodes.front().id();
    // This is a working copy; changing it has no effect on the query until updateRule() puts it
    // back in place of the rule with the same id. With the root set to any, apple or pear then
    // matches both pictures.
    QueryRule pear = search().rule(added);
    pear.value = QueryValue::string(QStringLiteral("pear"));
    search().updateRule(pear);
    EXPECT_EQ(shownNames().size(), 2u);

    // Edits aimed at something no longer there change nothing.
    filters.clear();
    const QUuid gone = QUuid::createUuid();
    search().addAfterRule(gone, false);
    search().addInGroup(gone, true);
    search().setGroupMatchAll(gone, true);
    search().removeNode(gone);
    // Asking for an unknown id still yields a rule, so a caller holding an outdated id can go
    // through the usual read, change and update steps, and the update is dropped.
    QueryRule stranger = search().rule(gone);
    stranger.value = QueryValue::string(QStringLiteral("x"));
    search().updateRule(stranger);
    EXPECT_EQ(filters.count(), 0);

    // The original rule stays where the session's query keeps it.
    EXPECT_EQ(search().rule(start.root.nodes.front().id()), *start.root.nodes.front().rule());
}

TEST_F(AdvancedSearchTest, EditsStartFromADefaultQueryWhenThereIsNone)
{
    ASSERT_EQ(query(), std::nullopt);
    // With no query yet, the default one with its single rule is created first and the group is
    // then put above it. That gives two nodes, the group at 0 and the rule at 1.
    search().addAtTop(true);
    ASSERT_TRUE(query());
    ASSERT_EQ(query()->root.nodes.size(), 2u);
    // A node is either a group or a rule, and the accessor for the other kind returns null.
    EXPECT_NE(query()->root.nodes[0].group(), nullptr);
    EXPECT_NE(query()->root.nodes[1].rule(), nullptr);
}

// The root group must not become empty, so removing its last node puts a blank rule in its place.
// The differing id shows a real replacement rather than a refused removal.
TEST_F(AdvancedSearchTest, RemovingTheLastRuleLeavesOneNewRule)
{
    search().seedIfAbsent();
    const QUuid only = query()->root.nodes.front().id();
    search().removeNode(only);
    ASSERT_EQ(query()->root.nodes.size(), 1u);
    EXPECT_NE(query()->root.nodes.front().id(), only);
    EXPECT_TRUE(query()->isBlank());
}

// --- Rule rows ---

TEST_F(AdvancedSearchTest, ChoosingAFieldOrOperatorRewritesTheRule)
{
    search().seedIfAbsent();
    // The id survives changes of field and operator, so this one value addresses the rule for the
    // whole test.
    const QUuid id = query()->root.nodes.front().id();

    // A new field resets the operator and value to ones that suit it: a numeric field gets equals
    // and 0.
    search().setRuleField(id, QueryField(Field::pixelWidth));
    EXPECT_EQ(search().rule(id).op, QueryOperator::equals);
    EXPECT_EQ(search().rule(id).value, QueryValue::number(0));

    // Operators that test for presence take no value, so the old one is dropped. Going back to a
    // comparing operator supplies the numeric default again.
    search().setRuleOperator(id, QueryOperator::exists);
    EXPECT_EQ(search().rule(id).value, QueryValue::none());
    search().setRuleOperator(id, QueryOperator::greater);
    EXPECT_EQ(search().rule(id).value, QueryValue::number(0));

    // No manual albums: none; then the first manual album (smart ones do not count).
    search().setRuleField(id, QueryField(Field::albumID));
    EXPECT_EQ(search().rule(id).value, QueryValue::none());
    // The smart album is stored first and another manual one last. Picking simply the first album,
    // or the latest, would therefore give the wrong id.
    storeAlbum(QStringLiteral("Smart"), nameContains(QStringLiteral("a")));
    const std::int64_t trip = storeAlbum(QStringLiteral("Trip"));
    storeAlbum(QStringLiteral("Later"));
    // The rule already has this field, but choosing it again works out the default value afresh,
    // and now there is a manual album to offer.
    search().setRuleField(id, QueryField(Field::albumID));
    EXPECT_EQ(search().rule(id).value, QueryValue::albumID(trip));
    ASSERT_EQ(search().manualAlbums().size(), 2u);
    EXPECT_EQ(search().manualAlbums().front().name, QStringLiteral("Trip"));
}

TEST_F(AdvancedSearchTest, MetadataKeysAreNumericWhenTheCatalogueHoldsNumbersUnderThem)
{
    const QueryField altitude = QueryField::metadata(QStringLiteral("GPS.Altitude"));
    EXPECT_EQ(search().valueKind(altitude), RuleValueKind::text);
    // This key counts as numeric although the catalogue holds no such value, whereas the altitude
    // key starts as text and changes only once a number is indexed.
    EXPECT_EQ(search().valueKind(QueryField::metadata(QStringLiteral("Exif.FNumber"))), RuleValueKind::number);

    store()
        ->submit([&](CatalogueStore& s) {
            Branwick::PendingItem item;
            item.relativePath = item.name = QStringLiteral("high.jpg");
            // The group name is stored in braces but addressed without them: Altitude inside
            // "{GPS}" is the key GPS.Altitude. The value is a JSON number, not a string, and that
            // is what makes the key numeric.
            item.metadataJSON = QStringLiteral(R"({"{GPS}":{"Altitude":1200}})");
            s.upsertItems({ item }, s.loadRoots().front().id);
        })
        .get();
    reload(*session);
    // Has to follow the reload so that the index is built with the new item. Loading finishes
    // through the event loop, hence the pump.
    session->metadataIndex().ensure();
    ASSERT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded(); }));
    EXPECT_EQ(search().valueKind(altitude), RuleValueKind::number);
}

TEST_F(AdvancedSearchTest, RulesReadAnnotationsAndTermsBesideTheFilesMetadata)
{
    // apple: a keyword only; pear: an event only; plum: an event and camera metadata; fig: nothing.
    store()
        ->submit([&](CatalogueStore& s) {
            Branwick::PendingItem plum;
            plum.relativePath = plum.name = QStringLiteral("plum.jpg");
            plum.metadataJSON = QStringLiteral(R"({"{TIFF}":{"Make":"Acme"}})");
            Branwick::PendingItem fig;
            fig.relativePath = fig.name = QStringLiteral("fig.jpg");
            s.upsertItems({ plum, fig }, s.loadRoots().front().id);
            // Items are looked up by name because the terms and annotations need ids. A misspelt
            // name would not fail here: operator[] would quietly add a default id.
            std::map<QString, ItemID> ids;
            for (const MediaItem& item : s.loadItems())
                ids[item.name] = item.id;
            s.setTerms(
                QStringLiteral("keywords"), { { ids[QStringLiteral("apple.jpg")], { QStringLiteral("Beach") } } });
            ItemAnnotations party;
            party.event = QStringLiteral("Party");
            s.setAnnotations(
                { { ids[QStringLiteral("pear.jpg")], party }, { ids[QStringLiteral("plum.jpg")], party } });
        })
        .get();
    reload(*session);
    session->metadataIndex().ensure();
    ASSERT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded(); }));

    // Keywords come from the stored terms, the event from the annotations and the make from the
    // file's own metadata, yet rules address all three through the same kind of key.
    const QueryField keywords = QueryField::metadata(QStringLiteral("Annotation.Keywords"));
    const QueryField event = QueryField::metadata(QStringLiteral("Annotation.Event"));
    const QueryField make = QueryField::metadata(QStringLiteral("TIFF.Make"));
    // The values are in lower case while the catalogue holds "Beach" and "Acme", so the first and
    // third cases also show that contains and is ignore case.
    const struct {
        QueryRule rule;
        std::set<QString> shown;
    } cases[] = {
        { rule(keywords, QueryOperator::contains, QueryValue::string(QStringLiteral("beach"))),
            { QStringLiteral("apple.jpg") } },
        { rule(event, QueryOperator::exists, QueryValue::none()),
            { QStringLiteral("pear.jpg"), QStringLiteral("plum.jpg") } },
        { rule(make, QueryOperator::is, QueryValue::string(QStringLiteral("acme"))), { QStringLiteral("plum.jpg") } },
        // An item with annotations but no file metadata has no such key; one with neither has no
        // answer at all, and a missing answer never matches.
        { rule(make, QueryOperator::notExists, QueryValue::none()),
            { QStringLiteral("apple.jpg"), QStringLiteral("pear.jpg") } },
    };
    for (const auto& c : cases) {
        display().setAdvancedQuery(queryOf({ c.rule }));
        // A rule may be evaluated in a rebuild that finishes later; reading the rows before it
        // ends could give the previous case's result.
        ASSERT_TRUE(pumpUntil([&] { return !display().isRebuilding(); }));
        const std::vector<QString> names = shownNames();
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()), c.shown)
            << c.rule.field.metadataKey.toStdString() << " " << Branwick::rawValue(c.rule.op).toStdString();
    }
}

TEST_F(AdvancedSearchTest, TheIndexArrivingRebuildsTheDisplayOnlyWhereRulesReadIt)
{
    store()
        ->submit([&](CatalogueStore& s) {
            Branwick::PendingItem plum;
            plum.relativePath = plum.name = QStringLiteral("plum.jpg");
            plum.metadataJSON = QStringLiteral(R"({"{TIFF}":{"Make":"Acme"}})");
            s.upsertItems({ plum }, s.loadRoots().front().id);
        })
        .get();
    reload(*session);
    // Waits for the index first and for the display second, because a rebuild caused by the index
    // can only start once the index is there.
    const auto arrive = [&] {
        session->metadataIndex().ensure();
        EXPECT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded(); }));
        EXPECT_TRUE(pumpUntil([&] { return !display().isRebuilding(); }));
    };
    const QueryField make = QueryField::metadata(QStringLiteral("TIFF.Make"));
    const struct {
        const char* label;
        std::optional<MediaQuery> query;
        std::set<QString> shown;
        bool rebuilt;
    } cases[] = {
        { "no search", std::nullopt, { u"apple.jpg"_qs, u"pear.jpg"_qs, u"plum.jpg"_qs }, false },
        { "rules on names only", nameContains(QStringLiteral("p")), { u"apple.jpg"_qs, u"pear.jpg"_qs, u"plum.jpg"_qs },
            false },
        // Before the index the rule finds no make; the display follows once it is there.
        { "a rule on a metadata key",
            queryOf({ rule(make, QueryOperator::is, QueryValue::string(QStringLiteral("acme"))) }), { u"plum.jpg"_qs },
            true },
    };
    for (const auto& c : cases) {
        // Each case starts without an index, and the rebuild caused by assigning its query is
        // waited out before the spy exists. What the spy counts is therefore due to the index
        // arriving.
        session->metadataIndex().invalidate();
        display().setAdvancedQuery(c.query);
        ASSERT_TRUE(pumpUntil([&] { return !display().isRebuilding(); }));
        QSignalSpy rebuilt(&display(), &DisplayList::rebuilt);
        arrive();
        const std::vector<QString> names = shownNames();
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()), c.shown) << c.label;
        // Checks whether there was a rebuild, not how many, so a rebuild done in several steps
        // still passes.
        EXPECT_EQ(rebuilt.count() > 0, c.rebuilt) << c.label;
        display().setAdvancedQuery(std::nullopt);
    }
}

TEST_F(AdvancedSearchTest, SuggestsTagNamesAndVocabularies)
{
    store()
        ->submit([&](CatalogueStore& s) {
            std::vector<ItemID> ids;
            for (const MediaItem& item : s.loadItems())
                ids.push_back(item.id);
            // The tag names differ in case on purpose: a plain character comparison would put
            // "Red" before "blue", but the suggestions are expected in alphabetical order
            // regardless of case.
            s.setTags({ { ids[0], { Branwick::FinderTag { QStringLiteral("Red"), 6 } } },
                { ids[1], { Branwick::FinderTag { QStringLiteral("blue"), 0 } } } });
            s.setTerms(QStringLiteral("keywords"), { { ids[0], { QStringLiteral("sea"), QStringLiteral("Beach") } } });
            ItemAnnotations party;
            party.event = QStringLiteral("Party");
            // The second item has annotations without an event, and these must not add an entry
            // beside "Party".
            ItemAnnotations empty;
            empty.event = QString();
            s.setAnnotations({ { ids[0], party }, { ids[1], empty } });
        })
        .get();
    reload(*session);

    EXPECT_EQ(search().valueSuggestions(QueryField(Field::tagName)),
        (QStringList { QStringLiteral("blue"), QStringLiteral("Red") }));
    EXPECT_EQ(search().valueSuggestions(QueryField::metadata(QStringLiteral("Annotation.Keywords"))),
        (QStringList { QStringLiteral("Beach"), QStringLiteral("sea") }));
    EXPECT_EQ(search().valueSuggestions(QueryField::metadata(QStringLiteral("Annotation.Event"))),
        QStringList { QStringLiteral("Party") });
    EXPECT_TRUE(search().valueSuggestions(QueryField::metadata(QStringLiteral("TIFF.Make"))).isEmpty());
    EXPECT_TRUE(search().valueSuggestions(QueryField(Field::name)).isEmpty());

    // The cached vocabulary follows the catalogue.
    store()
        ->submit([&](CatalogueStore& s) {
            // The keywords were already asked for above, so a vocabulary cached then and not
            // refreshed by the reload would lack "Anchor".
            s.setTerms(QStringLiteral("keywords"), { { s.loadItems()[1].id, { QStringLiteral("Anchor") } } });
        })
        .get();
    reload(*session);
    EXPECT_TRUE(search()
                    .valueSuggestions(QueryField::metadata(QStringLiteral("Annotation.Keywords")))
                    .contains(QStringLiteral("Anchor")));
}

// --- Saving a search as a smart album ---

TEST_F(AdvancedSearchTest, SavesTheSearchAsANewSmartAlbumAndShowsIt)
{
    search().setAdvancedSearchVisible(true);
    const MediaQuery apple = nameContains(QStringLiteral("apple"));
    display().setAdvancedQuery(apple);
    EXPECT_TRUE(search().canSaveSmartAlbumQuery());

    // The surrounding blanks and the tab are trimmed, so the album is called "Apples".
    search().saveSearchAsSmartAlbum(QStringLiteral("  Apples\t"));
    // The album is created on the store and joins the session's list later. No reload is made
    // here, so its presence shows that the session added it by itself.
    ASSERT_TRUE(pumpUntil([&] { return !session->albums().empty(); }));
    const Album& album = session->albums().back();
    EXPECT_EQ(album.name, QStringLiteral("Apples"));
    EXPECT_EQ(album.query, apple);
    EXPECT_EQ(session->activeAlbumID(), album.id);
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), std::nullopt);
    EXPECT_EQ(session->topLevelOrder().back(), SidebarEntryID::album(album.id));
    // The album shows what the search showed, and its rules are in the catalogue.
    EXPECT_EQ(shownNames(), std::vector<QString> { QStringLiteral("apple.jpg") });
    ASSERT_TRUE(storedQuery(album.id));
    // Compares the parsed rules instead of the text, so the layout of the JSON does not matter.
    EXPECT_EQ(Branwick::QueryJSON::read(storedQuery(album.id)->toUtf8()), apple);
}

TEST_F(AdvancedSearchTest, RefusesToSaveWithoutANameOrAConstrainingQueryOrWhileLocked)
{
    search().setAdvancedSearchVisible(true);
    search().seedIfAbsent();
    EXPECT_FALSE(search().canSaveSmartAlbumQuery()); // blank
    // The save is attempted even though the check above says no, because saving has to refuse by
    // itself and not rely on its caller having asked.
    search().saveSearchAsSmartAlbum(QStringLiteral("Blank"));

    display().setAdvancedQuery(nameContains(QStringLiteral("apple")));
    // The query is now good enough to save, so the name, which is empty after trimming, is the
    // sole reason for refusal.
    search().saveSearchAsSmartAlbum(QStringLiteral(" \t "));

    session->toggleLock();
    EXPECT_FALSE(search().canSaveSmartAlbumQuery());
    search().saveSearchAsSmartAlbum(QStringLiteral("Locked"));

    // A missing-file rule constrains although it has no value.
    session->toggleLock();
    display().setAdvancedQuery(queryOf({ rule(Field::isMissing, QueryOperator::is, QueryValue::none()) }));
    EXPECT_TRUE(search().canSaveSmartAlbumQuery());

    // Gives the outcome of a wrongly accepted save the chance to reach the session before its
    // album list is checked. The catalogue is then read separately, as either could be wrong
    // alone.
    QCoreApplication::processEvents();
    EXPECT_TRUE(store()->submit([](CatalogueStore& s) { return s.loadAlbums(); }).get().empty());
    EXPECT_TRUE(session->albums().empty());
    EXPECT_TRUE(search().isAdvancedSearchVisible());
}

TEST_F(AdvancedSearchTest, AFailedCreationKeepsTheSearchAndSaysWhy)
{
    search().setAdvancedSearchVisible(true);
    const MediaQuery apple = nameContains(QStringLiteral("apple"));
    display().setAdvancedQuery(apple);
    breakAlbumsTable();
    search().saveSearchAsSmartAlbum(QStringLiteral("Apples"));
    // The failure is reported after saveSearchAsSmartAlbum() has returned. The search must still
    // be open at that point so that the user can try again.
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the Smart Album: ")))
        << session->lastErrorMessage()->toStdString();
    EXPECT_TRUE(session->albums().empty());
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), apple);
    EXPECT_EQ(session->activeAlbumID(), std::nullopt);
}

// --- Changing a smart album's rules ---

TEST_F(AdvancedSearchTest, EditsAndSavesASmartAlbumsRules)
{
    const MediaQuery apple = nameContains(QStringLiteral("apple"));
    const std::int64_t id = storeAlbum(QStringLiteral("Fruit"), apple);
    // Makes the album active first, so the later nullopt shows that editing left it.
    session->setActiveAlbumID(id);

    search().editSmartAlbumQuery(id);
    EXPECT_EQ(search().editingSmartAlbumID(), id);
    ASSERT_TRUE(search().editingSmartAlbum());
    EXPECT_EQ(search().editingSmartAlbum()->name, QStringLiteral("Fruit"));
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), apple);
    // The rules are edited against the whole library.
    EXPECT_EQ(session->activeAlbumID(), std::nullopt);

    search().setRootMatchAll(false);
    search().addAtTop(false);
    QueryRule pear = search().rule(query()->root.nodes.front().id());
    pear.value = QueryValue::string(QStringLiteral("pear"));
    search().updateRule(pear);
    // Copied because saving clears the working query.
    const MediaQuery edited = *query();
    EXPECT_TRUE(search().canSaveSmartAlbumQuery());

    search().saveSmartAlbumQuery();
    // These checks run without pumping: the session closes the editor, returns to the album and
    // takes over its new rules at once, while the catalogue is written afterwards.
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), std::nullopt);
    EXPECT_EQ(session->activeAlbumID(), id);
    EXPECT_EQ(session->albums().front().query, edited);
    EXPECT_EQ(shownNames().size(), 2u);
    // Until no write is pending, the catalogue may still hold the old rules.
    ASSERT_TRUE(pumpUntil([&] { return session->storeWrites().pendingCount() == 0; }));
    EXPECT_EQ(Branwick::QueryJSON::read(storedQuery(id)->toUtf8()), edited);
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
}

TEST_F(AdvancedSearchTest, CancellingLeavesTheStoredRulesAndShowsTheAlbum)
{
    const MediaQuery apple = nameContains(QStringLiteral("apple"));
    const std::int64_t id = storeAlbum(QStringLiteral("Fruit"), apple);
    // Keeps the exact text, so the last check would also notice the same rules being written again
    // in another form.
    const std::optional<QString> stored = storedQuery(id);
    search().editSmartAlbumQuery(id);
    search().setRootMatchAll(false);
    // Cancelling drops the edited query and makes the album active, although it was not active
    // before editing began.
    search().endSmartAlbumEditing();
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
    EXPECT_EQ(query(), std::nullopt);
    EXPECT_EQ(session->activeAlbumID(), id);
    EXPECT_EQ(session->albums().front().query, apple);
    EXPECT_EQ(storedQuery(id), stored);
}

TEST_F(AdvancedSearchTest, AnEditedAlbumThatIsGoneCannotBeSavedAndCancelShowsNoAlbum)
{
    search().setAdvancedSearchVisible(true);
    display().setAdvancedQuery(nameContains(QStringLiteral("apple")));
    // No album has this id, which stands for one that disappeared during editing. The query itself
    // is constraining, so the missing album alone blocks the save.
    search().setEditingSmartAlbumID(999);
    EXPECT_EQ(search().editingSmartAlbum(), std::nullopt);
    EXPECT_FALSE(search().canSaveSmartAlbumQuery());
    search().saveSmartAlbumQuery();
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    // Cancelling still closes the bar, but with no album to return to, the whole library stays
    // shown.
    search().endSmartAlbumEditing();
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    EXPECT_EQ(session->activeAlbumID(), std::nullopt);
}

TEST_F(AdvancedSearchTest, DeletingTheEditedAlbumTurnsItsRulesIntoANewSearch)
{
    const MediaQuery apple = nameContains(QStringLiteral("apple"));
    const std::int64_t id = storeAlbum(QStringLiteral("Fruit"), apple);
    search().editSmartAlbumQuery(id);
    // Deletes directly in the store, so the session finds out during the reload. It then forgets
    // the edited id but keeps the bar and the rules, which can be saved as a new album.
    store()->submit([&](CatalogueStore& s) { s.deleteAlbum(id); }).get();
    reload(*session);
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), apple);
    EXPECT_TRUE(search().canSaveSmartAlbumQuery());
}

TEST_F(AdvancedSearchTest, RefusesToEditManualAlbumsUnreadableRulesAndWhileLocked)
{
    const std::int64_t manual = storeAlbum(QStringLiteral("Trip"));
    // The refused calls run one after another and are checked together at the end, where an
    // accepted one would have left a visible bar, an edited id or a query.
    search().editSmartAlbumQuery(manual);
    const std::int64_t broken = store()
                                    ->submit([](CatalogueStore& s) {
                                        // A lone brace is not valid JSON, so the album exists but
                                        // its rules cannot be read. It is written directly because
                                        // storeAlbum() only stores rules it has serialised itself.
                                        return s.createSmartAlbum(QStringLiteral("Broken"), QStringLiteral("{")).id;
                                    })
                                    .get();
    reload(*session);
    search().editSmartAlbumQuery(broken);
    search().editSmartAlbumQuery(12345);
    // Stored before locking, so the lock is the one thing that stands in the way of editing this
    // album.
    const std::int64_t smart = storeAlbum(QStringLiteral("Fruit"), nameContains(QStringLiteral("apple")));
    session->toggleLock();
    search().editSmartAlbumQuery(smart);
    search().newSmartAlbum();
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
    EXPECT_EQ(query(), std::nullopt);
}

TEST_F(AdvancedSearchTest, AFailedRulesWriteIsReported)
{
    const std::int64_t id = storeAlbum(QStringLiteral("Fruit"), nameContains(QStringLiteral("apple")));
    search().editSmartAlbumQuery(id);
    search().setRootMatchAll(false);
    // Comes after the album is stored and opened for editing, since both need the table. Only the
    // write of the changed rules then meets the failure.
    breakAlbumsTable();
    search().saveSmartAlbumQuery();
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the Smart Album: ")))
        << session->lastErrorMessage()->toStdString();
}

TEST_F(AdvancedSearchTest, NewSmartAlbumShowsTheLibraryAndKeepsTheQuery)
{
    const std::int64_t id = storeAlbum(QStringLiteral("Fruit"), nameContains(QStringLiteral("apple")));
    search().editSmartAlbumQuery(id);
    const MediaQuery kept = *query();
    // Editing made the album inactive, so it is activated again here; newSmartAlbum() then has
    // both an active album and an edited id to let go of.
    session->setActiveAlbumID(id);
    search().newSmartAlbum();
    EXPECT_EQ(session->activeAlbumID(), std::nullopt);
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    EXPECT_EQ(query(), kept);
}

TEST_F(AdvancedSearchTest, ShowMissingFilesShowsTheLibrarysMissingItemsThatTheOtherFiltersLeave)
{
    // Gives four pictures, of which all but pear.jpg are marked missing below. The missing rule
    // leaves three and the search text "apple" removes plum.jpg, so two remain.
    addScratchItems(*session, { QStringLiteral("apple 2.jpg"), QStringLiteral("plum.jpg") });
    store()
        ->submit([](CatalogueStore& s) {
            std::vector<ItemID> missing;
            for (const MediaItem& item : s.loadItems()) {
                if (item.name != QStringLiteral("pear.jpg"))
                    missing.push_back(item.id);
            }
            s.setMissing(missing, true);
        })
        .get();
    reload(*session);
    // The album asks for "pear", the one file that is present. If its rules or the album itself
    // still applied, the expected pictures could not appear.
    const std::int64_t id = storeAlbum(QStringLiteral("Fruit"), nameContains(QStringLiteral("pear")));
    search().editSmartAlbumQuery(id);
    session->setActiveAlbumID(id);
    display().setSearchText(QStringLiteral("apple"));

    search().showMissingFiles();
    EXPECT_EQ(session->activeAlbumID(), std::nullopt);
    EXPECT_EQ(search().editingSmartAlbumID(), std::nullopt);
    EXPECT_TRUE(search().isAdvancedSearchVisible());
    ASSERT_TRUE(query());
    ASSERT_EQ(query()->root.nodes.size(), 1u);
    const QueryRule* missing = query()->root.nodes[0].rule();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->field, QueryField(Field::isMissing));
    EXPECT_EQ(missing->op, QueryOperator::is);
    EXPECT_EQ(missing->value, QueryValue::none());
    EXPECT_TRUE(query()->root.matchAll);
    ASSERT_TRUE(pumpUntil([&] { return !display().isRebuilding(); }));
    std::vector<QString> shown = shownNames();
    // Sorted so that the check does not depend on the display's order; a space sorts before a dot,
    // so "apple 2.jpg" comes first.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<QString> { QStringLiteral("apple 2.jpg"), QStringLiteral("apple.jpg") }))
        << "missing, and still matching the search text";
}

} // namespace
