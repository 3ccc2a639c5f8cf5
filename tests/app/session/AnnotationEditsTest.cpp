/*
 * Runs edits of annotations and terms on a session backed by a store and checks that memory and
 * store agree after the edit, after undo and after redo. The fixture gives the session three
 * items, a, b and c, and matches data to them by position: the Notes at index i belong to ids[i].
 * Starting values are written straight to the store and reloaded, so they leave no undo entry
 * ahead of the edit under test. Tables of cases feed the parameterized tests, each case holding
 * its input, its expected result and a name. The photo data and pasteboard tests at the end call
 * static functions and need no session.
 */
#include "SessionTestSupport.h"

#include "app/session/AnnotationEdits.h"
#include "app/session/DisplayList.h"
#include "app/session/RestoredIDs.h"
#include "app/session/TermPasteboard.h"
#include "app/session/UndoManager.h"

#include <nlohmann/json.hpp>

namespace {

using namespace Trovella;
using Branwick::Date;
using TermSets = AnnotationEdits::TermSets;

// One item's annotations and terms as the session and the store hold them.
struct Notes {
    ItemAnnotations annotations;
    TermSets terms;
    // Compares member by member, so a field mapped to an empty set differs from a field that is
    // absent. Expected values therefore leave out fields that have no terms.
    bool operator==(const Notes&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Notes. Without it a failed comparison could not show the values in readable form.
void PrintTo(const Notes& n, std::ostream* out)
{
    *out << n.annotations.toJSON().dump();
    for (const auto& [field, values] : n.terms) {
        *out << ' ' << rawValue(field).toStdString() << ':';
        // The quotes make leading and trailing blanks visible, which matters because some cases
        // differ only in those.
        for (const QString& value : values)
            *out << " \"" << value.toStdString() << '"';
    }
}

ItemAnnotations city(const char* name)
{
    ItemAnnotations a;
    a.city = QString::fromUtf8(name);
    return a;
}

// Takes the annotations by value and returns them, as do the two helpers below, so calls can be
// nested: withEvent(city("Lyon"), "E") has both fields set.
ItemAnnotations withEvent(ItemAnnotations a, const char* event)
{
    a.event = QString::fromUtf8(event);
    return a;
}

ItemAnnotations dated(ItemAnnotations a, double seconds)
{
    a.eventDate = Date { seconds };
    return a;
}

ItemAnnotations withPoster(ItemAnnotations a, double time)
{
    a.posterTime = time;
    return a;
}

// The set should hold at least one value: an empty one would make a field entry without terms,
// which the session's maps must not contain.
TermSets keywords(std::set<QString> values)
{
    return { { TermField::keywords, std::move(values) } };
}

class AnnotationEditsTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionServices given = services();
        // The services are handed over when the session is made, so a derived fixture that wants
        // its own calendar must set the member before it calls this SetUp.
        given.calendar = calendar;
        session = makeSession(std::move(given));
        store = session->ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("media"));
        store
            ->submit([&](CatalogueStore& s) {
                const auto root = s.addRoot(source, std::nullopt);
                auto pending
                    = pendingItems({ QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
                // The ids are kept in the order upsertItems returns them. The tests rely on that
                // being a, b, c, since they address the items by index from here on.
                for (const MediaItem& item : s.upsertItems(pending, root.id))
                    ids.push_back(item.id);
            })
            .get();
        // The items were written directly to the store, so the session has to load them before an
        // edit can find them.
        reload(*session);
    }

    // Takes at most three notes, one per item, because ids is indexed without a check. Both maps
    // are filled first and then written in a single store job. The job captures locals by
    // reference, so get() has to wait for its end before this method returns.
    void seed(const std::vector<Notes>& notes)
    {
        store
            ->submit([&](CatalogueStore& s) {
                std::map<ItemID, ItemAnnotations> annotations;
                std::map<QString, std::map<ItemID, std::set<QString>>> terms;
                for (std::size_t i = 0; i < notes.size(); ++i) {
                    annotations[ids[i]] = notes[i].annotations;
                    for (TermField field : allTermFields) {
                        const auto found = notes[i].terms.find(field);
                        // A field missing from the notes is passed as an empty set instead of
                        // being skipped, so each field is given a value for each seeded item.
                        terms[rawValue(field)][ids[i]]
                            = found == notes[i].terms.end() ? std::set<QString> {} : found->second;
                    }
                }
                s.setAnnotations(annotations);
                for (const auto& [field, sets] : terms)
                    s.setTerms(field, sets);
            })
            .get();
        // Brings the new values into the session's maps; until then only the store has them.
        reload(*session);
    }

    Notes inMemory(ItemID id) const { return { edits().annotationsOf(id), edits().termsOf(id) }; }

    // Reads the item's values in a store job of its own, bypassing the session's maps. expectNotes
    // calls this right after an edit without waiting for the edit's write, so it counts on that
    // write coming before this job.
    Notes stored(ItemID id)
    {
        return store
            ->submit([id](CatalogueStore& s) {
                Notes notes;
                const auto annotations = s.loadAnnotations();
                // An item without stored annotations keeps the default, empty value, which is what
                // a case written as {} expects.
                if (const auto found = annotations.find(id); found != annotations.end())
                    notes.annotations = found->second;
                auto terms = s.loadTerms();
                // The subscript adds an empty entry to the local copy when the item has no terms,
                // so the loop simply does not run. The result of termFieldFromRaw is dereferenced
                // unchecked: each stored field name must be one it knows.
                for (const auto& [field, values] : terms[id])
                    notes.terms[*termFieldFromRaw(field)] = values;
                return notes;
            })
            .get();
    }

    // Compares the items one by one in both places, then walks the session's whole maps. The
    // second part is needed because an item with no entry and an item with an empty entry can look
    // the same to the comparisons above.
    void expectNotes(const std::vector<Notes>& expected, const char* when)
    {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(inMemory(ids[i]), expected[i]) << when << ", item " << i << " in memory";
            EXPECT_EQ(stored(ids[i]), expected[i]) << when << ", item " << i << " stored";
        }
        // The maps keep no empty value.
        for (const auto& [id, annotations] : session->annotationsByID())
            EXPECT_FALSE(annotations.isEmpty()) << when;
        for (const auto& [id, sets] : session->termsByID()) {
            EXPECT_FALSE(sets.empty()) << when;
            for (const auto& [field, values] : sets)
                EXPECT_FALSE(values.empty()) << when;
        }
    }

    AnnotationEdits& edits() const { return session->annotationEdits(); }
    UndoManager& undo() { return session->undoManager(); }

    std::function<Branwick::Calendar()> calendar; // the user's calendar; none: the system's
    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    std::vector<ItemID> ids;
};

struct AnnotationCase {
    const char* name;
    // An item without notes is written as {}. Listing all three also checks that items outside the
    // edit's targets stay as they were.
    std::vector<Notes> before; // items a, b, c
    // Runs the edit given the three ids.
    std::function<void(AnnotationEdits&, const std::vector<ItemID>&)> edit;
    std::vector<Notes> after;
    const char* actionName; // null: no undo entry
};

void PrintTo(const AnnotationCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnnotationEditCases : public AnnotationEditsTest, public testing::WithParamInterface<AnnotationCase> { };

// Takes each case through edit, undo and redo. One undo has to bring back the values of all
// targets, so an edit that registered an entry per item would fail the cases that change several
// items.
TEST_P(AnnotationEditCases, ApplyAndUndoInMemoryAndInTheStore)
{
    const AnnotationCase& c = GetParam();
    seed(c.before);

    c.edit(edits(), ids);

    expectNotes(c.after, "after the edit");
    if (!c.actionName) {
        // An edit that changes nothing must leave the undo stack empty, or the user would get an
        // undo step with no visible effect.
        EXPECT_FALSE(undo().canUndo());
        return;
    }
    ASSERT_TRUE(undo().canUndo());
    EXPECT_EQ(undo().undoActionName(), QString::fromLatin1(c.actionName));
    undo().undo();
    expectNotes(c.before, "after undo");
    // The name has to move to the redo side with the entry, so the redo command reads the same as
    // the undo command did.
    EXPECT_EQ(undo().redoActionName(), QString::fromLatin1(c.actionName));
    undo().redo();
    expectNotes(c.after, "after redo");
}

// The count must not exceed the number of ids, as the end iterator is computed without a check.
ItemIDSet first(const std::vector<ItemID>& ids, std::size_t count)
{
    return ItemIDSet(ids.begin(), ids.begin() + std::ptrdiff_t(count));
}

// Builds the edit of a case. The default of two targets leaves item c outside the edit, where a
// change to it would show. A value of std::nullopt clears the field.
const auto setCity = [](std::optional<QString> value, std::size_t targets = 2) {
    // The value and count are captured by copy because the edit runs long after the expression
    // that built the case has ended.
    return [value, targets](AnnotationEdits& e, const std::vector<ItemID>& ids) {
        e.setAnnotationField(first(ids, targets), QStringLiteral("Edit Annotations"), AnnotationField::city, value);
    };
};
// Adding trims values and drops blank ones, but keeps case apart: with "Beach" present, " Beach "
// adds nothing while "beach" becomes a second value.
const auto addKeywords = [](std::set<QString> values, std::size_t targets = 2) {
    return [values, targets](AnnotationEdits& e, const std::vector<ItemID>& ids) {
        e.addTerms(TermField::keywords, values, first(ids, targets));
    };
};
// Removal does not trim as adding does: "Beach " matches no stored "Beach", so the term stays and
// no undo entry is made.
const auto removeKeyword = [](QString value) {
    return [value](AnnotationEdits& e, const std::vector<ItemID>& ids) {
        e.removeTerm(TermField::keywords, value, first(ids, 2));
    };
};
// Applies a template to all three items. With fillEmptyOnly, fields are judged one at a time: an
// item with city "Lyon", keyword "old" and no date keeps its city and keyword and gets only the
// template's date. A term field that holds any term counts as filled, so "sea" is not added beside
// "old". Without the flag the template's term set replaces the old one, while fields the template
// leaves empty, such as the event, are untouched.
const auto applyTemplate = [](ItemAnnotations annotations, TermSets terms, bool fillEmptyOnly) {
    return [=](AnnotationEdits& e, const std::vector<ItemID>& ids) {
        e.applyAnnotationTemplate(annotations, terms, first(ids, 3), fillEmptyOnly, QStringLiteral("Apply Template"));
    };
};

// The before and after lists are in the order a, b, c, and a null action name marks an edit that
// must change nothing. Where an item loses its last value the expected entry is {}, and
// expectNotes then also checks that no empty entry is left in the session's maps.
INSTANTIATE_TEST_SUITE_P(Edits, AnnotationEditCases,
    testing::Values(
        AnnotationCase { "field set on mixed targets", { { city("Lyon") }, {}, {} }, setCity(QStringLiteral("Nice")),
            { { city("Nice") }, { city("Nice") }, {} }, "Edit Annotations" },
        AnnotationCase { "field set to what every target has", { { city("Lyon") }, { city("Lyon") }, {} },
            setCity(QStringLiteral("Lyon")), { { city("Lyon") }, { city("Lyon") }, {} }, nullptr },
        AnnotationCase { "last field cleared removes the entry",
            { { city("Lyon") }, { withEvent(city("Lyon"), "Fête") }, {} }, setCity(std::nullopt),
            { {}, { withEvent({}, "Fête") }, {} }, "Edit Annotations" },
        AnnotationCase { "poster time set on one item", { {}, {}, {} },
            [](AnnotationEdits& e, const std::vector<ItemID>& ids) {
                e.setPosterTime({ ids[0] }, QStringLiteral("Set Poster Frame"), 2.5);
            },
            { { withPoster({}, 2.5) }, {}, {} }, "Set Poster Frame" },
        AnnotationCase { "clear with nothing chosen", { { city("Lyon"), keywords({ QStringLiteral("k") }) }, {}, {} },
            [](AnnotationEdits& e, const std::vector<ItemID>& ids) {
                // No annotation field, no event date and no term field is chosen, so even with all
                // three items as targets there is nothing to undo.
                e.clearAnnotations({}, false, {}, first(ids, 3));
            },
            { { city("Lyon"), keywords({ QStringLiteral("k") }) }, {}, {} }, nullptr },
        AnnotationCase { "clear of term fields leaves annotations and poster time",
            { { withPoster(withEvent(city("Lyon"), "E"), 1),
                  { { TermField::keywords, { QStringLiteral("k") } },
                      { TermField::people, { QStringLiteral("Ann") } } } },
                {}, {} },
            [](AnnotationEdits& e, const std::vector<ItemID>& ids) {
                // Only keywords are named, so the people terms of item a survive, as do its city,
                // event and poster time.
                e.clearAnnotations({}, false, { TermField::keywords }, first(ids, 3));
            },
            { { withPoster(withEvent(city("Lyon"), "E"), 1), { { TermField::people, { QStringLiteral("Ann") } } } }, {},
                {} },
            "Clear Annotations" },
        AnnotationCase { "clear of fields and event date keeps the poster time",
            { { withPoster(dated(withEvent(city("Lyon"), "E"), 1e9), 3) }, { dated({}, 1e9) }, {} },
            [](AnnotationEdits& e, const std::vector<ItemID>& ids) {
                // City, event and event date are all cleared. Item a is left with its poster time
                // of 3, which this call has no argument for, and item b, which had only a date,
                // loses its entry.
                e.clearAnnotations({ AnnotationField::city, AnnotationField::event }, true, {}, first(ids, 3));
            },
            { { withPoster({}, 3) }, {}, {} }, "Clear Annotations" },
        AnnotationCase { "terms equal after trimming add nothing",
            { { {}, keywords({ QStringLiteral("Beach") }) }, {}, {} },
            addKeywords({ QStringLiteral(" Beach "), QStringLiteral("Beach") }, 1),
            { { {}, keywords({ QStringLiteral("Beach") }) }, {}, {} }, nullptr },
        AnnotationCase { "terms differing in case are two values",
            { { {}, keywords({ QStringLiteral("Beach") }) }, {}, {} }, addKeywords({ QStringLiteral("beach") }, 1),
            { { {}, keywords({ QStringLiteral("Beach"), QStringLiteral("beach") }) }, {}, {} }, "Edit Annotations" },
        AnnotationCase { "blank terms add nothing", { {}, {}, {} }, addKeywords({ QStringLiteral("  "), QString() }),
            { {}, {}, {} }, nullptr },
        AnnotationCase { "terms added where they lack",
            { { {}, keywords({ QStringLiteral("a"), QStringLiteral("b") }) }, { {}, keywords({ QStringLiteral("a") }) },
                {} },
            addKeywords({ QStringLiteral("a"), QStringLiteral("b") }, 3),
            { { {}, keywords({ QStringLiteral("a"), QStringLiteral("b") }) },
                { {}, keywords({ QStringLiteral("a"), QStringLiteral("b") }) },
                { {}, keywords({ QStringLiteral("a"), QStringLiteral("b") }) } },
            "Edit Annotations" },
        AnnotationCase { "a term removed exactly as given", { { {}, keywords({ QStringLiteral("Beach") }) }, {}, {} },
            removeKeyword(QStringLiteral("Beach ")), { { {}, keywords({ QStringLiteral("Beach") }) }, {}, {} },
            nullptr },
        AnnotationCase { "the only term removed takes its field",
            { { {},
                  { { TermField::keywords, { QStringLiteral("Beach") } },
                      { TermField::people, { QStringLiteral("Jo") } } } },
                { {}, keywords({ QStringLiteral("Beach") }) }, {} },
            removeKeyword(QStringLiteral("Beach")),
            { { {}, { { TermField::people, { QStringLiteral("Jo") } } } }, {}, {} }, "Edit Annotations" },
        AnnotationCase { "template replaces fields and term sets",
            { { city("Lyon"), keywords({ QStringLiteral("old") }) }, { withEvent({}, "E") }, {} },
            applyTemplate(city("Nice"), keywords({ QStringLiteral("sea"), QStringLiteral("sun") }), false),
            { { city("Nice"), keywords({ QStringLiteral("sea"), QStringLiteral("sun") }) },
                { withEvent(city("Nice"), "E"), keywords({ QStringLiteral("sea"), QStringLiteral("sun") }) },
                { city("Nice"), keywords({ QStringLiteral("sea"), QStringLiteral("sun") }) } },
            "Apply Template" },
        AnnotationCase { "template fills empty fields only",
            { { city("Lyon"), keywords({ QStringLiteral("old") }) }, { dated({}, 5e8) }, {} },
            applyTemplate(dated(city("Nice"), 1e9), keywords({ QStringLiteral("sea") }), true),
            { { dated(city("Lyon"), 1e9), keywords({ QStringLiteral("old") }) },
                { dated(city("Nice"), 5e8), keywords({ QStringLiteral("sea") }) },
                { dated(city("Nice"), 1e9), keywords({ QStringLiteral("sea") }) } },
            "Apply Template" },
        AnnotationCase { "template never carries a poster time", { {}, {}, {} },
            applyTemplate(withPoster({}, 4), {}, false), { {}, {}, {} }, nullptr },
        AnnotationCase { "copy all fields from the first in display order",
            { { withEvent({}, "E"), keywords({ QStringLiteral("k") }) },
                { withPoster(city("Lyon"), 2), { { TermField::people, { QStringLiteral("Jo") } } } },
                { city("Nice") } },
            [](AnnotationEdits& e, const std::vector<ItemID>& ids) {
                // Item b comes before c and is the source, although a comes earlier still, because
                // only targets count. Item c's "Nice" becomes "Lyon" and it gains the person "Jo",
                // but b's poster time of 2 is not copied.
                e.copyAllFields({ ids[1], ids[2] });
            },
            { { withEvent({}, "E"), keywords({ QStringLiteral("k") }) },
                { withPoster(city("Lyon"), 2), { { TermField::people, { QStringLiteral("Jo") } } } },
                { city("Lyon"), { { TermField::people, { QStringLiteral("Jo") } } } } },
            "Copy All Fields" },
        AnnotationCase { "copy all fields with one target", { { withEvent({}, "E") }, {}, {} },
            [](AnnotationEdits& e, const std::vector<ItemID>& ids) { e.copyAllFields({ ids[0] }); },
            { { withEvent({}, "E") }, {}, {} }, nullptr }),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in the names of parameterized
        // tests, so "field set on mixed targets" becomes "field_set_on_mixed_targets". Names must
        // be unique within the suite, also after this replacement.
        std::string name = info.param.name;
        // The cast is needed because std::isalnum is undefined for negative values, which a plain
        // char can have for bytes outside ASCII.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST_F(AnnotationEditsTest, LockedCatalogueRefusesEveryEdit)
{
    seed({ { city("Lyon"), keywords({ QStringLiteral("k") }) }, {}, {} });
    session->toggleLock();
    // One target has a city and a keyword and the other has nothing, so each call below would
    // change something if the lock did not stop it.
    const ItemIDSet targets { ids[0], ids[1] };
    edits().setAnnotationField(targets, QStringLiteral("Edit Annotations"), AnnotationField::city, QStringLiteral("X"));
    edits().addTerms(TermField::keywords, { QStringLiteral("x") }, targets);
    edits().removeTerm(TermField::keywords, QStringLiteral("k"), targets);
    edits().clearAnnotations({ AnnotationField::city }, true, { TermField::keywords }, targets);
    edits().applyAnnotationTemplate(city("Nice"), {}, targets, false, QStringLiteral("Apply Template"));
    expectNotes({ { city("Lyon"), keywords({ QStringLiteral("k") }) }, {}, {} }, "while locked");
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(AnnotationEditsTest, IDsNamingNoItemAreSkipped)
{
    // Lies well past the highest id given out by the fixture, so it names no item.
    const ItemID unknown = ids.back() + 1000;
    edits().setAnnotationField(
        { ids[0], unknown }, QStringLiteral("Edit Annotations"), AnnotationField::city, QStringLiteral("Lyon"));
    // All targets are unknown here, so the terms map must stay empty and not gain an entry for an
    // id without an item.
    edits().addTerms(TermField::people, { QStringLiteral("Jo") }, { unknown });
    EXPECT_EQ(session->annotationsByID().size(), 1u);
    EXPECT_FALSE(session->annotationsByID().contains(unknown));
    EXPECT_TRUE(session->termsByID().empty());
    EXPECT_EQ(stored(ids[0]).annotations, city("Lyon"));
}

TEST_F(AnnotationEditsTest, TemplateAppliedTwiceMakesOneUndoEntry)
{
    edits().applyAnnotationTemplate(
        city("Nice"), keywords({ QStringLiteral("sea") }), { ids[0] }, false, QStringLiteral("Apply Template"));
    edits().applyAnnotationTemplate(
        city("Nice"), keywords({ QStringLiteral("sea") }), { ids[0] }, false, QStringLiteral("Apply Template"));
    // A second entry would hold the same values before and after, so this undo would appear to do
    // nothing and canUndo() would still be true. The second application therefore must not
    // register one.
    undo().undo();
    EXPECT_FALSE(undo().canUndo());
    EXPECT_EQ(inMemory(ids[0]), Notes {});
}

// Undoing a removal brings an item back under a new id; an edit made before reaches it there.
TEST_F(AnnotationEditsTest, UndoReachesAnItemRestoredUnderANewID)
{
    edits().setAnnotationField(
        { ids[1] }, QStringLiteral("Edit Annotations"), AnnotationField::event, QStringLiteral("E"));
    ItemID restored = 0;
    // Acts out the removal and its undo directly in the store: the row of item b goes, and a new
    // row with a new id takes its place, carrying the event that the edit had set.
    store
        ->submit([&](CatalogueStore& s) {
            s.deleteItems({ ids[1] });
            const auto root = s.loadRoots().front();
            restored = s.upsertItems(pendingItems({ QStringLiteral("b again.jpg") }), root.id).front().id;
            s.setAnnotations({ { restored, withEvent({}, "E") } });
        })
        .get();
    reload(*session);
    // The undo entry still holds the old id, so the link from old to new has to be recorded before
    // undo() runs. Redo depends on the same link.
    session->restoredIDs().record(ids[1], restored);

    undo().undo();
    EXPECT_EQ(inMemory(restored), Notes {});
    EXPECT_EQ(stored(restored), Notes {});
    undo().redo();
    EXPECT_EQ(inMemory(restored).annotations, withEvent({}, "E"));
    EXPECT_EQ(stored(restored).annotations, withEvent({}, "E"));
}

TEST_F(AnnotationEditsTest, FailedWriteIsReportedAndTheStoredValuesComeBack)
{
    seed({ { city("Lyon") }, {}, {} });
    store
        ->submit([](CatalogueStore& s) {
            // The trigger makes each insert into item_terms fail with an error, while writes to
            // the annotations still succeed. That gives a transaction that breaks halfway.
            s.database().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON item_terms"
                                                " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        })
        .get();
    // The annotations go first in the transaction, the refused terms after: neither may stay.
    edits().applyAnnotationTemplate(
        city("Nice"), keywords({ QStringLiteral("k") }), { ids[0] }, false, QStringLiteral("Apply Template"));
    // Checked before events are processed: the edit changes memory first and does not wait for the
    // outcome of the write.
    EXPECT_EQ(inMemory(ids[0]).annotations, city("Nice")) << "shown at once";
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the annotations: ")));
    // Waits separately from the error message, since the old values may come back in a later event
    // than the report.
    ASSERT_TRUE(pumpUntil([&] { return inMemory(ids[0]).annotations == city("Lyon"); }));
    EXPECT_EQ(inMemory(ids[0]).terms, TermSets {});
    // The city had been written before the terms were refused, so finding "Lyon" here shows that
    // the whole transaction was rolled back.
    EXPECT_EQ(stored(ids[0]), Notes { city("Lyon") });
}

TEST_F(AnnotationEditsTest, SharedTermsAreThoseEveryTargetHasInPlainOrder)
{
    seed({ { {}, keywords({ QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("Zoe") }) },
        { {}, keywords({ QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("Zoe") }) },
        {} });
    // "c" is missing from the first item and drops out. The order is by character code and not by
    // language rules, so the capital in "Zoe" (code 90) sorts before "a" (code 97).
    EXPECT_EQ(edits().sharedTerms(TermField::keywords, { ids[0], ids[1] }),
        (QStringList { QStringLiteral("Zoe"), QStringLiteral("a"), QStringLiteral("b") }));
    // A target without keywords leaves nothing shared.
    EXPECT_EQ(edits().sharedTerms(TermField::keywords, { ids[0], ids[2] }), QStringList {});
    // With no targets, every term would count as shared in the strict logical sense; the result
    // has to be empty instead.
    EXPECT_EQ(edits().sharedTerms(TermField::keywords, {}), QStringList {});
}

// --- Event dates ---

struct EventDateCase {
    const char* name;
    const char* captured; // UTC, ISO 8601
    // Without an offset the day is taken in the user's own zone.
    std::optional<std::int64_t> offset; // of the capture's zone, seconds east of GMT
    const char* userZone;
    const char* expected; // midnight in the user's zone, UTC, ISO 8601
};

void PrintTo(const EventDateCase& c, std::ostream* out)
{
    *out << c.name;
}

// The user's calendar is the case's zone.
class EventDateCases : public AnnotationEditsTest, public testing::WithParamInterface<EventDateCase> {
protected:
    // Sets the calendar before calling the base SetUp, which passes it on to the session. A failed
    // assertion here keeps the test body from running, so an unknown zone name is reported as such
    // and not as a wrong date.
    void SetUp() override
    {
        const QTimeZone zone(QByteArray(GetParam().userZone));
        ASSERT_TRUE(zone.isValid()) << GetParam().userZone;
        calendar = [zone] {
            Branwick::Calendar calendar;
            calendar.timeZone = zone;
            return calendar;
        };
        AnnotationEditsTest::SetUp();
    }
};

// The day is read from the clock at the place of capture, and the event date is then midnight of
// that same calendar day in the user's zone. Item b has no capture date and is targeted as well,
// to show that it is passed over without stopping the edit for item a.
TEST_P(EventDateCases, DayOfTheCaptureInItsOwnZone)
{
    const EventDateCase& c = GetParam();
    MediaItem item = *session->library().item(ids[0]);
    item.captureDate
        = Date { double(QDateTime::fromString(QString::fromLatin1(c.captured), Qt::ISODate).toSecsSinceEpoch()) };
    item.captureOffset = c.offset;
    // Puts the changed copy into the session, because the edit takes the capture date and offset
    // from the session's items.
    session->mergeImportedItems({ item });

    edits().setEventDateFromCapture({ ids[0], ids[1] });

    const Date expected { double(
        QDateTime::fromString(QString::fromLatin1(c.expected), Qt::ISODate).toSecsSinceEpoch()) };
    EXPECT_EQ(inMemory(ids[0]).annotations.eventDate, expected);
    EXPECT_FALSE(inMemory(ids[1]).annotations.eventDate) << "no capture date";
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Event Date from Capture"));
    // The same again changes nothing.
    undo().undo();
    // The undo above emptied the stack, so of these two calls only the first may register an
    // entry, and a single undo must then leave nothing behind.
    edits().setEventDateFromCapture({ ids[0] });
    edits().setEventDateFromCapture({ ids[0] });
    undo().undo();
    EXPECT_FALSE(undo().canUndo());
}

// In the second case 15:30 UTC plus nine hours is 00:30 on 4 May, and midnight of 4 May in New
// York is 04:00 UTC. Without an offset, 02:00 UTC on 4 May is 22:00 on 3 May in New York, so the
// day is 3 May. In the last case clocks in Paris go forward on the day itself: midnight still has
// an offset of one hour and is 23:00 UTC of the day before, whereas the afternoon's two hours
// would wrongly give 22:00.
INSTANTIATE_TEST_SUITE_P(Zones, EventDateCases,
    testing::Values(
        // 23:30 on 3 May in a zone eight hours behind Paris: still 3 May.
        EventDateCase {
            "late evening behind the user", "2024-05-04T07:30:00Z", -8 * 3600, "Europe/Paris", "2024-05-02T22:00:00Z" },
        EventDateCase { "early morning ahead of the user", "2024-05-03T15:30:00Z", 9 * 3600, "America/New_York",
            "2024-05-04T04:00:00Z" },
        EventDateCase { "no offset: the user's own zone", "2024-05-04T02:00:00Z", std::nullopt, "America/New_York",
            "2024-05-03T04:00:00Z" },
        EventDateCase { "the user's zone on a daylight-saving day", "2024-03-31T12:00:00Z", 3600, "Europe/Paris",
            "2024-03-30T23:00:00Z" }),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// --- Photo data ---

struct PhotoDataCase {
    const char* name;
    std::function<void(MediaItem&)> item;
    const char* metadata; // null: none stored
    // Order counts: the item's name comes first and the dimensions last, and a detail that is
    // missing has no line at all.
    QStringList expected;
};

void PrintTo(const PhotoDataCase& c, std::ostream* out)
{
    *out << c.name;
}

class PhotoDataCases : public testing::TestWithParam<PhotoDataCase> { };

TEST_P(PhotoDataCases, Lines)
{
    MediaItem item;
    item.name = QStringLiteral("IMG_1.jpg");
    GetParam().item(item);
    const std::optional<CameraDetails> details
        = GetParam().metadata ? CameraDetails::parse(QString::fromUtf8(GetParam().metadata)) : std::nullopt;
    // The C locale fixes the number format, so the expected text does not depend on the settings
    // of the machine that runs the test.
    EXPECT_EQ(AnnotationEdits::photoDataLines(item, details, QLocale::c()), GetParam().expected);
}

// An exposure of 0.004 s is shown as a fraction, 1 / 0.004 = 250, while 2 s stays a plain number.
// Of several ISO values the first is used. Text is trimmed, and a make of blanks gives no line,
// nor does an aperture stored as the text "4". A focal length of 24.25 is rounded to one decimal,
// 24.3. A width without a height gives no dimensions.
INSTANTIATE_TEST_SUITE_P(Summaries, PhotoDataCases,
    testing::Values(PhotoDataCase { "camera photo rotated a quarter turn",
                        [](MediaItem& i) {
                            i.pixelWidth = 4000;
                            i.pixelHeight = 3000;
                            // An odd number of quarter turns swaps the sides: 4000 by 3000 pixels
                            // is listed as 3000 × 4000.
                            i.rotation = 1;
                        },
                        R"({"{TIFF}":{"Make":"  Maker \n","Model":"M1"},"{Exif}":{"LensModel":"L 50","FNumber":2.8,
                "ExposureTime":0.004,"ISOSpeedRatings":[400,800],"FocalLength":50}})",
                        { QStringLiteral("IMG_1.jpg"), QStringLiteral("Make: Maker"), QStringLiteral("Camera: M1"),
                            QStringLiteral("Lens: L 50"), QStringLiteral("Aperture: \u0192/2.8"),
                            QStringLiteral("Exposure: 1/250 s"), QStringLiteral("ISO: ISO 400"),
                            QStringLiteral("Focal length: 50 mm"), QStringLiteral("Dimensions: 3000 \u00d7 4000") } },
        PhotoDataCase { "long exposure, a text exposure and a blank make", [](MediaItem&) {},
            R"({"{TIFF}":{"Make":"   "},"{Exif}":{"ExposureTime":2,"FNumber":"4","FocalLength":24.25}})",
            { QStringLiteral("IMG_1.jpg"), QStringLiteral("Exposure: 2 s"), QStringLiteral("Focal length: 24.3 mm") } },
        PhotoDataCase { "metadata that does not read", [](MediaItem& i) { i.pixelWidth = 10; }, "[1,2]",
            { QStringLiteral("IMG_1.jpg") } },
        PhotoDataCase { "a video without camera data",
            [](MediaItem& i) {
                i.pixelWidth = 1920;
                i.pixelHeight = 1080;
            },
            nullptr, { QStringLiteral("IMG_1.jpg"), QStringLiteral("Dimensions: 1920 \u00d7 1080") } }),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// --- The term pasteboard ---

struct PasteCase {
    const char* name;
    std::function<void(QMimeData&)> fill;
    // Without a value, the pasteboard holds no usable term. The field inside the payload is empty
    // as well when the data does not say where the terms came from.
    std::optional<TermPasteboard::Payload> expected;
};

void PrintTo(const PasteCase& c, std::ostream* out)
{
    *out << c.name;
}

class PasteCases : public testing::TestWithParam<PasteCase> { };

TEST_P(PasteCases, Reads)
{
    QMimeData data;
    GetParam().fill(data);
    EXPECT_EQ(TermPasteboard::paste(&data), GetParam().expected);
}

// Only the pointer is captured, so the argument must outlive the case; the string literals used
// here last for the whole run.
const auto text = [](const char* value) { return [value](QMimeData& d) { d.setText(QString::fromUtf8(value)); }; };
// Puts the application's own format on the pasteboard and, if given, a plain text beside it. The
// cases use different terms in the two forms, so the result shows which one was read.
const auto structured = [](const char* json, const char* plain = nullptr) {
    return [json, plain](QMimeData& d) {
        d.setData(TermPasteboard::mimeType, QByteArray(json));
        if (plain)
            d.setText(QString::fromUtf8(plain));
    };
};

// Plain text is split at commas and line breaks, then trimmed, and blanks are dropped: " a ,
// b\n\nc " gives a, b and c. Structured values are taken as they are, so " Anna " keeps its
// blanks. When the structured form has no value or a value that is not text, the plain form is
// read in its place and the field is given up too, as "people" is in the case with "p, q".
INSTANTIATE_TEST_SUITE_P(Pasteboards, PasteCases,
    testing::Values(PasteCase { "plain list with commas and blank lines", text(" a , b\n\nc "),
                        TermPasteboard::Payload {
                            std::nullopt, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } } },
        PasteCase { "CR LF line endings", text("a\r\nb\r\n"),
            TermPasteboard::Payload { std::nullopt, { QStringLiteral("a"), QStringLiteral("b") } } },
        PasteCase { "semicolons stay in one value", text("a; b"),
            TermPasteboard::Payload { std::nullopt, { QStringLiteral("a; b") } } },
        PasteCase { "only separators", text(" ,\n, "), std::nullopt },
        PasteCase { "structured values kept as written",
            structured(R"({"field":"people","values":[" Anna ","Jo"]})", "x"),
            TermPasteboard::Payload { QStringLiteral("people"), { QStringLiteral(" Anna "), QStringLiteral("Jo") } } },
        PasteCase { "structured without a field", structured(R"({"values":["k"]})"),
            TermPasteboard::Payload { std::nullopt, { QStringLiteral("k") } } },
        PasteCase { "structured with no value falls back to the text",
            structured(R"({"field":"people","values":[]})", "p, q"),
            TermPasteboard::Payload { std::nullopt, { QStringLiteral("p"), QStringLiteral("q") } } },
        PasteCase { "damaged structured data falls back to the text", structured(R"({"values":[1]})", "z"),
            TermPasteboard::Payload { std::nullopt, { QStringLiteral("z") } } },
        PasteCase { "nothing", [](QMimeData&) {}, std::nullopt }),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(TermPasteboardTest, CopyWritesBothFormsTrimmedAndNothingForBlanks)
{
    // Trimming happens on copying, since pasting the structured form does not do it. The third
    // term is blank and must appear in neither form.
    const auto data = TermPasteboard::mimeData(
        { QStringLiteral(" Anna "), QStringLiteral("Jo"), QStringLiteral(" ") }, TermField::people);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("Anna, Jo"));
    // Compares the exact bytes, so the order of the keys and the lack of spaces between them are
    // part of what is checked.
    EXPECT_EQ(data->data(TermPasteboard::mimeType), QByteArray(R"({"field":"people","values":["Anna","Jo"]})"));
    // With no term left after trimming the result is null, not an object with empty contents, so a
    // caller can tell that there is nothing to copy.
    EXPECT_FALSE(TermPasteboard::mimeData({ QStringLiteral("  "), QStringLiteral("\n") }, TermField::people));
}

} // namespace
