/*
 * Lays out, paints and explains a narrow strip of tag dots and label dots, keeping no state
 * between calls. layout() is the one source of positions: paint() draws at the rectangles it
 * returns and toolTip() tests the point against them, so both agree as long as they get the same
 * strip, tags and labels. The widths come from tagColors() and sortedLabels(), the same lists that
 * are drawn. Label n is bit n of the mask and entry n - 1 of the definitions.
 */
#include "CellBadgeStrip.h"

#include "BadgeColors.h"

#include <QPainter>
#include <QStringList>

namespace Trovella::CellBadgeStrip {

namespace {

// Tags without a colour are dropped, so the result can be shorter than tags and its indices do not
// match theirs.
std::vector<QColor> tagColors(const std::vector<Branwick::FinderTag>& tags)
{
    std::vector<QColor> colors;
    for (const Branwick::FinderTag& tag : tags) {
        if (const std::optional<QColor> color = finderTagColor(tag.colorIndex))
            colors.push_back(*color);
    }
    return colors;
}

} // namespace

std::vector<int> sortedLabels(std::uint16_t labels)
{
    std::vector<int> sorted;
    // Bit 0 stands for no label and is skipped. Example: the mask 0x000A has bits 1 and 3 set and
    // gives 1, 3.
    for (int label = 1; label < 16; ++label) {
        if (labels >> label & 1u)
            sorted.push_back(label);
    }
    return sorted;
}

QColor colorForLabel(int label, const std::vector<LabelDefinition>& definitions, const QColor& neutral)
{
    // The lower bound keeps label - 1 from turning into a huge unsigned index. With two
    // definitions, label 3 gets the neutral colour.
    if (label < 1 || std::size_t(label) > definitions.size())
        return neutral;
    return labelColor(definitions[std::size_t(label - 1)].paletteIndex).value_or(neutral);
}

QString labelHelpText(std::uint16_t labels, const std::vector<LabelDefinition>& definitions)
{
    QStringList names;
    for (int label : sortedLabels(labels)) {
        // A label past the end of the definitions has no name to show, though paintLabelBadge()
        // still draws its dot in the neutral colour.
        if (std::size_t(label) <= definitions.size())
            names.push_back(definitions[std::size_t(label - 1)].name);
    }
    return names.join(QStringLiteral(", "));
}

Layout layout(const QRectF& strip, const std::vector<Branwick::FinderTag>& tags, std::uint16_t labels)
{
    Layout parts;
    const QRectF inner = strip.adjusted(margin, 0, -margin, 0);
    const std::size_t coloured = tagColors(tags).size();
    if (coloured > 0) {
        // Three dots take 3 * 8 + 2 * 3 = 30. The count is unsigned, so without the check above, 0
        // - 1 would wrap around.
        const double width = double(coloured) * tagDot + double(coloured - 1) * tagSpacing;
        parts.tags = QRectF(inner.left(), inner.center().y() - tagDot / 2, width, tagDot);
    }
    const std::size_t count = sortedLabels(labels).size();
    if (count > 0) {
        // Overlap is subtracted here: three dots take 3 * 9 - 2 * 3 = 21, measured back from the
        // right edge.
        const double width = double(count) * labelDot - double(count - 1) * labelOverlap;
        parts.labels = QRectF(inner.right() - width, inner.center().y() - labelDot / 2, width, labelDot);
    }
    return parts;
}

// Each dot starts 6 after the one before and covers its last 3, so higher labels lie on top. The
// painter's pen and brush stay changed; paint() wraps the call in save() and restore().
void paintLabelBadge(QPainter& painter, const QRectF& area, std::uint16_t labels,
    const std::vector<LabelDefinition>& definitions, const QColor& neutral)
{
    double x = area.left();
    const double top = area.center().y() - labelDot / 2;
    QColor rim(Qt::white);
    rim.setAlphaF(0.85);
    for (int label : sortedLabels(labels)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorForLabel(label, definitions, neutral));
        const QRectF dot(x, top, labelDot, labelDot);
        painter.drawEllipse(dot);
        // The rim lies inside the circle's edge.
        painter.setPen(QPen(rim, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        x += labelDot - labelOverlap;
    }
}

void paint(QPainter& painter, const QRectF& strip, const std::vector<Branwick::FinderTag>& tags, std::uint16_t labels,
    const std::vector<LabelDefinition>& definitions, bool dark, const QColor& foreground)
{
    painter.save();
    // Filled before the dots and whether or not there are any, so an item without tags and labels
    // still gets its bar.
    painter.fillRect(strip, QColor(0, 0, 0, dark ? 56 : 18));
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout parts = layout(strip, tags, labels);
    if (!parts.tags.isEmpty()) {
        QColor edge = foreground;
        edge.setAlphaF(0.18);
        double x = parts.tags.left();
        for (const QColor& color : tagColors(tags)) {
            const QRectF dot(x, parts.tags.top(), tagDot, tagDot);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(dot);
            painter.setPen(QPen(edge, 0.5));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the pen's width of 0.5, which keeps the outline within the dot.
            painter.drawEllipse(dot.adjusted(0.25, 0.25, -0.25, -0.25));
            x += tagDot + tagSpacing;
        }
    }
    if (!parts.labels.isEmpty()) {
        QColor neutral = foreground;
        neutral.setAlphaF(0.5);
        paintLabelBadge(painter, parts.labels, labels, definitions, neutral);
    }
    painter.restore();
}

QString toolTip(const QRectF& strip, const QPointF& point, const std::vector<Branwick::FinderTag>& tags,
    std::uint16_t labels, const std::vector<LabelDefinition>& definitions)
{
    const Layout parts = layout(strip, tags, labels);
    // The area that reacts is larger than the dots: 8 high plus 3 above and below makes 14, the
    // full height of the strip.
    if (parts.tags.adjusted(-2, -3, 2, 3).contains(point)) {
        QStringList names;
        // Names every tag, including those without a colour, which have no dot.
        for (const Branwick::FinderTag& tag : tags)
            names.push_back(tag.name);
        return names.join(QStringLiteral(", "));
    }
    if (parts.labels.adjusted(-2, -3, 2, 3).contains(point))
        return labelHelpText(labels, definitions);
    return {};
}

} // namespace Trovella::CellBadgeStrip
