#pragma once

// The duplicates review, shown in the main pane instead of the browser while the session holds
// duplicate groups (an empty list too): a header that tells how many groups there are and how
// much could be freed, with Done; one card per group with a cell per copy, the earliest-created
// marked "oldest"; the arrow keys walk the copies, Return opens the preview window on the focused
// copy, Esc or Done leaves the review. Removing happens in the cells and the preview window.
//
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include "ReviewPane.h"

#include "app/session/ScanReviews.h"

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace Trovella {

class DuplicatesReviewView : public ReviewPane {
public:
    explicit DuplicatesReviewView(CatalogueSession& session, QWidget* parent = nullptr);

    // "2 duplicate groups in the selection (9 items) — 3 files could be freed (1.2 MB)"; the bytes
    // of every copy after the first of each group (an unknown size adds nothing).
    static QString summaryLine(const std::vector<DuplicateGroup>& groups, const ScanScope& scope,
        const std::function<std::optional<std::int64_t>(ItemID)>& fileSize);
    // The note under it; empty for no excluded item.
    static QString excludedNote(std::int64_t excluded);

    QLabel* summaryLabel() const { return m_summary; }
    QLabel* excludedLabel() const { return m_excluded; }
    QPushButton* doneButton() const { return m_done; }
    // The titles of the cards made so far, in order.
    QStringList cardTitles() const;

private:
    void rebuild();

    QLabel* m_summary = nullptr;
    QLabel* m_excluded = nullptr;
    QPushButton* m_done = nullptr;
    std::vector<ReviewGroupCard*> m_cards;
};

} // namespace Trovella
