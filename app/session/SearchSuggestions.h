#pragma once

// Completions of the search text from the catalogue's vocabularies: the keyword, people and
// category terms, then the six annotation fields, each value offered at most once per field.
//
// Thread affinity: GUI thread only (the vocabularies are the session's caches).

#include "app/model/AnnotationField.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Trovella {

class AdvancedSearch;

struct AnnotationSuggestion {
    QString value;
    QString fieldTitle; // the field's plural title: "Keywords", "People", … "Country"
    bool operator==(const AnnotationSuggestion&) const = default;
};

// A field's values in vocabulary order.
using VocabularyLookup = std::function<QStringList(const VocabularyField&)>;

// Up to limit values that contain the trimmed text, ignoring case, and differ from it by more than
// case; none for a text shorter than two characters. Fields in the order of
// VocabularyField::allCases(), values in vocabulary order.
std::vector<AnnotationSuggestion> searchSuggestions(const QString& text, int limit, const VocabularyLookup& vocabulary);
// The same over the session's vocabularies.
std::vector<AnnotationSuggestion> searchSuggestions(const AdvancedSearch& search, const QString& text, int limit);

} // namespace Trovella
