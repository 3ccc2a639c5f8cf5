/*
 * Compares texts without regard to letter case, and keeps no state. rank fills the list,
 * completion supplies the inline rest, and indexOf finds the entry to highlight.
 */
#include "SuggestionRanking.h"

namespace BranwickUI::SuggestionRanking {

namespace {
QString trimmedOfSpacesAndTabs(const QString& text)
{
    // Separator_Space also covers the no-break space; line breaks are not blanks here.
    auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

QStringList rank(const QStringList& suggestions, const QString& query)
{
    const QString trimmed = trimmedOfSpacesAndTabs(query);
    if (trimmed.isEmpty())
        return suggestions;
    const QString lowered = trimmed.toLower();
    QStringList beginning;
    QStringList containing;
    // For "an", the suggestions Milan, Ankara, Oslo, Antwerp give Ankara, Antwerp, Milan.
    for (const QString& suggestion : suggestions) {
        if (suggestion.toLower().startsWith(lowered))
            beginning.append(suggestion);
        else if (suggestion.contains(trimmed, Qt::CaseInsensitive))
            containing.append(suggestion);
    }
    return beginning + containing;
}

std::optional<QString> completion(const QStringList& suggestions, const QString& typed)
{
    if (typed.isEmpty())
        return std::nullopt;
    const QString lowered = typed.toLower();
    for (const QString& suggestion : suggestions) {
        if (!suggestion.toLower().startsWith(lowered))
            continue;
        // Lower-casing can change a text's length (a dotted capital I becomes two characters), so the
        // letters the typed ones stand for are the shortest beginning of the suggestion covering them.
        qsizetype covered = 1;
        while (covered < suggestion.size() && !suggestion.left(covered).toLower().startsWith(lowered))
            ++covered;
        // Typed "pA" with the suggestion "Paris": covered stops at 2, and the result is "pA" +
        // "ris" = "pAris". A suggestion of the same length as the typed text adds nothing, which
        // the field then ignores.
        return typed + suggestion.mid(covered);
    }
    return std::nullopt;
}

qsizetype indexOf(const QStringList& entries, const QString& text)
{
    // Of entries that differ only in letter case, the first is found.
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (entries.at(index).compare(text, Qt::CaseInsensitive) == 0)
            return index;
    }
    return -1;
}

} // namespace BranwickUI::SuggestionRanking
