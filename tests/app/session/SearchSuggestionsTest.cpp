// Completions of the search text over small vocabularies, field by field.

#include "app/session/SearchSuggestions.h"

#include <gtest/gtest.h>

#include <map>

using namespace Trovella;

namespace {

struct TypedSuggestionCase {
    const char* name;
    const char* text;
    std::map<QString, QStringList> vocabularies; // by the field's plural title
    // Compared position by position, so the order of suggestions is part of the expectation.
    std::vector<AnnotationSuggestion> expected;
    int limit = 8;
};

class SearchSuggestionCases : public testing::TestWithParam<TypedSuggestionCase> { };

TEST_P(SearchSuggestionCases, Complete)
{
    const TypedSuggestionCase& c = GetParam();
    // The lookup stands in for the catalogue's vocabularies. A field the case does not list
    // answers with an empty list, so each case names only the fields it is about.
    const auto suggestions = searchSuggestions(QString::fromUtf8(c.text), c.limit, [&](const VocabularyField& field) {
        const auto found = c.vocabularies.find(field.title());
        return found == c.vocabularies.end() ? QStringList() : found->second;
    });
    // Stops the test on a size mismatch, since the loop indexes both lists by the same counter.
    ASSERT_EQ(suggestions.size(), c.expected.size());
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        EXPECT_EQ(suggestions[i].value.toStdString(), c.expected[i].value.toStdString()) << i;
        EXPECT_EQ(suggestions[i].fieldTitle.toStdString(), c.expected[i].fieldTitle.toStdString()) << i;
    }
}

// Counts from 1: numbered("trip ", 2) gives "trip 1" and "trip 2".
QStringList numbered(const QString& stem, int count)
{
    QStringList values;
    for (int i = 1; i <= count; ++i)
        values << stem + QString::number(i);
    return values;
}

// Spaces around the text do not count, so " p " is one character and offers nothing. Keywords come
// before City and Event although the map sorts them after, so the order comes from the fields
// themselves. With the limit of 8, five keywords leave room for three of the five events.
INSTANTIATE_TEST_SUITE_P(Vocabularies, SearchSuggestionCases,
    testing::Values(TypedSuggestionCase { "OneCharacterOffersNothing", " p ", { { "Keywords", { "Paris" } } }, {} },
        TypedSuggestionCase {
            "TwoCharactersAmongSpaces", " pa ", { { "Keywords", { "Paris" } } }, { { "Paris", "Keywords" } } },
        TypedSuggestionCase { "TheTypedValueItselfIsNotOffered", "paris", { { "Keywords", { "Paris", "Paris 2019" } } },
            { { "Paris 2019", "Keywords" } } },
        TypedSuggestionCase {
            "OncePerFieldWhateverTheCase", "ca", { { "Keywords", { "Cats", "cats" } } }, { { "Cats", "Keywords" } } },
        TypedSuggestionCase { "OncePerFieldNotOnceOverall", "par",
            { { "City", { "Paris" } }, { "Keywords", { "Paris" } } },
            { { "Paris", "Keywords" }, { "Paris", "City" } } },
        TypedSuggestionCase { "AccentsAreNotFolded", "cafe", { { "Location", { "Café Rouge", "Cafeteria" } } },
            { { "Cafeteria", "Location" } } },
        TypedSuggestionCase { "TheLimitCutsAcrossFields", "trip",
            { { "Keywords", numbered("trip ", 5) }, { "Event", numbered("Trip ", 5) } },
            { { "trip 1", "Keywords" }, { "trip 2", "Keywords" }, { "trip 3", "Keywords" }, { "trip 4", "Keywords" },
                { "trip 5", "Keywords" }, { "Trip 1", "Event" }, { "Trip 2", "Event" }, { "Trip 3", "Event" } } }),
    [](const testing::TestParamInfo<TypedSuggestionCase>& info) { return std::string(info.param.name); });

} // namespace
