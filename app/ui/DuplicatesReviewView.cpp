/*
 * Turns the session's duplicate groups into a header line, a note and a list of cards. Every
 * change goes through rebuild, which runs at construction, when the duplicate results change, and
 * when items change while groups are held. It takes its own copy of the groups, writes the header
 * from it, then hands the list one entry per group with a function that makes the card on demand.
 * That is why m_cards fills up later than rebuild itself and may hold fewer cards than there are
 * groups.
 */
#include "DuplicatesReviewView.h"

#include "ReviewCopyCell.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"

#include "Branwick/MediaFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace Trovella {

namespace {

QString plural(std::int64_t count, const char* noun)
{
    // Only exactly 1 is singular, so zero reads "0 files".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

QString scopeSuffix(const ScanScope& scope)
{
    return scope.label ? QLatin1Char(' ') + *scope.label : QString();
}

} // namespace

DuplicatesReviewView::DuplicatesReviewView(CatalogueSession& session, QWidget* parent)
    : ReviewPane(session, ScanKind::duplicates, parent)
{
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_summary = new QLabel(this);
    QFont headline = m_summary->font();
    headline.setWeight(QFont::DemiBold);
    m_summary->setFont(headline);
    m_excluded = new QLabel(this);
    m_excluded->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_summary);
    texts->addWidget(m_excluded);
    row->addLayout(texts);
    row->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setToolTip(QStringLiteral("Leave the duplicates review"));
    connect(m_done, &QPushButton::clicked, this, &ReviewPane::leave);
    row->addWidget(m_done, 0, Qt::AlignTop);
    headerLayout()->addLayout(row);
    setEmptyTexts(QStringLiteral("checkmark.circle"), QStringLiteral("All duplicate groups resolved."),
        QStringLiteral("Removed copies can be brought back with Undo."));

    ScanReviews& reviews = session.scanReviews();
    connect(&reviews, &ScanReviews::duplicateResultsChanged, this, &DuplicatesReviewView::rebuild);
    connect(&session, &CatalogueSession::itemsChanged, this, [this] {
        // Without held groups there is nothing to review, so item changes are ignored. An empty
        // list still counts as held and does rebuild. Inside the constructor the plain name
        // session means the parameter, which the lambda does not capture, hence this->session().
        if (this->session().scanReviews().duplicateGroups())
            rebuild();
    });
    rebuild();
}

// Counts what would go if one copy per group stayed. Groups of 3 and 2 items give 2 + 1 = 3 files,
// and the bytes are summed from the second member on, so the first is taken as the one kept.
QString DuplicatesReviewView::summaryLine(const std::vector<DuplicateGroup>& groups, const ScanScope& scope,
    const std::function<std::optional<std::int64_t>(ItemID)>& fileSize)
{
    if (groups.empty())
        return QStringLiteral("No duplicate groups remain") + scopeSuffix(scope);
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const DuplicateGroup& group : groups) {
        // The size is made signed before 1 is taken off, and max keeps an empty group at 0 instead
        // of -1.
        files += std::max<std::int64_t>(0, std::int64_t(group.itemIDs.size()) - 1);
        for (std::size_t i = 1; i < group.itemIDs.size(); ++i)
            bytes += fileSize(group.itemIDs[i]).value_or(0);
    }
    QString line = plural(std::int64_t(groups.size()), "duplicate group") + scopeSuffix(scope)
        + QStringLiteral(" \u2014 ") + plural(files, "file") + QStringLiteral(" could be freed");
    // When no size is known the sum stays 0 and the bracketed part is left out, rather than
    // claiming that nothing would be freed.
    if (bytes >= 1)
        line += QStringLiteral(" (") + Branwick::MediaFormat::fileSize(bytes).value_or(QString()) + QLatin1Char(')');
    return line;
}

QString DuplicatesReviewView::excludedNote(std::int64_t excluded)
{
    if (excluded < 1)
        return {};
    return plural(excluded, "item") + QStringLiteral(" couldn\u2019t be checked (no reachable original).");
}

QStringList DuplicatesReviewView::cardTitles() const
{
    QStringList titles;
    for (ReviewGroupCard* card : m_cards)
        titles.append(card->titleLabel()->text());
    return titles;
}

void DuplicatesReviewView::rebuild()
{
    const ScanReviews& reviews = session().scanReviews();
    // Shared by the entries: each card reads its group when it is made.
    const auto groups = std::make_shared<const std::vector<DuplicateGroup>>(
        reviews.duplicateGroups().value_or(std::vector<DuplicateGroup> {}));
    // Sizes straight from the library's columns: the sum covers every member, and a full record
    // for each would cost far more.
    const ItemLibrary& library = session().library();
    m_summary->setText(
        summaryLine(*groups, reviews.duplicateScanScope(), [&library](ItemID id) -> std::optional<std::int64_t> {
            // An item may no longer be in the library, so noRow has to be ruled out before the row
            // indexes the columns. The flag then tells an unknown size from a stored one; both
            // failures return nullopt, which summaryLine adds as 0.
            const Row row = library.rowOf(id);
            if (row == noRow || (library.flags()[row] & ItemFlag::hasFileSize) == 0)
                return std::nullopt;
            return library.fileSizes()[row];
        }));
    const QString note = excludedNote(reviews.duplicateScanExcludedCount());
    m_excluded->setText(note);
    m_excluded->setVisible(!note.isEmpty());

    // These pointers refer to cards of the list about to be replaced. Clearing them first keeps
    // cardTitles to cards made for the new content.
    m_cards.clear();
    std::vector<ListEntry> entries;
    entries.reserve(groups->size());
    for (std::size_t index = 0; index < groups->size(); ++index) {
        // The lambda captures the shared pointer and an index, not a reference to the group, so
        // the group stays alive after rebuild returns, for as long as the entry's function exists.
        entries.push_back({ (*groups)[index].itemIDs, [this, groups, index] {
                               const DuplicateGroup& group = (*groups)[index];
                               const bool files = group.tier == DuplicateGroup::Tier::identicalFiles;
                               auto* card = new ReviewGroupCard(
                                   files ? QStringLiteral("Identical files") : QStringLiteral("Identical images"),
                                   files ? QStringLiteral("byte-for-byte copies")
                                         : QStringLiteral("same picture, different file data (e.g. edited metadata)"),
                                   QString(), makeCells(group.id, group.itemIDs), nullptr);
                               // Cards are recorded in the order they are made.
                               m_cards.push_back(card);
                               return card;
                           } });
    }
    // Only the entries are moved away; groups is still valid for the emptiness test.
    setListContent(std::move(entries), groups->empty());
}

} // namespace Trovella
