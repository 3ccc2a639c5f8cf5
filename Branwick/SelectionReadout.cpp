/*
 * Builds the read-out texts from plain counts and one item's facts. Each text gathers only the
 * parts that apply and joins them with a middle dot, so a missing part leaves no stray separator.
 * Nothing is kept between calls.
 */
#include "SelectionReadout.h"

#include "MediaFormat.h"

#include <QLocale>
#include <QStringList>

namespace Branwick::SelectionReadout {

namespace {
const QString separator = QStringLiteral(" \u00B7 ");

QString formatted(std::int64_t count)
{
    return QLocale().toString(qlonglong(count));
}

QString plural(const QString& noun, std::int64_t count)
{
    return count == 1 ? noun : noun + QLatin1Char('s');
}
} // namespace

QString countText(
    std::int64_t displayed, std::int64_t total, std::int64_t selected, const std::optional<QString>& focusedName)
{
    // An empty catalogue hides the selection and focus parts too. Otherwise 3 displayed of 10, 2
    // selected and a focused "a.jpg" give "3 of 10 · 2 selected · a.jpg".
    if (total < 1)
        return QStringLiteral("No items");
    QStringList parts;
    if (displayed == total)
        parts.append(formatted(total) + plural(QStringLiteral(" item"), total));
    else
        parts.append(formatted(displayed) + QStringLiteral(" of ") + formatted(total));
    if (selected >= 1)
        parts.append(formatted(selected) + QStringLiteral(" selected"));
    if (focusedName && selected != 1)
        parts.append(*focusedName);
    return parts.join(separator);
}

QString offlineText(std::int64_t sources, std::int64_t items)
{
    if (sources < 1)
        return QString();
    QString text = QString::number(sources) + plural(QStringLiteral(" source"), sources) + QStringLiteral(" offline");
    if (items >= 1)
        text += separator + formatted(items) + plural(QStringLiteral(" item"), items);
    return text;
}

std::optional<QString> focusedItemDetail(const std::optional<SelectionReadoutItem>& item)
{
    if (!item)
        return std::nullopt;
    // An odd number of quarter turns swaps the sides: 4000 by 3000 with rotation 1 reads as 3000
    // by 4000, with rotation 2 it stays. Comparing with 0 also catches negative odd turns, whose
    // remainder is -1.
    const bool turned = item->rotation % 2 != 0;
    const auto width = turned ? item->pixelHeight : item->pixelWidth;
    const auto height = turned ? item->pixelWidth : item->pixelHeight;
    QStringList parts;
    // The order of this list is the order of the text.
    for (const std::optional<QString>& part : { MediaFormat::dimensions(width, height),
             MediaFormat::duration(item->duration), MediaFormat::fileSize(item->fileSize) }) {
        if (part)
            parts.append(*part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(separator);
}

std::optional<QString> focusedItemDetail(const SelectionReadoutSession& session)
{
    return focusedItemDetail(session.focusedItem());
}

} // namespace Branwick::SelectionReadout
