/*
 * Gives the tests a plain item whose fields they can set directly, a view type that presents it to
 * the query code, and a helper that builds dates from UTC calendar parts. The defaults describe an
 * image that is present, with its optional fields empty.
 */
#pragma once

// An item record for the query, filter and item-helper tests: the public fields of the
// application's item, read through RecordItemView.

#include "Branwick/Date.h"
#include "Branwick/FinderTag.h"
#include "Branwick/MediaItemProtocol.h"
#include "Branwick/MediaKind.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

struct QueryTestItem {
    std::int64_t id = 1;
    std::int64_t rootID = 1;
    QString relativePath;
    QString name;
    Branwick::MediaKind kind = Branwick::MediaKind::image;
    std::optional<std::int64_t> fileSize;
    std::optional<Branwick::Date> createdAt;
    std::optional<Branwick::Date> modifiedAt;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> duration;
    std::optional<Branwick::Date> captureDate;
    std::optional<std::int64_t> captureOffset;
    bool isMissing = false;
    int rotation = 0;
    std::vector<Branwick::FinderTag> tags;
    std::set<int> labels;
    int rating = 0;
    QString rootPath;
};

using QueryTestView = Branwick::RecordItemView<QueryTestItem>;
// Stops the build here, at the record, when a field change leaves the view short of the protocol.
static_assert(Branwick::MediaItemProtocol<QueryTestView>);

// The instant of a UTC wall-clock time.
inline Branwick::Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // Naming UTC keeps the result independent of the machine's time zone: utc(1970, 1, 2) gives
    // 86400.
    const QDateTime time(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return Branwick::Date { double(time.toSecsSinceEpoch()) };
}
