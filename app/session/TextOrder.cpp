/*
 * Orders and matches texts in two ways: by the locale's collation with letter case ignored, and by
 * bare code points, which also settle the ties of the first. Both sorts work out a key for each
 * text up front and then compare only keys, because collating or normalizing inside the comparison
 * would repeat that work for every pair. The collator is the one piece of state that outlives a
 * call.
 */
#include "TextOrder.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <vector>

namespace Trovella::TextOrder {

namespace {

const QCollator& caseInsensitiveCollator()
{
    // Set up once per thread on first use; later calls in that thread reuse it.
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

std::u32string codePoints(const QString& text)
{
    // Composing first makes "e" plus a combining accent equal to the single accented letter. UCS-4
    // keeps characters beyond U+FFFF last: as UTF-16, U+1F600 starts with 0xD83D and would sort
    // before U+FF5E.
    const QList<uint> units = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(units.begin(), units.end());
}

} // namespace

bool plainLess(const QString& a, const QString& b)
{
    return codePoints(a) < codePoints(b);
}

bool vocabularyLess(const QString& a, const QString& b)
{
    const int order = caseInsensitiveCollator().compare(a, b);
    if (order != 0)
        return order < 0;
    return plainLess(a, b);
}

void sortForVocabulary(QStringList& values)
{
    const QCollator& collator = caseInsensitiveCollator();
    std::vector<QCollatorSortKey> keys;
    std::vector<std::u32string> plain;
    keys.reserve(std::size_t(values.size()));
    plain.reserve(std::size_t(values.size()));
    // The C locale's sort keys ignore the case setting: its keys are made of the folded texts.
    const bool plainLocale = collator.locale().language() == QLocale::C;
    for (const QString& value : values) {
        keys.push_back(collator.sortKey(plainLocale ? value.toCaseFolded() : value));
        plain.push_back(codePoints(value));
    }
    std::vector<std::size_t> order(std::size_t(values.size()));
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes rather than texts, so keys, plain and values stay parallel while the
    // comparison reads them.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int compared = keys[a].compare(keys[b]);
        return compared != 0 ? compared < 0 : plain[a] < plain[b];
    });
    QStringList sorted;
    sorted.reserve(values.size());
    for (std::size_t index : order)
        sorted.push_back(values[qsizetype(index)]);
    values = std::move(sorted);
}

void sortPlain(QStringList& values)
{
    std::vector<std::pair<std::u32string, QString>> keyed;
    keyed.reserve(std::size_t(values.size()));
    for (const QString& value : values)
        keyed.emplace_back(codePoints(value), value);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    values.clear();
    for (auto& entry : keyed)
        values.push_back(std::move(entry.second));
}

bool equalIgnoringCase(const QString& a, const QString& b)
{
    return caseInsensitiveCollator().compare(a, b) == 0;
}

bool containsIgnoringCase(const QString& text, const QString& part)
{
    return text.toCaseFolded().contains(part.toCaseFolded());
}

} // namespace Trovella::TextOrder
