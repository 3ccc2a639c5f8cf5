/*
 * Measures, draws and hit-tests wrapped text through one routine: layOut() builds a fresh
 * QTextLayout for a given width, and height, line count, painting and positionAt() all use it, so
 * they agree on where lines break. The mouse handlers turn points into text positions and keep the
 * selection as m_anchor and m_cursor, which painting highlights and copying reads. No layout is
 * kept between calls, so a change of text or font leaves nothing stale behind.
 */
#include "WrappedTextLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace BranwickUI {

WrappedTextLabel::WrappedTextLabel(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

WrappedTextLabel::WrappedTextLabel(const QString& text, QWidget* parent)
    : WrappedTextLabel(parent)
{
    m_text = text;
}

void WrappedTextLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The old positions may lie beyond the end of the new text, so the selection is dropped with
    // it.
    m_anchor = m_cursor = 0;
    updateGeometry();
    update();
}

QString WrappedTextLabel::selectedText() const
{
    // Dragging backwards puts the cursor before the anchor: anchor 7 and cursor 3 give the four
    // characters from 3.
    const int from = std::min(m_anchor, m_cursor);
    return m_text.mid(from, std::max(m_anchor, m_cursor) - from);
}

void WrappedTextLabel::selectAll()
{
    m_anchor = 0;
    m_cursor = int(m_text.size());
    update();
}

int WrappedTextLabel::layOut(QTextLayout& layout, int width) const
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A line break in the text starts a new line (the layout's own separator, one character too,
    // so positions stay those of the text).
    QString shown = m_text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    const double leading = fontMetrics().leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    // The loop adds leading after each line, the last included, so one is taken off: three lines
    // of height 15 with leading 2 bring y to 51 and give 49. The result is never less than the
    // height of one line, even for empty text.
    return std::max(fontMetrics().height(), int(std::ceil(y - leading)));
}

int WrappedTextLabel::lineCount(int width) const
{
    QTextLayout layout;
    layOut(layout, width);
    return layout.lineCount();
}

int WrappedTextLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    return layOut(layout, width);
}

QSize WrappedTextLabel::sizeHint() const
{
    // One line as wide as the text, a few hundred points at most; narrower it wraps.
    const int wide = std::min(fontMetrics().horizontalAdvance(m_text) + 1, 400);
    return QSize(wide, heightForWidth(wide));
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    // Any column will do: the text wraps to fit it.
    return QSize(fontMetrics().averageCharWidth() * 3, fontMetrics().height());
}

void WrappedTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QTextLayout layout;
    layOut(layout, width());
    QList<QTextLayout::FormatRange> selections;
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    layout.draw(&painter, QPointF(0, 0), selections);
}

void WrappedTextLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

int WrappedTextLabel::positionAt(QPointF point) const
{
    QTextLayout layout;
    layOut(layout, width());
    if (layout.lineCount() == 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The first line whose bottom lies below the point wins, so a point above the text falls
        // to the first line and one in the leading between two lines to the lower one. The last
        // line also takes whatever lies beneath it.
        if (point.y() < line.y() + line.height() || i == layout.lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return int(m_text.size());
}

void WrappedTextLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press alone leaves both ends equal, which clears an earlier selection; moving with the
    // button held then shifts only the cursor.
    m_anchor = m_cursor = positionAt(event->position());
    update();
}

void WrappedTextLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_cursor = positionAt(event->position());
    update();
}

void WrappedTextLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer.
    const int at = positionAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
    words.setPosition(at);
    const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
    // Searching backwards may have moved the finder, so it is put back before searching forwards.
    // In "big cat", position 5 gives start 4 and end 7, which selects "cat".
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    // The finder returns -1 when it has no further boundary; that becomes the start or the end of
    // the text.
    m_anchor = int(std::max<qsizetype>(0, start));
    m_cursor = int(end < 0 ? m_text.size() : end);
    update();
}

void WrappedTextLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WrappedTextLabel::copySelection() const
{
    const QString selected = selectedText();
    // Both choices come from m_text, so line breaks are copied as newlines rather than as the
    // separators layOut() draws with.
    QGuiApplication::clipboard()->setText(selected.isEmpty() ? m_text : selected);
}

void WrappedTextLabel::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); });
    menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    menu->popup(event->globalPos());
}

void WrappedTextLabel::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // As a label does: a selection made elsewhere since ends this one.
    if (event->reason() != Qt::PopupFocusReason && m_anchor != m_cursor) {
        // Losing the focus to a popup does not get here: the context menu leaves the selection in
        // place, so its Copy action still finds it.
        m_anchor = m_cursor;
        update();
    }
}

} // namespace BranwickUI
