/*
 * Turns plain counts, sizes and zoom factors into the strings the status bar shows. Nothing is
 * kept between calls, so the caller gathers the values and decides when to ask again. An empty
 * optional means there is nothing to show, which lets the caller fall back to another text or hide
 * its label.
 */
#include "StatusBarText.h"

#include "Branwick/MediaFormat.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace Trovella {

namespace {
QString grouped(std::int64_t number)
{
    return QLocale().toString(qlonglong(number));
}
} // namespace

QString statusSizeSummary(bool hasStore, std::int64_t catalogueBytes, std::int64_t mediaBytes)
{
    if (!hasStore)
        return {};
    return QStringLiteral("Catalogue ") + Branwick::MediaFormat::fileSize(catalogueBytes).value_or(QString())
        + QStringLiteral(" | Media ") + Branwick::MediaFormat::fileSize(mediaBytes).value_or(QString());
}

// The scope's own count decides the plural, so 0 gives "0 items" and 1 gives "1 item".
QString statusCountSummary(const StatusCounts& c)
{
    QStringList parts;
    QString scope = grouped(c.scopeCount) + (c.allImages ? QStringLiteral(" image") : QStringLiteral(" item"));
    if (c.scopeCount != 1)
        scope += QLatin1Char('s');
    parts << scope;
    if (c.showsHiddenOnly) {
        parts << grouped(c.displayCount) + QStringLiteral(" hidden");
    } else {
        parts << grouped(c.displayCount) + QStringLiteral(" visible");
        // What the scope hides decides whether this part appears, but the number is the matching
        // ones: 4 hidden with no match reads "0 hidden".
        if (c.hiddenInScope >= 1)
            parts << grouped(c.hiddenMatchCount) + QStringLiteral(" hidden");
    }
    if (c.selectedCount > 0)
        parts << grouped(c.selectedCount) + QStringLiteral(" selected");
    return parts.join(QStringLiteral(" | "));
}

// The order is the priority: a refused drag wins over opening, and opening over an armed
// placement.
std::optional<QString> statusMessage(const StatusMessages& m)
{
    if (m.dragRefusal)
        return m.dragRefusal;
    if (m.isOpening)
        return QStringLiteral("Opening\u2026");
    if (m.placementArmed)
        return QStringLiteral("Click between thumbnails to place the selection \u2014 Esc cancels");
    return std::nullopt;
}

std::optional<QString> zoomReadout(double magnification, double actualMagnification, double originalScaleFactor)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negatives.
    if (!(actualMagnification > 0))
        return std::nullopt;
    // With magnification 0.5, actual magnification 0.25 and a scale factor of 1 this gives 200; a
    // scale factor of 0.5 makes it 100.
    const double percent = originalScaleFactor * (magnification / actualMagnification) * 100;
    // llround has no defined result for an infinity or NaN.
    if (!std::isfinite(percent))
        return std::nullopt;
    return QString::number(std::llround(percent)) + QLatin1Char('%');
}

} // namespace Trovella
