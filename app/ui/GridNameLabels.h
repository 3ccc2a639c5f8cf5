#pragma once

// The names under the grid's cells, laid out once and kept while their cells stay on screen:
// shaping text is the dearest part of painting a cell, and a frame mostly repaints cells that were
// already shown (scrolling a little, hovering, selecting, a thumbnail arriving). Each name is held
// by library row together with the text it was made from, so a renamed item or a reloaded library
// (whose rows name other items) is laid out afresh; a change of font or width drops them all.
// Entries not drawn during the latest frame are dropped once more are held than a few screens need.
//
// Thread affinity: GUI thread only. Owner: the grid.

#include "app/session/ItemRow.h"

#include <QFont>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QPainter;

namespace Trovella {

class GridNameLabels {
public:
    // Draws the name (UTF-8) in the painter's font, wrapped anywhere into lines of the rect's width,
    // each centred, the block centred vertically in rect; a name wider than one line is first
    // shortened in the middle to about two lines.
    void paint(QPainter& painter, const QRectF& rect, Row row, std::string_view name);
    // Ends a frame that drew `drawn` names: past a few frames' worth, those not drawn in it go.
    void endFrame(std::size_t drawn);
    void clear();
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
        std::uint64_t frame = 0;
    };
    void layOut(Entry& entry, std::string_view name, qreal width) const;

    std::unordered_map<Row, Entry> m_entries;
    QFont m_font;
    qreal m_width = -1;
    std::uint64_t m_frame = 1;
};

} // namespace Trovella
