#pragma once

// Paints the list's plain text cells with one elided line: the stock delegate lays every cell out
// as wrapping rich text twice per paint, which dominates a scroll frame over a large catalogue.
// Cells with a picture (the thumbnail, label and tag dots) are painted by the stock delegate.
// Elided texts are kept for the next paints, laid out once: after a change of the display or the
// selection most visible cells show what the paint before showed, and eliding and shaping a text
// cost far more than drawing its glyphs.
// Thread affinity: GUI thread only. Owned by its view.

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace Trovella {

class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The room left on each side of a cell's text.
    static int textMargin(const QStyle* style, const QWidget* widget);

private:
    // The text elided to width and laid out in the cell's font.
    const QStaticText& elided(const QString& text, const QStyleOptionViewItem& cell, int width) const;

    mutable QCache<QString, QStaticText> m_elided { 4096 }; // by width, elide mode and text, in m_elidedFont
    mutable QFont m_elidedFont;
};

} // namespace Trovella
