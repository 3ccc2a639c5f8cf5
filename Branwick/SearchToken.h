#pragma once

// One active filter as the search field shows it: a token with an identity (id) and a label
// (displayText). Tokens are computed from the filters each time the field reads them and turned
// back into filters when the field hands its list back; nothing stores them. A plain value:
// equal when case and payload are equal (sets as sets, tags by name and colour).

#include "Facet.h"
#include "FinderTag.h"
#include "FolderTerm.h"
#include "MediaKind.h"
#include "MediaOrientation.h"

#include <QSet>
#include <QString>

#include <cstdint>

namespace Branwick {

class SearchToken {
public:
    enum class Case {
        kind,
        orientation,
        tag,
        label,
        rating,
        exactColorTags,
        advanced,
        facet,
        folder,
        untagged,
        anyLabel,
        anyRating
    };

    static SearchToken kind(MediaKind kind);
    static SearchToken orientation(MediaOrientation orientation);
    static SearchToken tag(FinderTag tag);
    static SearchToken label(int number);
    static SearchToken rating(int rating);
    static SearchToken exactColorTags(QSet<FinderTag> tags);
    static SearchToken advanced(int ruleCount);
    static SearchToken facet(FacetTerm term);
    static SearchToken folder(FolderTerm term);
    static SearchToken untagged();
    static SearchToken anyLabel();
    static SearchToken anyRating();

    Case tokenCase() const { return m_case; }
    MediaKind mediaKind() const { return m_kind; }
    MediaOrientation mediaOrientation() const { return m_orientation; }
    const FinderTag& finderTag() const { return m_tag; }
    // The label number, the rating or the rule count.
    std::int64_t number() const { return m_number; }
    const QSet<FinderTag>& tags() const { return m_tags; }
    const FacetTerm& facetTerm() const { return m_facet; }
    const FolderTerm& folderTerm() const { return m_folder; }

    QString id() const;
    QString displayText() const;

    bool operator==(const SearchToken&) const = default;

private:
    explicit SearchToken(Case tokenCase)
        : m_case(tokenCase)
    {
    }

    Case m_case;
    MediaKind m_kind = MediaKind::image;
    MediaOrientation m_orientation = MediaOrientation::portrait;
    FinderTag m_tag;
    std::int64_t m_number = 0;
    QSet<FinderTag> m_tags;
    FacetTerm m_facet;
    FolderTerm m_folder;
};

size_t qHash(const SearchToken& token, size_t seed = 0);

// Texts ordered by their Unicode scalars after canonical composition (not a localized order).
bool plainTextLess(const QString& first, const QString& second);

} // namespace Branwick
