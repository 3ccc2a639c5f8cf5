#pragma once

// The one-line bar at the bottom of a catalogue window: a status message (a refused drag's reason
// in orange with a warning sign, the opening, the click-to-place hint) or the catalogue's sizes on
// the left, the counts of the current view on the right. A press anywhere on it moves the window,
// as its title bar would.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include <QWidget>

#include <cstdint>
#include <utility>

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

public Q_SLOTS:
    void refresh();
    void refreshViewerStatus();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshStatus();

    CatalogueSession& m_session;
    QLabel* m_warning = nullptr;
    QLabel* m_left = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_viewerStatus = nullptr;
    QMetaObject::Connection m_zoomConnection;
    std::pair<std::uint64_t, std::uint64_t> m_hiddenMatchKey { ~std::uint64_t(0), 0 };
    std::int64_t m_hiddenMatchCount = 0;
};

} // namespace Trovella
