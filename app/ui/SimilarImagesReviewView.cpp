/*
 * Shows groups of similar images for review, with a slider that sets the similarity threshold. A
 * slider move goes to the session's scan reviews; their results signal leads to rebuild, and the
 * threshold signal to syncSlider. rebuild alone fills the title, subtitle and list, whose cards
 * are made later by callbacks. m_burstsExpanded decides whether burst groups are listed, and
 * rebuild and navigationGroups must keep the same order, regular groups before bursts, so that
 * navigation matches what is shown.
 */
#include "SimilarImagesReviewView.h"

#include "ReviewCopyCell.h"
#include "SymbolIcons.h"

#include "app/session/CatalogueSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include <cmath>

namespace Trovella {

namespace {

// Only for nouns that take a plain s: 1 gives "1 image", 0 gives "0 images".
QString plural(std::size_t count, const char* noun)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

QLabel* reviewCaptionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    return label;
}

} // namespace

SimilarImagesReviewView::SimilarImagesReviewView(CatalogueSession& session, QWidget* parent)
    : ReviewPane(session, ScanKind::similarImages, parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* flask = new QLabel(this);
    flask->setPixmap(symbolIcon(QStringLiteral("flask")).pixmap(16, 16));
    flask->setToolTip(
        QStringLiteral("Experimental: perceptual similarity is a judgement call \u2014 nothing here is claimed exact"));
    m_title = new QLabel(this);
    QFont headline = m_title->font();
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    titleRow->addWidget(flask);
    titleRow->addWidget(m_title);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    m_subtitle = reviewCaptionLabel(QString(), this);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    auto* sensitivity = new QHBoxLayout;
    sensitivity->setSpacing(8);
    sensitivity->addWidget(reviewCaptionLabel(QStringLiteral("Strict"), this));
    m_slider = new QSlider(Qt::Horizontal, this);
    // A QSlider holds whole numbers, so a threshold is multiplied by sliderScale here and in
    // syncSlider, and divided by it when the slider moves.
    m_slider->setRange(
        int(SimilarityScanner::minimumThreshold * sliderScale), int(SimilarityScanner::maximumThreshold * sliderScale));
    m_slider->setFixedWidth(170);
    m_slider->setAccessibleName(QStringLiteral("Sensitivity"));
    m_slider->setToolTip(QStringLiteral("Similarity sensitivity \u2014 regroups instantly, no re-scan"));
    sensitivity->addWidget(m_slider);
    sensitivity->addWidget(reviewCaptionLabel(QStringLiteral("Loose"), this));
    row->addLayout(sensitivity);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setToolTip(QStringLiteral("Leave the similar-images review"));
    connect(m_done, &QPushButton::clicked, this, &ReviewPane::leave);
    row->addWidget(m_done);
    headerLayout()->addLayout(row);
    setEmptyTexts(QStringLiteral("slider.horizontal.3"), QStringLiteral("No groups at this sensitivity."),
        QStringLiteral("Move the slider toward Loose to see weaker matches."));

    // Connected after setRange, which can move the value and would then overwrite the session's
    // threshold. The lambdas write this->session() because the constructor's parameter hides the
    // method.
    connect(m_slider, &QSlider::valueChanged, this,
        [this](int value) { this->session().scanReviews().setSimilarityThreshold(double(value) / sliderScale); });
    ScanReviews& reviews = session.scanReviews();
    connect(&reviews, &ScanReviews::similarResultsChanged, this, &SimilarImagesReviewView::rebuild);
    connect(&session, &CatalogueSession::similarityThresholdChanged, this, &SimilarImagesReviewView::syncSlider);
    // Changed items matter only while there are results to show; without them the list is left
    // alone.
    connect(&session, &CatalogueSession::itemsChanged, this, [this] {
        if (this->session().scanReviews().similarGroups())
            rebuild();
    });
    // The signals report later changes only, so the present threshold and results are read once
    // here.
    syncSlider();
    rebuild();
}

// With 3 regular groups, 1 burst and the label "in Holidays" the text is "3 similar groups · 1
// likely burst in Holidays". The burst part is left out at 0.
QString SimilarImagesReviewView::title(std::size_t regular, std::size_t bursts, const std::optional<QString>& label)
{
    QString text = plural(regular, "similar group");
    if (bursts > 0)
        text += QStringLiteral(" \u00B7 ") + plural(bursts, "likely burst");
    if (label)
        text += QLatin1Char(' ') + *label;
    return text;
}

QString SimilarImagesReviewView::subtitle(bool truncated, std::int64_t excluded)
{
    QString text = QStringLiteral("Experimental \u2014 similarity is a judgement call; tune the slider.");
    if (truncated)
        text += QStringLiteral(" Very many close pairs: showing only the closest ones.");
    // The test also keeps a negative count from being turned into a huge unsigned one.
    if (excluded > 0)
        text
            += QLatin1Char(' ') + plural(std::size_t(excluded), "image") + QStringLiteral(" couldn\u2019t be checked.");
    return text;
}

// Two decimals: 0.347 reads "widest distance 0.35".
QString SimilarImagesReviewView::distanceText(double maxDistance)
{
    return QStringLiteral("widest distance ") + QString::asprintf("%.2f", maxDistance);
}

void SimilarImagesReviewView::syncSlider()
{
    // Without the blocker, setValue would emit valueChanged and write the threshold back, rounded
    // to a slider step.
    const QSignalBlocker quiet(m_slider);
    // Rounded, not cut: with a scale of 100, 0.29 can come out just under 29, and a plain cast
    // would make it 28.
    m_slider->setValue(int(std::lround(session().similarityThreshold() * sliderScale)));
}

// Reached from the toggle's own signal as well as from direct calls. A real change rebuilds the
// list, which makes a new toggle in the new state.
void SimilarImagesReviewView::setBurstsExpanded(bool expanded)
{
    if (expanded != m_burstsExpanded) {
        m_burstsExpanded = expanded;
        // The burst cards are entries of the list after the disclosure, made as they come near.
        rebuild();
        return;
    }
    // Nothing changed, so an existing button is only brought in line with the state, its signal
    // blocked so that this is not called again. The button is null while its entry has not been
    // made.
    if (m_burstsToggle) {
        const QSignalBlocker quiet(m_burstsToggle);
        m_burstsToggle->setChecked(expanded);
        m_burstsToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    }
}

void SimilarImagesReviewView::rebuild()
{
    const ScanReviews& reviews = session().scanReviews();
    // No results at all differs from an empty list of groups: an empty list, as a strict threshold
    // may give, leaves the bursts open.
    if (!reviews.similarGroups())
        m_burstsExpanded = false; // a review to come starts with its bursts closed
    // A copy, so that results the session replaces later cannot take the groups away from a card
    // not yet made. It is const because the pointers below refer to its elements, which a growing
    // vector would move.
    const auto groups = std::make_shared<const std::vector<SimilarGroup>>(
        reviews.similarGroups().value_or(std::vector<SimilarGroup> {}));
    std::vector<const SimilarGroup*> regular;
    std::vector<const SimilarGroup*> bursts;
    for (const SimilarGroup& group : *groups)
        (group.isBurst ? bursts : regular).push_back(&group);
    m_title->setText(title(regular.size(), bursts.size(), reviews.similarScanScope().label));
    m_subtitle->setText(subtitle(reviews.similarEdgesTruncated(), reviews.similarScanExcludedCount()));

    // Each card reads its group's members when it is made; the group lives in the shared groups
    // the entry holds.
    auto card = [this, groups](const SimilarGroup& group) {
        // The item ids go in with the entry, before its card exists. shown points at the element
        // inside the shared vector, so it stays valid for as long as the callback holds groups.
        return ListEntry { group.itemIDs,
            [this, groups, shown = &group]() -> QWidget* {
                return new ReviewGroupCard(
                    shown->isBurst ? QStringLiteral("Burst sequence") : QStringLiteral("Similar images"),
                    distanceText(shown->maxDistance),
                    QStringLiteral("Feature-print distance of the loosest link in this group (smaller = more alike)"),
                    makeCells(shown->id, shown->itemIDs), nullptr);
            } };
    };
    std::vector<ListEntry> entries;
    // Room for all groups and the burst toggle.
    entries.reserve(groups->size() + 1);
    for (const SimilarGroup* group : regular)
        entries.push_back(card(*group));
    // The old button belongs to the list about to be replaced, and the new one exists only once
    // its entry is made. Until then setBurstsExpanded must find null here.
    m_burstsToggle = nullptr;
    if (!bursts.empty()) {
        // No item ids, as this row is not a group. The count is captured by value because bursts
        // is a local that is gone when the callback runs.
        entries.push_back(
            { {}, [this, count = bursts.size()]() -> QWidget* {
                 m_burstsToggle = new QToolButton;
                 m_burstsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                 m_burstsToggle->setAutoRaise(true);
                 m_burstsToggle->setCheckable(true);
                 m_burstsToggle->setChecked(m_burstsExpanded);
                 m_burstsToggle->setArrowType(m_burstsExpanded ? Qt::DownArrow : Qt::RightArrow);
                 m_burstsToggle->setText(QStringLiteral("Likely bursts (%1) \u2014 every copy shot within %2 seconds")
                                             .arg(count)
                                             .arg(int(SimilarityScanner::burstSpan)));
                 // Connected last, so that setting the initial check above is not taken for a
                 // click.
                 connect(m_burstsToggle, &QToolButton::toggled, this, &SimilarImagesReviewView::setBurstsExpanded);
                 return m_burstsToggle;
             } });
        if (m_burstsExpanded) {
            for (const SimilarGroup* group : bursts)
                entries.push_back(card(*group));
        }
    }
    // Emptiness goes by all groups: a list with nothing but closed bursts does not count as empty,
    // and its toggle is still passed on.
    setListContent(std::move(entries), groups->empty());
}

// Follows the order of the list, not that of the results: for a regular group, a burst and another
// regular group it gives first and third, then the second only while bursts are open. Without
// results it is empty.
std::vector<std::vector<ItemID>> SimilarImagesReviewView::navigationGroups() const
{
    std::vector<std::vector<ItemID>> regular;
    std::vector<std::vector<ItemID>> bursts;
    if (const auto& shown = session().scanReviews().similarGroups()) {
        for (const SimilarGroup& group : *shown)
            (group.isBurst ? bursts : regular).push_back(group.itemIDs);
    }
    if (m_burstsExpanded)
        regular.insert(regular.end(), bursts.begin(), bursts.end());
    return regular;
}

} // namespace Trovella
