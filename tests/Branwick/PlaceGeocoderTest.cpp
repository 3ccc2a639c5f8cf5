// Place cell keys and their parsing, one cell's lookup, and runs of lookups with failures,
// throttling and cancellation, against a scripted geocoder.

#include "Branwick/PlaceGeocoder.h"

#include "LogCapture.h"
#include "QStringPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>

using namespace Branwick;
using PlaceGeocoder::Failure;
using PlaceGeocoder::Outcome;
using PlaceGeocoder::Resolved;

namespace {

// Answers each request with what the script says for its 1-based number, or a place named after it.
class ScriptedGeocoder : public ReverseGeocoder {
public:
    using Answer = std::function<std::vector<Place>()>;

    std::vector<Place> places(double latitude, double longitude) override
    {
        // The request is recorded before the script is consulted, so the list's size is the
        // 1-based number of this request, and a request whose answer throws is counted too.
        requests.emplace_back(latitude, longitude);
        const auto scripted = script.find(static_cast<int>(requests.size()));
        if (scripted != script.end())
            return scripted->second();
        return { Place { QStringLiteral("Country"), QStringLiteral("City %1").arg(requests.size()) } };
    }

    // Numbers without an entry get the default place, so a test scripts only the requests that
    // should differ.
    std::map<int, Answer> script;
    std::vector<std::pair<double, double>> requests;
};

// The lambda needs its return type spelled out: its body only throws, so void would be deduced and
// it would not convert to Answer. It keeps the message as a pointer, so the text must live until
// the throw, as a string literal does.
ScriptedGeocoder::Answer throwing(ReverseGeocoder::Error::Kind kind, const char* message)
{
    return [=]() -> std::vector<ReverseGeocoder::Place> {
        throw ReverseGeocoder::Error(kind, QString::fromUtf8(message));
    };
}

struct KeyCase {
    double latitude;
    double longitude;
    const char* key;
};

class CellKey : public testing::TestWithParam<KeyCase> { };

TEST_P(CellKey, RoundsHalfAwayFromZeroToThreeDecimals)
{
    EXPECT_EQ(PlaceGeocoder::cellKey(GetParam().latitude, GetParam().longitude), QString::fromUtf8(GetParam().key));
}

// Halves go away from zero on both sides: 0.0005 becomes 0.001 and -0.0005 becomes -0.001. Three
// decimals are written even for whole numbers, and -0.0004 keeps its sign as -0.000, which makes
// its key differ from that of 0.
INSTANTIATE_TEST_SUITE_P(Keys, CellKey,
    testing::Values(KeyCase { 48.85749, 2.29449, "48.857,2.294" }, KeyCase { -33.8568, 151.2153, "-33.857,151.215" },
        KeyCase { 0.0005, -0.0005, "0.001,-0.001" }, KeyCase { 45.12345, -45.12345, "45.123,-45.123" },
        KeyCase { 45.1235, 10.9996, "45.124,11.000" }, KeyCase { -0.0004, 0.0004, "-0.000,0.000" },
        KeyCase { 0, 0, "0.000,0.000" }, KeyCase { 90, -180, "90.000,-180.000" },
        KeyCase { 12.3456789, -98.7654321, "12.346,-98.765" }));

TEST(PlaceGeocoder, CellKeyIgnoresTheLocale)
{
    // Taken before the change, this holds the default locale to put back. French writes a decimal
    // comma, which in a key would be confused with the comma between the two numbers.
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(PlaceGeocoder::cellKey(48.85749, 2.29449), QStringLiteral("48.857,2.294"));
    QLocale::setDefault(previousLocale);
}

struct GeocoderParseCase {
    const char* key;
    std::optional<std::pair<double, double>> expected;
};

class CellCoordinate : public testing::TestWithParam<GeocoderParseCase> { };

TEST_P(CellCoordinate, ReadsExactlyTwoNumbers)
{
    EXPECT_EQ(PlaceGeocoder::coordinate(QString::fromUtf8(GetParam().key)), GetParam().expected) << GetParam().key;
}

// The key is split at commas, and parts that are empty or not numbers are skipped; exactly two
// numbers must remain. So "1,x,2" reads as 1 and 2, "1,2,3" has one too many, and "1.2.3,4" has
// just the 4.
INSTANTIATE_TEST_SUITE_P(Keys, CellCoordinate,
    testing::Values(GeocoderParseCase { "48.858,2.294", std::pair(48.858, 2.294) },
        GeocoderParseCase { "-0.000,0.000", std::pair(-0.0, 0.0) }, GeocoderParseCase { ",1,,2,", std::pair(1.0, 2.0) },
        GeocoderParseCase { "1,x,2", std::pair(1.0, 2.0) }, GeocoderParseCase { "+1.5,-2e1", std::pair(1.5, -20.0) },
        GeocoderParseCase { "abc", std::nullopt }, GeocoderParseCase { "12.5", std::nullopt },
        GeocoderParseCase { "1,2,3", std::nullopt }, GeocoderParseCase { "", std::nullopt },
        GeocoderParseCase { "1 ,2", std::nullopt }, // white space is no part of a number
        GeocoderParseCase { "1.2.3,4", std::nullopt }));

TEST(PlaceGeocoder, KeysParseBackToTheirRoundedCoordinates)
{
    const auto parsed = PlaceGeocoder::coordinate(PlaceGeocoder::cellKey(-33.8568, 151.2153));
    ASSERT_TRUE(parsed);
    // Making a key from parsed coordinates must give the same key again, so that rounding twice
    // does not move a place to another cell.
    EXPECT_EQ(PlaceGeocoder::cellKey(parsed->first, parsed->second), QStringLiteral("-33.857,151.215"));
}

struct LookUpCase {
    const char* name;
    std::vector<ReverseGeocoder::Place> places;
    Resolved expected;
};

class LookUp : public testing::TestWithParam<LookUpCase> { };

TEST_P(LookUp, TakesTheFirstPlaceTrimmed)
{
    ScriptedGeocoder geocoder;
    const auto places = GetParam().places;
    // The places are captured by value, so the stored answer does not depend on this local.
    geocoder.script[1] = [places] { return places; };
    EXPECT_EQ(PlaceGeocoder::lookUp(QStringLiteral("48.858,2.294"), geocoder), GetParam().expected);
    // Exactly one request, made with the coordinates read from the key.
    EXPECT_EQ(geocoder.requests, (std::vector<std::pair<double, double>> { { 48.858, 2.294 } }));
}

using Place = ReverseGeocoder::Place;
// Trimming covers tabs, line breaks and the non-breaking space, and a name left empty by it
// becomes absent. FirstOnly shows that a first place without names is not replaced by the second
// one.
INSTANTIATE_TEST_SUITE_P(Answers, LookUp,
    testing::Values(LookUpCase { "NoPlace", {}, {} },
        LookUpCase { "Both", { Place { QStringLiteral("France"), QStringLiteral("Paris") } },
            { QStringLiteral("France"), QStringLiteral("Paris") } },
        LookUpCase { "Trimmed", { Place { QStringLiteral(" \tFrance\n"), QStringLiteral("\u00A0Paris ") } },
            { QStringLiteral("France"), QStringLiteral("Paris") } },
        LookUpCase { "BlankIsAbsent", { Place { QStringLiteral(" \n "), QStringLiteral("") } }, {} },
        LookUpCase { "CityOnly", { Place { std::nullopt, QStringLiteral("Paris") } },
            { std::nullopt, QStringLiteral("Paris") } },
        LookUpCase { "FirstOnly",
            { Place { std::nullopt, std::nullopt }, Place { QStringLiteral("France"), QStringLiteral("Paris") } },
            {} }),
    [](const testing::TestParamInfo<LookUpCase>& info) { return info.param.name; });

TEST(PlaceGeocoder, KeysThatAreNoLocationAskNothing)
{
    ScriptedGeocoder geocoder;
    // The first two do not parse as two numbers, the next two lie outside 90 degrees of latitude
    // and 180 of longitude, and the last two are not finite. Each gives an empty result instead of
    // a Failure.
    for (const char* key : { "not a key", "1,2,3", "91.000,0.000", "0.000,-180.5", "nan,0", "inf,1" }) {
        const Resolved result = PlaceGeocoder::lookUp(QString::fromUtf8(key), geocoder);
        EXPECT_TRUE(result.isEmpty()) << key;
    }
    EXPECT_TRUE(geocoder.requests.empty());
}

TEST(PlaceGeocoder, LookUpTellsThrottlingFromOtherFailures)
{
    ScriptedGeocoder geocoder;
    geocoder.script[1] = throwing(ReverseGeocoder::Error::Kind::throttled, "slow down");
    geocoder.script[2] = throwing(ReverseGeocoder::Error::Kind::other, "no network");
    // An exception other than the geocoder's own Error also arrives as a Failure, of kind other
    // and with its what() text as the message.
    geocoder.script[3] = []() -> std::vector<Place> { throw std::runtime_error("index broken"); };
    const std::pair<Failure::Kind, const char*> expected[] = { { Failure::Kind::throttled, "slow down" },
        { Failure::Kind::other, "no network" }, { Failure::Kind::other, "index broken" } };
    // The order here must match the script's numbers, since each round makes one request.
    for (const auto& [kind, message] : expected) {
        try {
            PlaceGeocoder::lookUp(QStringLiteral("1.000,2.000"), geocoder);
            // Reached only if the lookup returned, which would otherwise let the test pass without
            // a check.
            ADD_FAILURE() << "no failure for " << message;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), kind) << message;
            EXPECT_EQ(failure.message(), QString::fromUtf8(message));
            EXPECT_TRUE(failure.underlying());
        }
    }
}

// Keys run "1.000,1.000", "2.000,2.000" and so on, so keys[i] belongs to request i + 1 of a fresh
// geocoder.
std::vector<QString> cells(int count)
{
    std::vector<QString> keys;
    for (int i = 1; i <= count; ++i)
        keys.push_back(PlaceGeocoder::cellKey(i, i));
    return keys;
}

// What one run returned, handed to its handler and logged.
struct ResolveRun {
    Outcome outcome;
    std::vector<QString> handled;
    std::vector<LogCapture::Line> log;
};

ResolveRun resolve(const std::vector<QString>& keys, ScriptedGeocoder& geocoder, std::stop_token cancel = {},
    std::function<void(const QString&)> alsoInHandler = {})
{
    // Created before the run so that its first line is captured as well.
    LogCapture capture;
    ResolveRun run;
    run.outcome = PlaceGeocoder::resolve(
        keys, geocoder,
        [&](const QString& cell, const Resolved&) {
            run.handled.push_back(cell);
            // Calling an empty std::function would throw, and the default argument is empty.
            if (alsoInHandler)
                alsoInHandler(cell);
        },
        cancel);
    run.log = capture.lines(QStringLiteral(".place"));
    return run;
}

TEST(PlaceGeocoder, ResolveSkipsFailuresAndStopsWhenThrottled)
{
    ScriptedGeocoder geocoder;
    geocoder.script[4] = throwing(ReverseGeocoder::Error::Kind::other, "network down");
    geocoder.script[7] = throwing(ReverseGeocoder::Error::Kind::throttled, "throttled");
    const auto keys = cells(10);
    const ResolveRun run = resolve(keys, geocoder);

    // Requests 1 to 3 succeed, 4 fails and is skipped, 5 and 6 succeed, and 7 is throttled and
    // ends the run: 5 handled. The 5 left for later in the log are 10 - 5, so the failed fourth
    // cell is among them.
    EXPECT_EQ(run.outcome, (Outcome { 5, true }));
    EXPECT_EQ(run.handled, (std::vector<QString> { keys[0], keys[1], keys[2], keys[4], keys[5] }));
    EXPECT_EQ(geocoder.requests.size(), 7u) << "no request after the throttled one";
    const std::vector<LogCapture::Line> expected {
        { QStringLiteral("fr.korrin.Branwick.place"), QtInfoMsg, QStringLiteral("[place] resolving 10 cells") },
        { QStringLiteral("fr.korrin.Branwick.place"), QtWarningMsg,
            QStringLiteral("[place] 4.000,4.000 failed: network down") },
        { QStringLiteral("fr.korrin.Branwick.place"), QtInfoMsg,
            QStringLiteral("[place] throttled after 5 \u2014 leaving 5 for later") },
    };
    EXPECT_EQ(run.log, expected);
}

TEST(PlaceGeocoder, ResolveHandsEmptyResultsToo)
{
    ScriptedGeocoder geocoder;
    geocoder.script[2] = [] { return std::vector<Place> {}; };
    std::vector<Resolved> results;
    const auto outcome = PlaceGeocoder::resolve(
        cells(3), geocoder, [&](const QString&, const Resolved& result) { results.push_back(result); });
    // The second cell has no place but is handed over and counted, unlike a failed one.
    EXPECT_EQ(outcome, (Outcome { 3, false }));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[1].isEmpty());
    EXPECT_EQ(results[2].city, QStringLiteral("City 3"));

    // The geocoder goes on counting from 4, so the empty answer scripted for request 2 does not
    // come up again.
    const ResolveRun logged = resolve(cells(3), geocoder);
    ASSERT_FALSE(logged.log.empty());
    EXPECT_EQ(logged.log.back().message, QStringLiteral("[place] resolved 3/3 cells"));
}

TEST(PlaceGeocoder, ResolveOfNothingLogsNothing)
{
    ScriptedGeocoder geocoder;
    const ResolveRun run = resolve({}, geocoder);
    // With no cells, not even the opening and closing log lines are written.
    EXPECT_EQ(run.outcome, (Outcome { 0, false }));
    EXPECT_TRUE(run.log.empty());
}

TEST(PlaceGeocoder, CancelStopsBeforeTheNextRequest)
{
    ScriptedGeocoder geocoder;
    std::stop_source stop;
    const auto keys = cells(5);
    // The stop is requested inside the handler of the second cell, after its result is in, so that
    // cell still counts and the third is not asked for.
    const ResolveRun run = resolve(keys, geocoder, stop.get_token(), [&](const QString& cell) {
        if (cell == keys[1])
            stop.request_stop();
    });
    // Cancelling is not throttling, so the flag stays false, and the closing line still reports
    // how far the run came.
    EXPECT_EQ(run.outcome, (Outcome { 2, false }));
    EXPECT_EQ(geocoder.requests.size(), 2u);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back().message, QStringLiteral("[place] resolved 2/5 cells"));
}

} // namespace
