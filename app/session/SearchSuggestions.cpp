/*
 * Collects completions for a typed text by scanning each field's values in turn until the limit is
 * reached. The overload that takes an AdvancedSearch only wraps its vocabulary calls in a lookup
 * and hands over to the first, so the matching rules live in one place.
 */
#include "SearchSuggestions.h"

#include "AdvancedSearch.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace Trovella {

namespace {

// User-perceived characters, so that one accented letter typed as two code points counts once.
int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and gives -1 past the end, so an empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

std::vector<AnnotationSuggestion> searchSuggestions(const QString& text, int limit, const VocabularyLookup& vocabulary)
{
    std::vector<AnnotationSuggestion> suggestions;
    const QString typed = text.trimmed();
    if (characterCount(typed) < 2 || limit <= 0)
        return suggestions;
    QSet<QString> seen;
    for (const VocabularyField& field : VocabularyField::allCases()) {
        const QString title = field.title();
        for (const QString& value : vocabulary(field)) {
            if (int(suggestions.size()) >= limit)
                return suggestions;
            if (!value.contains(typed, Qt::CaseInsensitive) || value.compare(typed, Qt::CaseInsensitive) == 0)
                continue;
            // The title is part of the key, so a value found in two fields is offered for both,
            // while "Paris" and "paris" in one field give only the first. The control character
            // keeps title and value apart.
            const QString key = title + QChar(0x0001) + value.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            suggestions.push_back({ value, title });
        }
    }
    return suggestions;
}

std::vector<AnnotationSuggestion> searchSuggestions(const AdvancedSearch& search, const QString& text, int limit)
{
    return searchSuggestions(
        text, limit, [&](const VocabularyField& field) { return search.vocabularySuggestions(field.identity()); });
}

} // namespace Trovella
