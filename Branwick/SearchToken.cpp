/*
 * Builds the search field's tokens and derives their identity, label and hash. Each factory sets
 * the case and the payload that belongs to it; id and displayText then switch on the case and read
 * just that payload. qHash builds on id, and the texts of tag sets go through sortedNames, so they
 * do not depend on the set's iteration order.
 */
#include "SearchToken.h"

#include "PathForm.h"

#include <QStringList>

#include <algorithm>

namespace Branwick {

// As in the other factories, payload members of other cases keep their defaults. The defaulted ==
// compares every member, so a stray value in an unused one would make equal tokens differ.
SearchToken SearchToken::kind(MediaKind kind)
{
    SearchToken token(Case::kind);
    token.m_kind = kind;
    return token;
}

SearchToken SearchToken::orientation(MediaOrientation orientation)
{
    SearchToken token(Case::orientation);
    token.m_orientation = orientation;
    return token;
}

SearchToken SearchToken::tag(FinderTag tag)
{
    SearchToken token(Case::tag);
    token.m_tag = std::move(tag);
    return token;
}

// Label, rating and rule count share m_number, and the case tells them apart: label(3) and
// rating(3) are unequal, with the ids "label-3" and "rating-3".
SearchToken SearchToken::label(int number)
{
    SearchToken token(Case::label);
    token.m_number = number;
    return token;
}

SearchToken SearchToken::rating(int rating)
{
    SearchToken token(Case::rating);
    token.m_number = rating;
    return token;
}

SearchToken SearchToken::exactColorTags(QSet<FinderTag> tags)
{
    SearchToken token(Case::exactColorTags);
    token.m_tags = std::move(tags);
    return token;
}

SearchToken SearchToken::facet(FacetTerm term)
{
    SearchToken token(Case::facet);
    token.m_facet = std::move(term);
    return token;
}

SearchToken SearchToken::folder(FolderTerm term)
{
    SearchToken token(Case::folder);
    token.m_folder = std::move(term);
    return token;
}

SearchToken SearchToken::advanced(int ruleCount)
{
    SearchToken token(Case::advanced);
    token.m_number = ruleCount;
    return token;
}

// No payload, so any two of these tokens are equal; the same holds for anyLabel and anyRating.
SearchToken SearchToken::untagged()
{
    return SearchToken(Case::untagged);
}

SearchToken SearchToken::anyLabel()
{
    return SearchToken(Case::anyLabel);
}

SearchToken SearchToken::anyRating()
{
    return SearchToken(Case::anyRating);
}

// U+1F600 is stored as D83D DE00 and would sort before U+FF01 in UTF-16; by scalars it comes
// after. Composed and decomposed forms of a letter count as equal, and a text sorts after its own
// prefix.
bool plainTextLess(const QString& first, const QString& second)
{
    // UTF-16 order puts scalars above U+FFFF before U+E000…U+FFFF; scalar order does not.
    const QList<uint> a = PathForm::nfc(first).toUcs4();
    const QList<uint> b = PathForm::nfc(second).toUcs4();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

namespace {
// Equal sets may iterate in different orders, so the names are sorted to give equal sets the same
// text. Colours are dropped: two tags with one name and different colours list that name twice.
QStringList sortedNames(const QSet<FinderTag>& tags)
{
    QStringList names;
    for (const FinderTag& tag : tags)
        names.append(tag.name);
    std::sort(names.begin(), names.end(), plainTextLess);
    return names;
}
} // namespace

// The prefix keeps cases apart when their payload texts agree. Tag colours are not part of the id,
// so two tags of the same name share one although the tokens are unequal.
QString SearchToken::id() const
{
    switch (m_case) {
    case Case::kind:
        return QStringLiteral("kind-") + QString::number(rawValue(m_kind));
    case Case::orientation:
        return QStringLiteral("orientation-") + rawValue(m_orientation);
    case Case::tag:
        return QStringLiteral("tag-") + m_tag.name;
    case Case::label:
        return QStringLiteral("label-") + QString::number(m_number);
    case Case::rating:
        return QStringLiteral("rating-") + QString::number(m_number);
    case Case::exactColorTags:
        // Tags named Red and Blue give "exact-Blue|Red", whichever was inserted first.
        return QStringLiteral("exact-") + sortedNames(m_tags).join(u'|');
    case Case::advanced:
        return QStringLiteral("advanced-") + QString::number(m_number);
    case Case::facet:
        return QStringLiteral("facet-") + m_facet.id();
    case Case::folder:
        return QStringLiteral("folder-") + m_folder.id();
    case Case::untagged:
        return QStringLiteral("untagged");
    case Case::anyLabel:
        return QStringLiteral("any-label");
    case Case::anyRating:
        return QStringLiteral("any-rating");
    }
    return QString();
}

QString SearchToken::displayText() const
{
    switch (m_case) {
    case Case::kind:
        // Any kind other than image and video is labelled as audio.
        return m_kind == MediaKind::image ? QStringLiteral("Images")
            : m_kind == MediaKind::video  ? QStringLiteral("Videos")
                                          : QStringLiteral("Audio");
    case Case::orientation:
        return title(m_orientation);
    case Case::tag:
        return m_tag.name;
    case Case::label:
        return QStringLiteral("Label ") + QString::number(m_number);
    // A rating of 3 gives three stars; 0 or a negative number gives an empty text.
    case Case::rating:
        // Never more stars than a rating has, whatever number the token holds.
        return QString(qsizetype(std::clamp<std::int64_t>(m_number, 0, 5)), QChar(0x2605));
    case Case::exactColorTags:
        return QStringLiteral("Matching: ") + sortedNames(m_tags).join(QStringLiteral(", "));
    case Case::advanced:
        return m_number == 1 ? QStringLiteral("Advanced (1 rule)")
                             : QStringLiteral("Advanced (") + QString::number(m_number) + QStringLiteral(" rules)");
    case Case::facet:
        return m_facet.value;
    case Case::folder:
        return m_folder.relativePath;
    case Case::untagged:
        return QStringLiteral("Untagged");
    case Case::anyLabel:
        return QStringLiteral("Any Label");
    case Case::anyRating:
        return QStringLiteral("Any Rating");
    }
    return QString();
}

// For a single tag the colour is mixed in because == compares it and the id lacks it. In the other
// cases finderTag() is the default tag and adds the same value each time. Sets that differ only in
// colours collide, and == decides between them.
size_t qHash(const SearchToken& token, size_t seed)
{
    // Equal tokens hash equally (names compare by canonical equivalence); the id separates
    // nearly all unequal ones, tag colours aside.
    return qHashMulti(seed, int(token.tokenCase()), PathForm::nfc(token.id()), token.finderTag().colorIndex);
}

} // namespace Branwick
