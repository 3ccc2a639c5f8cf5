/*
 * Paints a border and a centred caption over the widget given to the constructor, which is both
 * its parent and the object it filters events for. It starts hidden, and nothing here shows it.
 * The caption is worked out from m_locked at each paint, so setLocked only needs to ask for a
 * repaint.
 */
#include "DropHighlight.h"

#include "DropDecision.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace Trovella {

DropHighlight::DropHighlight(QWidget* covered)
    : QWidget(covered)
{
    setObjectName(QStringLiteral("dropHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    covered->installEventFilter(this);
    setGeometry(covered->rect());
    hide();
}

void DropHighlight::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    update();
}

QString DropHighlight::text() const
{
    return dropHighlightText(m_locked);
}

bool DropHighlight::eventFilter(QObject* watched, QEvent* event)
{
    // Qt does not resize a child along with its parent unless a layout does it, hence the filter.
    // The event is then passed on, so the covered widget still handles it.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DropHighlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QPainterPath border;
    // The pen is 3 wide and centred on the path, so an inset of 7.5 puts the stroke between 6 and
    // 9 from the edge.
    border.addRoundedRect(QRectF(rect()).adjusted(7.5, 7.5, -7.5, -7.5), 10, 10);
    painter.setPen(QPen(accent, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);

    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    painter.setFont(font);
    const QString label = text();
    QRectF box = painter.fontMetrics().boundingRect(label);
    box.adjust(-12, -12, 12, 12);
    box.moveCenter(QRectF(rect()).center());
    QPainterPath plate;
    plate.addRoundedRect(box, 10, 10);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(material);
    painter.drawPath(plate);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignCenter, label);
}

} // namespace Trovella
