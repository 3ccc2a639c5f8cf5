/*
 * Runs the vocabularies of a session, the distinct values in use per field, against a real
 * catalogue store. The fixture creates six items, seeds their keywords and cities directly in the
 * store and reloads the session, so that seeding leaves nothing to undo. The tests then list,
 * suggest, rename and delete values and follow each change into the items, the rules of smart
 * albums, the current search and the facet filter. Undo is checked in each of these places,
 * because it does not restore them all in the same way.
 */
#include "SessionTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AnnotationEdits.h"
#include "app/session/DisplayList.h"
#include "app/session/UndoManager.h"
#include "app/session/Vocabularies.h"

#include "Branwick/Facet.h"

namespace {

using namespace Trovella;
using Branwick::FacetKind;
using Branwick::FacetTerm;
using Branwick::MediaQuery;
using Branwick::QueryField;
using Branwick::QueryGroup;
using Branwick::QueryOperator;
using Branwick::QueryRule;
using Branwick::QueryValue;

const VocabularyField keywordsField = VocabularyField::of(TermField::keywords);

// A rule query of rules comparing metadata keys with texts.
MediaQuery rules(const std::vector<std::pair<QString, QString>>& keysAndTexts)
{
    // Each pair becomes one rule in a single flat group, in the order given, which is the order
    // ruleTexts() reads them back in.
    std::vector<Branwick::QueryNode> nodes;
    for (const auto& [key, text] : keysAndTexts)
        nodes.emplace_back(
            QueryRule(QUuid::createUuid(), QueryField::metadata(key), QueryOperator::is, QueryValue::string(text)));
    return MediaQuery(1, QueryGroup(QUuid::createUuid(), false, std::move(nodes)));
}

// The texts of a query's rules, in order.
QStringList ruleTexts(const MediaQuery& query)
{
    QStringList texts;
    for (const auto& node : query.root.nodes) {
        // Looks at the top level only, so a nested group would be skipped. The value is
        // dereferenced unchecked, which requires every rule to hold a string, as those made by
        // rules() do.
        if (const auto* rule = std::get_if<QueryRule>(&node.payload))
            texts.push_back(*rule->value.asString());
    }
    return texts;
}

class VocabulariesTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        store = session->ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("media"));
        // The lambda captures locals and members by reference, so get() is needed: it keeps SetUp
        // waiting until the store's executor has finished with them.
        store
            ->submit([&](CatalogueStore& s) {
                const auto root = s.addRoot(source, std::nullopt);
                QStringList names;
                for (int i = 0; i < 6; ++i)
                    names.push_back(QStringLiteral("%1.jpg").arg(i));
                // The ids are kept in the order the store returns them; seed() and keywordsOf()
                // address items by their index in this list.
                for (const MediaItem& item : s.upsertItems(pendingItems(names), root.id))
                    ids.push_back(item.id);
            })
            .get();
        // The items were written behind the session's back, so it has to load them before it can
        // see them.
        reload(*session);
    }

    // Per item: keywords, then a city.
    void seed(const std::vector<std::pair<std::set<QString>, std::optional<QString>>>& items)
    {
        // Takes at most six entries, one per item created in SetUp. Both maps get an entry for
        // each seeded item, so an empty keyword set or an absent city is written as such.
        store
            ->submit([&](CatalogueStore& s) {
                std::map<ItemID, std::set<QString>> keywords;
                std::map<ItemID, ItemAnnotations> annotations;
                for (std::size_t i = 0; i < items.size(); ++i) {
                    keywords[ids[i]] = items[i].first;
                    ItemAnnotations a;
                    a.city = items[i].second;
                    annotations[ids[i]] = a;
                }
                s.setTerms(QStringLiteral("keywords"), keywords);
                s.setAnnotations(annotations);
            })
            .get();
        reload(*session);
    }

    std::int64_t addSmartAlbum(const MediaQuery& query)
    {
        // The query is stored as JSON text, and the reload then brings the new album into the
        // session, where album() finds it.
        const auto id
            = store
                  ->submit([&](CatalogueStore& s) {
                      return s.createSmartAlbum(QStringLiteral("Smart"), *AdvancedSearch::queryJSONText(query)).id;
                  })
                  .get();
        reload(*session);
        return id;
    }

    // Gives the album as the session holds it in memory. The tests call it again after each edit
    // instead of keeping the reference. An unknown id throws, so a wrong id fails the test instead
    // of reading a missing album.
    const Album& album(std::int64_t id) const
    {
        for (const Album& a : session->albums()) {
            if (a.id == id)
                return a;
        }
        throw std::runtime_error("no album");
    }

    MediaQuery storedQuery(std::int64_t id)
    {
        // Albums are taken by value because decodeQuery() changes them: a loaded album has to
        // decode its query before the query can be read. This reads the store, whereas album()
        // reads the session, so together they show whether a change was also saved.
        for (Album a : store->submit([](CatalogueStore& s) { return s.loadAlbums(); }).get()) {
            if (a.id == id) {
                a.decodeQuery();
                return *a.query;
            }
        }
        throw std::runtime_error("no album");
    }

    // Reads the session's terms and not the store's, so it shows an edit as the user would see it.
    std::set<QString> keywordsOf(std::size_t index) const
    {
        return session->termsByID().of(ids[index]).values(TermField::keywords).toSet();
    }

    Vocabularies& vocabularies() const { return session->vocabularies(); }
    UndoManager& undo() { return session->undoManager(); }

    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    std::vector<ItemID> ids;
};

TEST_F(VocabulariesTest, VocabulariesAreSortedDistinctAndFollowEdits)
{
    // The first item's city is present but empty, while the third has none at all; neither may
    // show up among the cities.
    seed({ { { QStringLiteral("b"), QStringLiteral("A") }, QString() },
        { { QStringLiteral("a"), QStringLiteral("B") }, QStringLiteral("Lyon") },
        { { QStringLiteral("b") }, std::nullopt } });
    // Case is ignored first and then breaks ties, so A comes before a and both come before B. The
    // b carried by two items is listed once.
    EXPECT_EQ(vocabularies().termVocabulary(TermField::keywords),
        (QStringList { QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b") }));
    // An empty city is no value.
    EXPECT_EQ(vocabularies().annotationVocabulary(AnnotationField::city), QStringList { QStringLiteral("Lyon") });
    // Comparing addresses shows that the second call returned the same list object. The edit below
    // must then replace its contents, or c would be missing.
    const QStringList* first = &vocabularies().termVocabulary(TermField::keywords);
    EXPECT_EQ(&vocabularies().termVocabulary(TermField::keywords), first) << "served from the cache";

    session->annotationEdits().addTerms(TermField::keywords, { QStringLiteral("c") }, { ids[2] });
    EXPECT_TRUE(vocabularies().termVocabulary(TermField::keywords).contains(QStringLiteral("c")));
    EXPECT_EQ(vocabularies().vocabularySuggestions(QStringLiteral("Annotation.Keywords")).size(), 5);
    EXPECT_EQ(vocabularies().vocabularySuggestions(QStringLiteral("Annotation.City")),
        QStringList { QStringLiteral("Lyon") });
    // A key is matched exactly: without its prefix, or with another case, it names no vocabulary
    // and gives an empty list.
    EXPECT_TRUE(vocabularies().vocabularySuggestions(QStringLiteral("Keywords")).isEmpty());
    EXPECT_TRUE(vocabularies().vocabularySuggestions(QStringLiteral("Annotation.keywords")).isEmpty());
    // An entry counts the items carrying the value, so b has 2 and the added c has 1.
    EXPECT_EQ(vocabularies().vocabularyEntries(keywordsField),
        (std::vector<Vocabularies::Entry> { { QStringLiteral("A"), 1 }, { QStringLiteral("a"), 1 },
            { QStringLiteral("B"), 1 }, { QStringLiteral("b"), 2 }, { QStringLiteral("c"), 1 } }));
}

struct SuggestionCase {
    const char* name;
    // Has the shape seed() takes: one entry per item, with its keywords and then its city.
    std::vector<std::pair<std::set<QString>, std::optional<QString>>> items;
    QString typed;
    int limit;
    // Compared as a whole, so the order of the suggestions counts as well as their content.
    std::vector<Vocabularies::Suggestion> expected;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages
// instead of a dump of the struct.
void PrintTo(const SuggestionCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case runs on a fixture of its own, so values seeded for one cannot turn up in the
// suggestions of another.
class SuggestionCases : public VocabulariesTest, public testing::WithParamInterface<SuggestionCase> { };

TEST_P(SuggestionCases, Complete)
{
    seed(GetParam().items);
    EXPECT_EQ(vocabularies().searchSuggestions(GetParam().typed, GetParam().limit), GetParam().expected);
}

// The titles tell apart equal texts found in different fields: an item with Paris as both keyword
// and city yields two suggestions.
const QString keywordsTitle = QStringLiteral("Keywords");
const QString cityTitle = QStringLiteral("City");

// Typed text is trimmed before its length is judged, so " p " counts as one character and offers
// nothing. A match may lie inside a value, as "ar" does in Paris. Keywords come before cities and
// the limit covers both: five keywords out of 8 leave room for three cities, and with a limit of 2
// the keywords ab1 and ab2 use it up.
INSTANTIATE_TEST_SUITE_P(Suggestions, SuggestionCases,
    testing::Values(SuggestionCase { "one character", { { { QStringLiteral("Paris") }, std::nullopt } },
                        QStringLiteral(" p "), 8, {} },
        SuggestionCase { "two characters with spaces", { { { QStringLiteral("Paris") }, std::nullopt } },
            QStringLiteral(" pa "), 8, { { QStringLiteral("Paris"), keywordsTitle } } },
        SuggestionCase { "the typed value itself is not offered",
            { { { QStringLiteral("Paris"), QStringLiteral("Paris 2019") }, std::nullopt } }, QStringLiteral("paris"), 8,
            { { QStringLiteral("Paris 2019"), keywordsTitle } } },
        SuggestionCase { "values differing in case once per field",
            { { { QStringLiteral("Cats") }, std::nullopt }, { { QStringLiteral("cats") }, std::nullopt } },
            QStringLiteral("ca"), 8, { { QStringLiteral("Cats"), keywordsTitle } } },
        SuggestionCase { "one per field", { { { QStringLiteral("Paris") }, QStringLiteral("Paris") } },
            QStringLiteral("ar"), 8,
            { { QStringLiteral("Paris"), keywordsTitle }, { QStringLiteral("Paris"), cityTitle } } },
        SuggestionCase { "five keywords and five cities with the limit 8",
            { { { QStringLiteral("ke1"), QStringLiteral("ke2") }, QStringLiteral("ke c1") },
                { { QStringLiteral("ke3") }, QStringLiteral("ke c2") },
                { { QStringLiteral("ke4") }, QStringLiteral("ke c3") },
                { { QStringLiteral("ke5") }, QStringLiteral("ke c4") }, { {}, QStringLiteral("ke c5") } },
            QStringLiteral("ke"), 8,
            { { QStringLiteral("ke1"), keywordsTitle }, { QStringLiteral("ke2"), keywordsTitle },
                { QStringLiteral("ke3"), keywordsTitle }, { QStringLiteral("ke4"), keywordsTitle },
                { QStringLiteral("ke5"), keywordsTitle }, { QStringLiteral("ke c1"), cityTitle },
                { QStringLiteral("ke c2"), cityTitle }, { QStringLiteral("ke c3"), cityTitle } } },
        SuggestionCase { "limit reached within the keywords",
            { { { QStringLiteral("ab1"), QStringLiteral("ab2"), QStringLiteral("ab3") }, QStringLiteral("ab city") } },
            QStringLiteral("ab"), 2,
            { { QStringLiteral("ab1"), keywordsTitle }, { QStringLiteral("ab2"), keywordsTitle } } }),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "one per
        // field" becomes one_per_field. The cast is needed because isalnum is undefined for
        // negative char values.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// paris, Paris and both: renaming paris onto Paris merges them, and undo separates them again.
TEST_F(VocabulariesTest, RenameOntoAnExistingValueMergesAndUndoSeparates)
{
    seed({ { { QStringLiteral("paris") }, std::nullopt }, { { QStringLiteral("Paris") }, std::nullopt },
        { { QStringLiteral("paris"), QStringLiteral("Paris") }, std::nullopt } });
    // The new name is trimmed, so it meets the existing Paris. The third item carries both
    // spellings and ends up with one keyword, not two.
    vocabularies().renameVocabularyValue(keywordsField, QStringLiteral("paris"), QStringLiteral(" Paris "));

    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(keywordsOf(i), std::set<QString> { QStringLiteral("Paris") }) << i;
    EXPECT_EQ(vocabularies().vocabularyEntries(keywordsField),
        (std::vector<Vocabularies::Entry> { { QStringLiteral("Paris"), 3 } }));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Rename Keyword"));
    // Reads the terms back from the store, since the checks above see only what the session holds.
    const auto stored = store->submit([](CatalogueStore& s) { return s.loadTerms(); }).get();
    EXPECT_EQ(stored.at(ids[2]).at(QStringLiteral("keywords")), std::set<QString> { QStringLiteral("Paris") });

    undo().undo();
    // Undo gives each item its former keywords back. Simply renaming Paris to paris would also
    // change the second item, which had Paris from the start.
    EXPECT_EQ(keywordsOf(0), std::set<QString> { QStringLiteral("paris") });
    EXPECT_EQ(keywordsOf(1), std::set<QString> { QStringLiteral("Paris") });
    EXPECT_EQ(keywordsOf(2), (std::set<QString> { QStringLiteral("paris"), QStringLiteral("Paris") }));
    undo().redo();
    EXPECT_EQ(keywordsOf(0), std::set<QString> { QStringLiteral("Paris") });
}

TEST_F(VocabulariesTest, RenameMatchesItemsExactlyAndRulesIgnoringCase)
{
    seed({ { { QStringLiteral("paris") }, std::nullopt }, { { QStringLiteral("Paris") }, std::nullopt } });
    // The first rule differs from the renamed value only in case and must follow it. The second
    // has the same text under another key and must stay, because a rename applies to one field.
    const auto smart = addSmartAlbum(rules({ { QStringLiteral("Annotation.Keywords"), QStringLiteral("PARIS") },
        { QStringLiteral("Annotation.People"), QStringLiteral("PARIS") } }));

    vocabularies().renameVocabularyValue(keywordsField, QStringLiteral("paris"), QStringLiteral("Lutece"));

    EXPECT_EQ(keywordsOf(0), std::set<QString> { QStringLiteral("Lutece") });
    EXPECT_EQ(keywordsOf(1), std::set<QString> { QStringLiteral("Paris") }) << "another value for items";
    EXPECT_EQ(ruleTexts(*album(smart).query), (QStringList { QStringLiteral("Lutece"), QStringLiteral("PARIS") }));
    // The session shows the new rule at once, but the store may receive it later, so the test
    // pumps events until the saved query has caught up.
    ASSERT_TRUE(pumpUntil([&] { return ruleTexts(storedQuery(smart)).front() == QStringLiteral("Lutece"); }));

    undo().undo();
    // The album's rule returns to PARIS as it was written, not to the paris that was passed to the
    // rename.
    EXPECT_EQ(ruleTexts(*album(smart).query), (QStringList { QStringLiteral("PARIS"), QStringLiteral("PARIS") }));
    ASSERT_TRUE(pumpUntil([&] { return ruleTexts(storedQuery(smart)).front() == QStringLiteral("PARIS"); }));
    EXPECT_EQ(keywordsOf(0), std::set<QString> { QStringLiteral("paris") });
}

TEST_F(VocabulariesTest, RenameOfAValueOnlyARuleNamesChangesTheRule)
{
    // Nothing is seeded, so no item has this city; the rule alone is enough for the rename to take
    // effect and to leave an undo entry.
    const auto smart = addSmartAlbum(rules({ { QStringLiteral("Annotation.City"), QStringLiteral("Lyon") } }));
    vocabularies().renameVocabularyValue(
        VocabularyField::of(AnnotationField::city), QStringLiteral("Lyon"), QStringLiteral("Lyons"));
    EXPECT_EQ(ruleTexts(*album(smart).query), QStringList { QStringLiteral("Lyons") });
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Rename City"));
    undo().undo();
    EXPECT_EQ(ruleTexts(*album(smart).query), QStringList { QStringLiteral("Lyon") });
}

TEST_F(VocabulariesTest, RenameOfACityOrCountryFollowsThePlaceFacets)
{
    seed({ { {}, QStringLiteral("Lyon") } });
    DisplayList& display = session->displayList();
    // A place term is a country, a slash and a city. The term without a slash stands for a
    // country, so renaming the city Lyon must leave it as it is.
    display.setFacetFilter({ FacetTerm { FacetKind::place, QStringLiteral("France/Lyon") },
        FacetTerm { FacetKind::place, QStringLiteral("Lyon") } });

    vocabularies().renameVocabularyValue(
        VocabularyField::of(AnnotationField::city), QStringLiteral("Lyon"), QStringLiteral("Lyons"));
    EXPECT_EQ(display.filters().facetFilter,
        (std::set<FacetTerm> {
            { FacetKind::place, QStringLiteral("France/Lyons") }, { FacetKind::place, QStringLiteral("Lyon") } }));
    // No item has a country here, yet the first part of the place term still follows the rename.
    vocabularies().renameVocabularyValue(
        VocabularyField::of(AnnotationField::country), QStringLiteral("France"), QStringLiteral("Frankreich"));
    EXPECT_EQ(display.filters().facetFilter,
        (std::set<FacetTerm> {
            { FacetKind::place, QStringLiteral("Frankreich/Lyons") }, { FacetKind::place, QStringLiteral("Lyon") } }));
    // Each rename is an entry of its own, so two undos are needed: the first restores the country,
    // the second the city.
    undo().undo();
    undo().undo();
    EXPECT_EQ(display.filters().facetFilter,
        (std::set<FacetTerm> {
            { FacetKind::place, QStringLiteral("France/Lyon") }, { FacetKind::place, QStringLiteral("Lyon") } }));
}

// Undoing a merge gives the old value back to every rule naming the merged-into value, those that
// named it before included.
TEST_F(VocabulariesTest, UndoingAMergeRewritesTheSearchBack)
{
    seed({ { { QStringLiteral("paris") }, std::nullopt }, { { QStringLiteral("Paris") }, std::nullopt } });
    DisplayList& display = session->displayList();
    // One rule names each spelling, so after the merge the two can no longer be told apart.
    display.setAdvancedQuery(rules({ { QStringLiteral("Annotation.Keywords"), QStringLiteral("paris") },
        { QStringLiteral("Annotation.Keywords"), QStringLiteral("Paris") } }));
    display.setFacetFilter({ FacetTerm { FacetKind::keyword, QStringLiteral("paris") } });

    vocabularies().renameVocabularyValue(keywordsField, QStringLiteral("paris"), QStringLiteral("Paris"));
    EXPECT_EQ(ruleTexts(*display.filters().advancedQuery),
        (QStringList { QStringLiteral("Paris"), QStringLiteral("Paris") }));
    EXPECT_EQ(display.filters().facetFilter, (std::set<FacetTerm> { { FacetKind::keyword, QStringLiteral("Paris") } }));

    undo().undo();
    // The second rule said Paris before the merge and now says paris. The search is rewritten by
    // value on undo, unlike the items, which get their own former keywords back.
    EXPECT_EQ(ruleTexts(*display.filters().advancedQuery),
        (QStringList { QStringLiteral("paris"), QStringLiteral("paris") }));
    EXPECT_EQ(display.filters().facetFilter, (std::set<FacetTerm> { { FacetKind::keyword, QStringLiteral("paris") } }));
}

TEST_F(VocabulariesTest, DeleteEverywhereLeavesRulesAndUndoLeavesTheFacetOut)
{
    seed({ { { QStringLiteral("sea"), QStringLiteral("sun") }, std::nullopt },
        { { QStringLiteral("sea") }, std::nullopt } });
    const auto smart = addSmartAlbum(rules({ { QStringLiteral("Annotation.Keywords"), QStringLiteral("sea") } }));
    DisplayList& display = session->displayList();
    display.setFacetFilter({ FacetTerm { FacetKind::keyword, QStringLiteral("sea") } });

    // Deleting takes the value from the items and the facet filter, but the album's rule goes on
    // naming sea, whereas a rename would have changed it.
    vocabularies().deleteVocabularyValueEverywhere(keywordsField, QStringLiteral("sea"));
    EXPECT_EQ(keywordsOf(0), std::set<QString> { QStringLiteral("sun") });
    EXPECT_EQ(keywordsOf(1), std::set<QString> {});
    EXPECT_TRUE(display.filters().facetFilter.empty());
    EXPECT_EQ(ruleTexts(*album(smart).query), QStringList { QStringLiteral("sea") });
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Delete Keyword"));

    undo().undo();
    EXPECT_EQ(keywordsOf(1), std::set<QString> { QStringLiteral("sea") });
    // Undo returns the keyword to the items but does not put the filter back, so the user's view
    // is not narrowed again.
    EXPECT_TRUE(display.filters().facetFilter.empty());
}

TEST_F(VocabulariesTest, NothingWhileLockedOrForABlankOrUnchangedName)
{
    seed({ { { QStringLiteral("sea") }, std::nullopt } });
    vocabularies().renameVocabularyValue(keywordsField, QStringLiteral("sea"), QStringLiteral("  "));
    // Trimming makes this name equal to the old one, so it counts as unchanged, just as the blank
    // name above counts as no name.
    vocabularies().renameVocabularyValue(keywordsField, QStringLiteral("sea"), QStringLiteral(" sea"));
    // Both calls below would otherwise change the item, so the lock alone must stop them.
    session->toggleLock();
    vocabularies().renameVocabularyValue(keywordsField, QStringLiteral("sea"), QStringLiteral("ocean"));
    vocabularies().deleteVocabularyValueEverywhere(keywordsField, QStringLiteral("sea"));
    EXPECT_EQ(keywordsOf(0), std::set<QString> { QStringLiteral("sea") });
    // One check covers all four calls: had any of them gone through, it would have left an undo
    // entry.
    EXPECT_FALSE(undo().canUndo());
}

} // namespace
