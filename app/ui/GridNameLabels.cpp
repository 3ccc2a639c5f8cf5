#include "GridNameLabels.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace Trovella {

namespace {
// Lays text out in lines of width; returns the height of the lines.
qreal layOutLines(QTextLayout& layout, const QString& text, qreal width)
{
    layout.clearLayout();
    layout.setText(text);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}
} // namespace

void GridNameLabels::layOut(Entry& entry, std::string_view name, qreal width) const
{
    entry.name.assign(name);
    if (!entry.layout) {
        entry.layout = std::make_unique<QTextLayout>();
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAnywhere);
        entry.layout->setTextOption(option);
        entry.layout->setCacheEnabled(true);
    }
    entry.layout->setFont(m_font);
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    entry.height = layOutLines(*entry.layout, text, width);
    // More than one line means wider than one: shortened to about two, as the cell has room for.
    if (entry.layout->lineCount() > 1) {
        const QFontMetricsF metrics(m_font);
        entry.height = layOutLines(*entry.layout,
            metrics.elidedText(text, Qt::ElideMiddle, width * 2 - metrics.averageCharWidth() * 2), width);
    }
}

void GridNameLabels::paint(QPainter& painter, const QRectF& rect, Row row, std::string_view name)
{
    if (rect.width() != m_width || painter.font() != m_font) {
        m_entries.clear();
        m_font = painter.font();
        m_width = rect.width();
    }
    Entry& entry = m_entries[row];
    entry.frame = m_frame;
    if (!entry.layout || entry.name != name)
        layOut(entry, name, rect.width());
    entry.layout->draw(&painter, QPointF(rect.left(), rect.center().y() - entry.height / 2));
}

void GridNameLabels::endFrame(std::size_t drawn)
{
    // Room for the frame's names several times over, so scrolling back and forth keeps them.
    const std::size_t keep = std::max<std::size_t>(256, drawn * 4);
    if (m_entries.size() > keep)
        std::erase_if(m_entries, [this](const auto& entry) { return entry.second.frame != m_frame; });
    ++m_frame;
}

void GridNameLabels::clear()
{
    m_entries.clear();
}

} // namespace Trovella
