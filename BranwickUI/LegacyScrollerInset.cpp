/*
 * Asks the style for its scroll bar thickness, answering 0 without a style or when its scroll bars
 * are transient.
 */
#include "LegacyScrollerInset.h"

#include <QStyle>
#include <QWidget>

namespace BranwickUI::LegacyScrollerInset {

int legacyScrollerWidth(const QStyle* style, const QWidget* widget)
{
    if (!style || style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, widget))
        return 0;
    return style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget);
}

} // namespace BranwickUI::LegacyScrollerInset
