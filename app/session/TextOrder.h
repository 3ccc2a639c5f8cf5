#pragma once

// The orders in which vocabularies, term lists and completions list their texts, and the
// case-insensitive tests of the completions. Any thread (each thread keeps its own collator).

#include <QString>
#include <QStringList>

namespace Trovella::TextOrder {

// Code point order of the canonically composed texts: case-sensitive, so "Zoe" sorts before "anna".
bool plainLess(const QString& a, const QString& b);
// The user's locale with letter case ignored (accents count), then plainLess for texts equal so:
// "A", "a", "B", "b".
bool vocabularyLess(const QString& a, const QString& b);
// Sorts by vocabularyLess, each text's collation key made once.
void sortForVocabulary(QStringList& values);
// Sorts by plainLess.
void sortPlain(QStringList& values);
// Equal by the user's locale with letter case ignored.
bool equalIgnoringCase(const QString& a, const QString& b);
// Whether text holds part, letter case ignored (accents count).
bool containsIgnoringCase(const QString& text, const QString& part);

} // namespace Trovella::TextOrder
