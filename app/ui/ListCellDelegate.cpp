#include "ListCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace Trovella {

int ListCellDelegate::textMargin(const QStyle* style, const QWidget* widget)
{
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(Qt::DecorationRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QString text = cell.text;
    cell.text.clear();
    // Background, selection and focus as the style draws them, without the text.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (text.isEmpty())
        return;
    const int margin = textMargin(style, widget);
    const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
    const bool selected = cell.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = !cell.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
        : cell.state.testFlag(QStyle::State_Active)                                ? QPalette::Active
                                                                                   : QPalette::Inactive;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // A text of more than one line is drawn as the stock delegate would place it.
    if (text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator)) {
        painter->drawText(
            area, int(cell.displayAlignment), cell.fontMetrics.elidedText(text, cell.textElideMode, area.width()));
        painter->restore();
        return;
    }
    const QStaticText& laidOut = elided(text, cell, area.width());
    // Placed as the stock delegate places a text, by the cell's alignment and direction.
    const QRect placed = QStyle::alignedRect(cell.direction, cell.displayAlignment, laidOut.size().toSize(), area);
    painter->setClipRect(area, Qt::IntersectClip);
    painter->drawStaticText(placed.topLeft(), laidOut);
    painter->restore();
}

const QStaticText& ListCellDelegate::elided(const QString& text, const QStyleOptionViewItem& cell, int width) const
{
    if (!(cell.font == m_elidedFont)) {
        m_elided.clear();
        m_elidedFont = cell.font;
    }
    const QString key = QString::number(width) + QLatin1Char(' ') + QString::number(int(cell.textElideMode))
        + QLatin1Char(' ') + text;
    if (const QStaticText* found = m_elided.object(key))
        return *found;
    auto* laidOut = new QStaticText(cell.fontMetrics.elidedText(text, cell.textElideMode, width));
    laidOut->setTextFormat(Qt::PlainText);
    laidOut->prepare(QTransform(), cell.font);
    m_elided.insert(key, laidOut);
    return *laidOut;
}

} // namespace Trovella
