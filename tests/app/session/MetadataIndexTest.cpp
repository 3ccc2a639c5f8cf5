/*
 * Checks how buildQueryContext combines the metadata index, the items' annotations and their terms
 * into the one lookup that queries use. The fixtures give overlapping items to the three sources,
 * and a table of cases looks up one item and key at a time in the combined result. Each case tells
 * apart an item the lookup does not know from a known item that lacks the key. The last test
 * leaves sources out, to show when no lookup is built and when the index is passed on unchanged.
 */
#include "app/session/MetadataIndex.h"

#include "Branwick/AdvancedMetadata.h"

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::MetadataFieldValue;

namespace {

// Indexed: 1 a make and a latitude, 2 an "Annotation.Event" of its own and a model, 5 a make.
// Annotated: 2 an event, 3 a city, 5 and 6 empty annotations; terms: 1 keywords, 7 an empty set.
std::shared_ptr<const Branwick::MetadataTable> indexFixture()
{
    // Nested JSON becomes dotted keys and the braces around a group name go:
    // {"{TIFF}":{"Make":...}} is looked up as "TIFF.Make".
    Branwick::AdvancedMetadata::Flattener flattener;
    flattener.add({ { 1, uR"({"{TIFF}":{"Make":"Canon"},"{GPS}":{"Latitude":48.5}})"_qs },
        { 2, uR"({"Annotation":{"Event":"Indexed"},"{TIFF}":{"Model":"X1"}})"_qs },
        { 5, uR"({"{TIFF}":{"Make":"Nikon"}})"_qs } });
    return std::make_shared<const Branwick::MetadataTable>(flattener.take());
}

AnnotationsByID annotationsFixture()
{
    ItemAnnotations wedding;
    wedding.event = u"Wedding"_qs;
    ItemAnnotations lyon;
    lyon.city = u"Lyon"_qs;
    return { { 2, wedding }, { 3, lyon }, { 5, {} }, { 6, {} } };
}

TermsByID termsFixture()
{
    return { { 1, { { TermField::keywords, { u"Sea"_qs, u"Sand"_qs } } } }, { 7, { { TermField::keywords, {} } } } };
}

// In a case, known says whether the lookup has anything on the item, while expected is empty when
// the item has no value under the key. A known item with no value is therefore a valid outcome.
struct ContextCase {
    const char* label;
    std::int64_t id;
    const char16_t* key;
    bool known;
    std::optional<MetadataFieldValue> expected;
};

// GoogleTest finds this overload by argument lookup and names a failing case by its label.
void PrintTo(const ContextCase& c, std::ostream* stream)
{
    *stream << c.label;
}

class QueryContextMetadata : public testing::TestWithParam<ContextCase> { };

TEST_P(QueryContextMetadata, LaysAnnotationEntriesOverTheIndex)
{
    const ContextCase& c = GetParam();
    const Branwick::QueryContext context = buildQueryContext(indexFixture(), annotationsFixture(), termsFixture(), {});
    ASSERT_TRUE(context.metadata);
    const Branwick::MetadataLookup found = context.metadata->find(c.id, context.metadata->keyRef(QStringView(c.key)));
    EXPECT_EQ(found.known, c.known);
    // copy() turns the found value into one of the type the case holds, so that the two optionals
    // can be compared.
    EXPECT_EQ(found.value ? std::optional(found.value->copy()) : std::nullopt, c.expected);
}

// The term list comes back sorted: the fixture gives Sea, Sand and the case expects Sand, Sea.
// Items 5 and 6 both have an empty annotation, but only 5 is known, because the index holds it.
INSTANTIATE_TEST_SUITE_P(Cases, QueryContextMetadata,
    testing::Values(ContextCase { "indexed text", 1, u"TIFF.Make", true, MetadataFieldValue { u"Canon"_qs } },
        ContextCase { "indexed number", 1, u"GPS.Latitude", true, MetadataFieldValue { 48.5 } },
        ContextCase { "terms as a list", 1, u"Annotation.Keywords", true,
            MetadataFieldValue { QStringList { u"Sand"_qs, u"Sea"_qs } } },
        ContextCase { "key nothing holds", 1, u"Nothing.Here", true, std::nullopt },
        ContextCase {
            "annotation hides the indexed value", 2, u"Annotation.Event", true, MetadataFieldValue { u"Wedding"_qs } },
        ContextCase { "indexed value beside annotations", 2, u"TIFF.Model", true, MetadataFieldValue { u"X1"_qs } },
        ContextCase { "annotated only", 3, u"Annotation.City", true, MetadataFieldValue { u"Lyon"_qs } },
        ContextCase { "annotated only, file key", 3, u"TIFF.Make", true, std::nullopt },
        ContextCase { "neither", 4, u"TIFF.Make", false, std::nullopt },
        ContextCase { "empty annotation over the index", 5, u"TIFF.Make", true, MetadataFieldValue { u"Nikon"_qs } },
        ContextCase { "empty annotation alone", 6, u"TIFF.Make", false, std::nullopt },
        ContextCase { "empty term set alone", 7, u"Annotation.Keywords", false, std::nullopt }));

TEST(QueryContextMetadata, AnswersWithWhatThereIs)
{
    // Nothing at all: no metadata, so metadata rules never match.
    EXPECT_FALSE(buildQueryContext(nullptr, {}, {}, {}).metadata);
    // An entry with an empty annotation counts as nothing, so it does not bring a lookup into
    // being.
    EXPECT_FALSE(buildQueryContext(nullptr, { { 6, {} } }, {}, {}).metadata);
    // Annotations alone answer for the annotated items.
    const Branwick::QueryContext annotated = buildQueryContext(nullptr, annotationsFixture(), {}, {});
    ASSERT_TRUE(annotated.metadata);
    const Branwick::MetadataKeyRef event = annotated.metadata->keyRef(u"Annotation.Event");
    EXPECT_EQ(annotated.metadata->find(2, event).value->text(), u"Wedding");
    // Item 1 is only in the index, which was not given here.
    EXPECT_FALSE(annotated.metadata->find(1, event).known);
    // The index alone is shared as it is.
    const auto index = indexFixture();
    // Compares pointers, not contents: with nothing to lay over it, the index must be handed on
    // without a copy or a wrapper.
    EXPECT_EQ(buildQueryContext(index, {}, {}, {}).metadata, index);
}

} // namespace
