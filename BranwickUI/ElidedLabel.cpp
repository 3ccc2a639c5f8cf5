/*
 * Paints one line of text cut to the current width, while the size hint still reports the full
 * text's width.
 */
#include "ElidedLabel.h"

#include <QPainter>

namespace BranwickUI {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
{
    // Ignored lets a layout choose the width freely, so a long text does not force its window
    // wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : ElidedLabel(parent)
{
    m_text = text;
    m_mode = mode;
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The hint depends on the text, so the layout must be told as well as the picture.
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = fontMetrics().elidedText(m_text, m_mode, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace BranwickUI
