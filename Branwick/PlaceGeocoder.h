#pragma once

// Groups coordinates into place cells (squares of about a thousandth of a degree named by a text
// key) and looks the cells up through a ReverseGeocoder, one request at a time, handing each result
// to the caller as it arrives and stopping at the first throttled refusal. Which cells to look up,
// where results are stored and when to try again are the caller's.
//
// A namespace without state; reentrant. lookUp() and resolve() run on the calling thread: the place
// backfill calls them from a background task and takes each result to the main thread itself.

#include "ReverseGeocoder.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace Branwick::PlaceGeocoder {

// The names found for one cell, trimmed; absent when the service gave none or only white space.
struct Resolved {
    std::optional<QString> country;
    std::optional<QString> city;
    bool isEmpty() const { return !country && !city; }
    bool operator==(const Resolved&) const = default;
};

// A failed lookup of one cell: throttled, or any other failure with the service's own text.
class Failure : public std::exception {
public:
    enum class Kind { throttled, other };
    Failure(Kind kind, QString message, std::exception_ptr underlying = {});
    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    std::exception_ptr underlying() const { return m_underlying; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_message;
    std::exception_ptr m_underlying;
    std::string m_what;
};

struct Outcome {
    std::int64_t resolved = 0;
    bool throttled = false;
    bool operator==(const Outcome&) const = default;
};

using ResultHandler = std::function<void(const QString& cell, const Resolved& result)>;

// "%.3f,%.3f" of latitude and longitude, each rounded half away from zero to three decimals, with a
// point whatever the locale ("48.857,2.294"). A value that rounds to zero from below keeps its sign
// ("-0.000"). The key of place_cells: every producer of keys uses this function.
QString cellKey(double latitude, double longitude);

// (latitude, longitude) of a key: the comma-separated pieces that read as decimal numbers, empty
// pieces and others dropped; exactly two numbers make a pair, anything else none.
std::optional<std::pair<double, double>> coordinate(const QString& cell);

// The names of one cell. An unparseable key, or a pair that is no location (latitude beyond ±90,
// longitude beyond ±180, not finite), gives an empty result without asking the service.
// Throws Failure: throttled for the service's throttled refusal, other for anything else it throws.
Resolved lookUp(const QString& cell, ReverseGeocoder& geocoder);

// Looks the cells up in order, one at a time, and calls handler with each result (empty ones too)
// before the next request. A cell whose lookup fails is logged and skipped; a throttled refusal
// ends the run with throttled set; a requested cancel ends it before the next request.
// Returns the number of cells handed to handler. Never throws (requires: handler does not throw).
Outcome resolve(const std::vector<QString>& cells, ReverseGeocoder& geocoder, const ResultHandler& handler,
    std::stop_token cancel = {});

} // namespace Branwick::PlaceGeocoder
