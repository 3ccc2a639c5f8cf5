#pragma once

// The rubber band of a scrolling grid of items: a drag that starts on the empty background spans a
// rectangle, and the items it touches become the selection (Ctrl toggles them against the
// selection the band started from, Shift adds them to it). Near the top or bottom edge of the
// visible area the grid scrolls by itself every 16 ms, faster nearer the edge, and the band keeps
// its anchor on the content, so it grows with what scrolls in. A drag that starts on an item is
// left to the item and never makes a band.
//
// The band knows nothing of the grid's layout: its host answers hit tests in content coordinates
// (content y = viewport y + the vertical scroll offset; there is no horizontal scrolling), selects
// what a band rectangle touches (a host may follow the rectangle's growth item by item instead of
// finding every hit again on each tick) and scrolls. The pure pieces (edge step curve,
// combination) are free functions, tested alone.
//
// Thread affinity: GUI thread only. Owner: the host view; the host outlives it.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <Qt>

#include <cstdint>
#include <optional>
#include <set>

class QPainter;
class QPalette;
class QTimer;

namespace BranwickUI {

using ItemIDSet = std::set<std::int64_t>;

namespace RubberBand {

inline constexpr double edgeMargin = 40;
inline constexpr double minScrollStep = 6;
inline constexpr double maxScrollStep = 45;
inline constexpr int tickMilliseconds = 16;
// A press that moves less than this is a click, not a band.
inline constexpr double minimumDistance = 4;

// Signed points per tick for a pointer at viewport y in a visible area of height: negative in the
// top zone, positive in the bottom one, 0 in between. Each zone is margin deep (half the height in
// a smaller area); the step runs linearly from minStep at the zone's inner border to maxStep at
// the edge and stays there beyond it. 0 for a height that is not positive (or NaN).
double edgeScrollStep(double y, double height, double margin = edgeMargin, double minStep = minScrollStep,
    double maxStep = maxScrollStep);

// How a band's hits meet the selection it started from: replace takes the hits alone, toggle
// (Ctrl) the symmetric difference, extend (Shift) the union.
enum class Combination { replace, toggle, extend };

// Ctrl wins over Shift.
Combination combinationFor(Qt::KeyboardModifiers modifiers);

// The same rule for one item: whether it is selected while the band does (hit) or does not touch it,
// given whether the selection the band started from held it.
constexpr bool selectedUnderBand(bool hit, bool inBaseline, Combination combination)
{
    switch (combination) {
    case Combination::replace:
        return hit;
    case Combination::toggle:
        return hit != inBaseline;
    case Combination::extend:
        return hit || inBaseline;
    }
    return hit;
}

// Adds a band's hits to selection, which holds the baseline the band started from (nothing for
// replace); toggle takes out the hits it already holds instead. Any selection type with insert(id)
// and an erase(id) that tells whether it held id.
template <class Selection> void addHits(Selection& selection, const ItemIDSet& hits, Combination combination)
{
    for (std::int64_t id : hits) {
        if (combination != Combination::toggle || !selection.erase(id))
            selection.insert(id);
    }
}

// The selection a band makes from its hits and the baseline it started from.
ItemIDSet combineSelection(const ItemIDSet& hits, const ItemIDSet& baseline, Combination combination);

// Whether [bandStart, bandEnd] meets the cell interval [cellStart, cellEnd): an overlap of positive
// length, or for a band of zero extent, its position inside the cell. Edges that only touch do not.
bool bandOverlaps(double bandStart, double bandEnd, double cellStart, double cellEnd);

} // namespace RubberBand

// What the band asks of the grid it serves.
class RubberBandHost {
public:
    virtual ~RubberBandHost() = default;
    // Whether an item lies under the content point.
    virtual bool hasItemAt(QPointF contentPoint) const = 0;
    // A band begins: the host keeps the selection it starts from (its baseline), however it holds
    // it, so a large selection is never copied out as ids.
    virtual void beginBand() = 0;
    // The band spans the content rectangle now: the selection becomes the items whose frames it
    // touches (RubberBand::bandOverlaps on both axes) combined with the baseline.
    virtual void selectBand(const QRectF& contentRect, RubberBand::Combination combination) = 0;
    // The band ended; the selection stays as the last selectBand left it.
    virtual void endBand() = 0;
    virtual double scrollOffset() const = 0;
    virtual double maxScrollOffset() const = 0;
    virtual double viewportHeight() const = 0;
    // Scrolls at once, unanimated, to offset (already within 0 … maxScrollOffset()).
    virtual void scrollTo(double offset) = 0;
    // The modifier keys held now: Ctrl toggles, Shift extends.
    virtual Qt::KeyboardModifiers modifiers() const = 0;
};

class RubberBandSelection : public QObject {
    Q_OBJECT

public:
    explicit RubberBandSelection(RubberBandHost& host, QObject* parent = nullptr);
    ~RubberBandSelection() override;

    bool isEnabled() const { return m_enabled; }
    // Turning it off ends a running band at once; the selection stays as the band left it.
    void setEnabled(bool enabled);

    // A drag that started at start has reached current (both viewport points). The first change
    // decides: on an item the drag is suppressed until it ends, else a band begins.
    void dragChanged(QPointF start, QPointF current);
    // The drag ended: the band goes, the selection stays.
    void reset();

    bool isBanding() const { return m_contentOriginY.has_value(); }
    bool isSuppressed() const { return m_suppressed; }
    bool isAutoScrolling() const;
    double autoScrollStep() const { return m_autoScrollStep; }
    // The band in viewport coordinates while one is drawn; it may reach past the visible area.
    std::optional<QRectF> bandInViewport() const;
    // Fills the band with the accent colour at 15 % and strokes it 1 point wide inside its edge.
    void paint(QPainter& painter, const QPalette& palette) const;

Q_SIGNALS:
    // The band moved or went: the host repaints.
    void bandChanged();

private:
    void updateSelection();
    void updateAutoScroll(double y);
    void tick();

    RubberBandHost& m_host;
    bool m_enabled = true;
    std::optional<double> m_contentOriginY;
    std::optional<double> m_dragOriginX;
    std::optional<QPointF> m_dragCurrent;
    bool m_suppressed = false;
    std::optional<QPointF> m_suppressedStart;
    double m_autoScrollStep = 0;
    QTimer* m_autoScrollTimer = nullptr;
};

} // namespace BranwickUI
