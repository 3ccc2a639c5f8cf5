#include "AppStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace BranwickUI {

namespace {
// The raster engine hands a fill of more than about 96 lines (or 48 of an outline, two pieces to a
// line) to Qt's thread pool in pieces and waits for them; one of this length stays on the painting
// thread.
constexpr int bandLength = 40;

QString grooveKey(const QStyleOptionSlider& bar, const QRect& groove, qreal ratio)
{
    return QStringLiteral("trovella-groove-%1-%2x%3-%4,%5,%6x%7-%8-%9-%10")
        .arg(int(bar.orientation))
        .arg(bar.rect.width())
        .arg(bar.rect.height())
        .arg(groove.x())
        .arg(groove.y())
        .arg(groove.width())
        .arg(groove.height())
        .arg(bar.palette.cacheKey())
        .arg(int(bar.state & (QStyle::State_Enabled | QStyle::State_Horizontal)))
        .arg(ratio);
}
} // namespace

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void AppStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // A transient bar fades its groove in and out: drawn as it is each time.
    if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarGroove) || bar->rect.isEmpty()
        || styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    QStyleOptionSlider groove = *bar;
    groove.subControls = SC_ScrollBarGroove;
    groove.activeSubControls = SC_None;
    groove.rect = QRect(QPoint(0, 0), bar->rect.size());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = grooveKey(groove, subControlRect(CC_ScrollBar, &groove, SC_ScrollBarGroove, widget), ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Opaque, so that it is copied rather than blended: the groove covers the whole bar.
        pixmap = QPixmap((QSizeF(groove.rect.size()) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(bar->palette.color(QPalette::Window));
        QPainter cached(&pixmap);
        QProxyStyle::drawComplexControl(control, &groove, &cached, widget);
        cached.end();
        QPixmapCache::insert(key, pixmap);
    }
    // The slider and the arrows are drawn over a copy of the groove off screen too, where short
    // fills stay short, and the bar goes on screen in one copy.
    if (m_scratch.size() != pixmap.size() || m_scratch.devicePixelRatio() != ratio) {
        m_scratch = QPixmap(pixmap.size());
        m_scratch.setDevicePixelRatio(ratio);
    }
    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~(SC_ScrollBarGroove | SC_ScrollBarSlider);
    rest.rect = groove.rect;
    {
        QPainter offscreen(&m_scratch);
        offscreen.drawPixmap(0, 0, pixmap);
        // Fusion's order: the slider, then the arrows over it.
        if (bar->subControls & SC_ScrollBarSlider) {
            // A long slider is drawn in bands too, each short enough to be filled on this thread.
            QStyleOptionSlider slider = rest;
            slider.subControls = SC_ScrollBarSlider;
            const QRect handle = subControlRect(CC_ScrollBar, &slider, SC_ScrollBarSlider, widget);
            const bool horizontal = bar->orientation == Qt::Horizontal;
            // Fusion draws a line or so beyond the slider's rectangle.
            const int from = (horizontal ? handle.left() : handle.top()) - 2;
            const int to = (horizontal ? handle.right() : handle.bottom()) + 3;
            for (int start = from; start < to; start += bandLength) {
                offscreen.save();
                offscreen.setClipRect(horizontal ? QRect(start, 0, bandLength, slider.rect.height())
                                                 : QRect(0, start, slider.rect.width(), bandLength));
                QProxyStyle::drawComplexControl(control, &slider, &offscreen, widget);
                offscreen.restore();
            }
        }
        QProxyStyle::drawComplexControl(control, &rest, &offscreen, widget);
    }
    painter->drawPixmap(bar->rect.topLeft(), m_scratch);
}

} // namespace BranwickUI
