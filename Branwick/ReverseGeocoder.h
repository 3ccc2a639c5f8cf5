#pragma once

// The service that names the place at a coordinate, for place geocoding. The application uses
// OfflineReverseGeocoder; tests put fakes here to drive failures and throttling.
//
// Thread affinity: whatever the implementation says; PlaceGeocoder calls it from one thread, one
// request at a time.

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace Branwick {

class ReverseGeocoder {
public:
    struct Place {
        std::optional<QString> regionName; // the country or region
        std::optional<QString> cityName;
        bool operator==(const Place&) const = default;
    };

    // What places() throws. A throttled refusal is told apart from every other failure.
    class Error : public std::exception {
    public:
        enum class Kind { throttled, other };
        Error(Kind kind, QString message)
            : m_kind(kind)
            , m_message(std::move(message))
            , m_what(m_message.toStdString())
        {
        }
        Kind kind() const { return m_kind; }
        const QString& message() const { return m_message; }
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        Kind m_kind;
        QString m_message;
        std::string m_what;
    };

    virtual ~ReverseGeocoder() = default;

    // The places at or near latitude, longitude (degrees; a valid location), best first; empty when
    // the service knows none. Throws Error, or any other exception for a failure of its own.
    virtual std::vector<Place> places(double latitude, double longitude) = 0;
};

} // namespace Branwick
