#pragma once

// The one-line bar at the bottom of a catalogue window: a status message (a refused drag's reason
// in orange with a warning sign, the opening, the click-to-place hint) or the catalogue's sizes on
// the left, the counts of the current view on the right, clear of the scroll bar of the view above
// it. A press anywhere on it moves the window, as its title bar would.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include "app/session/DisplayList.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;

namespace Trovella {

class CatalogueSession;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 28;

    explicit StatusBarView(CatalogueSession& session, QWidget* parent = nullptr);

    QString leftText() const;
    // Whether the left side shows a refused drag's warning.
    bool showsWarning() const;
    QString countText() const;
    // The viewer's status in the middle: why a preview shows, the zoom and the magnifier's step.
    QString viewerStatusText() const;
    // The trailing room kept free of the grid's scroll bar above the counts.
    int scrollerInset() const;

public Q_SLOTS:
    // The texts from the session now; while a recount of the scope is pending, only the left side.
    void refresh();
    void refreshViewerStatus();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshStatus();
    void refreshCounts();
    // What the scope holds may have changed: counted once when the event loop next turns.
    void scopeChanged();

    CatalogueSession& m_session;
    QLabel* m_warning = nullptr;
    QLabel* m_left = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_viewerStatus = nullptr;
    QMetaObject::Connection m_zoomConnection;
    // Counted when next shown after the scope, the filters or the items changed. One change of the
    // items announces itself many times over; the recount waits for the last of them.
    std::optional<DisplayList::ScopeCounts> m_scopeCounts;
    std::optional<std::int64_t> m_hiddenMatchCount;
    bool m_recountPosted = false;
};

} // namespace Trovella
