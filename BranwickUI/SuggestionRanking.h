#pragma once

// The ranking and inline completion of the suggesting text field, as plain string functions.
// Any thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace BranwickUI::SuggestionRanking {

// The suggestions to offer for a query: those whose lower-cased form begins with the lower-cased
// query, then the others that contain it ignoring case, each group in suggestion order. The query
// is trimmed of spaces and tabs first; an empty one offers every suggestion.
QStringList rank(const QStringList& suggestions, const QString& query);

// The typed text completed by the first suggestion, in the owner's order, whose lower-cased form
// begins with the lower-cased typed text: the typed letters as typed, then the rest of that
// suggestion as stored (values that differ only in letter case are different values, so a
// completion never changes what was typed). None for empty text or when nothing begins with it.
// Not trimmed.
std::optional<QString> completion(const QStringList& suggestions, const QString& typed);

// The index of the first entry equal to text ignoring case, or -1.
qsizetype indexOf(const QStringList& entries, const QString& text);

} // namespace BranwickUI::SuggestionRanking
