#pragma once

// The similar-images review, shown in the main pane while the session holds similar groups (an
// empty list too): a header with the counts, the experimental note and the sensitivity slider
// from Strict (0.1) to Loose (0.8), which regroups the kept pairs at once; the regular groups as
// cards, the likely bursts in a section closed at first; the same keys as the duplicates review,
// walking only the groups shown.
//
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include "ReviewPane.h"

#include "app/session/ScanReviews.h"

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace Trovella {

class SimilarImagesReviewView : public ReviewPane {
public:
    // The slider's steps per unit of distance.
    static constexpr int sliderScale = 1000;

    explicit SimilarImagesReviewView(CatalogueSession& session, QWidget* parent = nullptr);

    // "3 similar groups · 1 likely burst in …".
    static QString title(std::size_t regular, std::size_t bursts, const std::optional<QString>& label);
    static QString subtitle(bool truncated, std::int64_t excluded);
    // The card's distance text: "widest distance 0.27".
    static QString distanceText(double maxDistance);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QSlider* slider() const { return m_slider; }
    QPushButton* doneButton() const { return m_done; }
    // The "Likely bursts" disclosure; none without burst groups or before the list reaches it.
    QToolButton* burstsToggle() const { return m_burstsToggle; }
    bool burstsExpanded() const { return m_burstsExpanded; }
    void setBurstsExpanded(bool expanded);

private:
    void rebuild();
    void syncSlider();
    std::vector<std::vector<ItemID>> navigationGroups() const override;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_done = nullptr;
    QToolButton* m_burstsToggle = nullptr;
    bool m_burstsExpanded = false;
};

} // namespace Trovella
