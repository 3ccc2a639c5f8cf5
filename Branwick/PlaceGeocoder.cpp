/*
 * Turns coordinates into text keys and back, and asks a ReverseGeocoder for the names behind each
 * key. A run goes through resolve(), which passes one key at a time to lookUp(); that parses the
 * key, checks its range and only then makes a request. Exceptions derived from std::exception that
 * the geocoder throws become Failure, whose kind decides whether resolve() skips the cell or ends
 * the run.
 */
#include "PlaceGeocoder.h"

#include "PackageLog.h"

#include <QByteArray>

#include <charconv>
#include <cmath>

namespace Branwick::PlaceGeocoder {

namespace {

const QLoggingCategory& placeLog()
{
    return PackageLog::category("place");
}

double roundedToThousandths(double value)
{
    // Rounding before formatting settles ties: 0.0625 becomes 62.5, then 63, then 0.063, where
    // to_chars alone would print 0.062.
    return std::round(value * 1000) / 1000;
}

// The whole piece as one number, or none. A leading "+" is allowed, white space is not.
std::optional<double> readNumber(const QString& piece)
{
    const QByteArray bytes = piece.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars refuses a leading "+", so it is stepped over here. The look at the next character
    // keeps "+-5" from being read as -5.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The second test rejects trailing text such as "12abc", where from_chars succeeds but stops
    // early.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<QString> trimmedName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    QString trimmed = name->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool isLocation(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90
        && std::abs(longitude) <= 180;
}

} // namespace

// what() returns a pointer, so the converted text must live as long as the exception. It is built
// from m_message, declared earlier, because the parameter has already been moved from.
Failure::Failure(Kind kind, QString message, std::exception_ptr underlying)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_underlying(std::move(underlying))
    , m_what(m_message.toStdString())
{
}

QString cellKey(double latitude, double longitude)
{
    // to_chars: the C locale's "%.3f" whatever the process locale, and unlike QString::asprintf it
    // keeps the sign of a negative zero.
    char text[2 * 330];
    // The longest finite double needs 314 characters here: a sign, 309 digits, a point and three
    // decimals. Each number has 330.
    char* end = text + sizeof text;
    char* at = std::to_chars(text, end, roundedToThousandths(latitude), std::chars_format::fixed, 3).ptr;
    *at++ = ',';
    at = std::to_chars(at, end, roundedToThousandths(longitude), std::chars_format::fixed, 3).ptr;
    return QString::fromLatin1(text, at - text);
}

std::optional<std::pair<double, double>> coordinate(const QString& cell)
{
    std::vector<double> numbers;
    for (const QString& piece : cell.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const auto number = readNumber(piece))
            numbers.push_back(*number);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    return std::pair { numbers[0], numbers[1] };
}

Resolved lookUp(const QString& cell, ReverseGeocoder& geocoder)
{
    const auto pair = coordinate(cell);
    if (!pair || !isLocation(pair->first, pair->second))
        return {};

    std::vector<ReverseGeocoder::Place> places;
    try {
        places = geocoder.places(pair->first, pair->second);
    } catch (const ReverseGeocoder::Error& error) {
        const auto kind
            = error.kind() == ReverseGeocoder::Error::Kind::throttled ? Failure::Kind::throttled : Failure::Kind::other;
        throw Failure(kind, error.message(), std::current_exception());
    } catch (const std::exception& error) {
        throw Failure(Failure::Kind::other, QString::fromUtf8(error.what()), std::current_exception());
    }

    if (places.empty())
        return {};
    // Only the first place counts; a name it lacks is not sought in later ones.
    return { trimmedName(places.front().regionName), trimmedName(places.front().cityName) };
}

Outcome resolve(
    const std::vector<QString>& cells, ReverseGeocoder& geocoder, const ResultHandler& handler, std::stop_token cancel)
{
    if (cells.empty())
        return {};
    const auto total = static_cast<std::int64_t>(cells.size());
    qCInfo(placeLog()).noquote() << QStringLiteral("[place] resolving %1 cells").arg(total);

    std::int64_t resolved = 0;
    for (const QString& cell : cells) {
        if (cancel.stop_requested())
            break;
        Resolved result;
        try {
            result = lookUp(cell, geocoder);
        } catch (const Failure& failure) {
            if (failure.kind() == Failure::Kind::throttled) {
                qCInfo(placeLog()).noquote() << QStringLiteral("[place] throttled after %1 — leaving %2 for later")
                                                    .arg(resolved)
                                                    .arg(total - resolved);
                // Failed cells are not in resolved: with ten cells, four handed over, one failed
                // and the sixth throttled, this returns 4 and the log leaves 6.
                return { resolved, true };
            }
            qCWarning(placeLog()).noquote() << QStringLiteral("[place] %1 failed: %2").arg(cell, failure.message());
            continue;
        }
        // Called outside the try block, so an exception from the handler is never mistaken for a
        // failed lookup.
        handler(cell, result);
        ++resolved;
    }

    qCInfo(placeLog()).noquote() << QStringLiteral("[place] resolved %1/%2 cells").arg(resolved).arg(total);
    return { resolved, false };
}

} // namespace Branwick::PlaceGeocoder
