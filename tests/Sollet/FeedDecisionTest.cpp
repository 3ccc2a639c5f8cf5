/*
 * Checks the parts of the update check that need no network: reading version texts and the feed's
 * JSON, choosing a release for a running build, and judging which links are allowed. Rules with
 * many inputs are tables run through one parameterised test, and plain tests cover the rest.
 * Decoding yields a feed, and the decision takes such a feed with the running build, the system
 * version and a skipped build. The decision tests build their feeds by hand, so a failure there
 * does not come from decoding.
 */
#include "Sollet/HostPolicy.h"
#include "Sollet/UpdateFeed.h"

#include <gtest/gtest.h>

using namespace Sollet;

namespace {

// Only the build and the minimum vary; version and address follow from the build, so 12 gives
// version 1.12 and an address ending in 12.tar.xz. Tests that must tell two releases of the same
// build apart therefore give them different minimums.
Release release(std::int64_t build, const char* minimum)
{
    Release r;
    r.version = QStringLiteral("1.%1").arg(build);
    r.build = build;
    r.minimumSystemVersion = QString::fromUtf8(minimum);
    r.date = QStringLiteral("2026-01-02");
    r.url = QUrl(QStringLiteral("https://updates.example.org/trovella/%1.tar.xz").arg(build));
    return r;
}

} // namespace

// --- System versions ---

struct VersionCase {
    const char* text;
    // Empty means that the whole text must be refused, which is not the same as reading it as
    // version 0.
    std::optional<SystemVersion> expected;
};
class SystemVersionParse : public testing::TestWithParam<VersionCase> { };

TEST_P(SystemVersionParse, ReadsOneToThreeNonNegativeIntegers)
{
    EXPECT_EQ(SystemVersion::parse(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}
// Missing components become 0, so 15 equals 15.0.0. Space around the text and a leading plus are
// accepted, but space inside a number is not, and a fourth component is refused even when it is 0.
// The run of twenty nines exceeds a 64-bit integer and must fail instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Forms, SystemVersionParse,
    testing::Values(VersionCase { "15", SystemVersion { 15, 0, 0 } },
        VersionCase { " 15.2 \n", SystemVersion { 15, 2, 0 } }, VersionCase { "15.4.1", SystemVersion { 15, 4, 1 } },
        VersionCase { "+15", SystemVersion { 15, 0, 0 } }, VersionCase { "15.2.1.0", std::nullopt },
        VersionCase { "15..2", std::nullopt }, VersionCase { "15.2.", std::nullopt },
        VersionCase { "13.-1", std::nullopt }, VersionCase { "13.x", std::nullopt },
        VersionCase { "1 3.1", std::nullopt }, VersionCase { "", std::nullopt },
        VersionCase { "99999999999999999999", std::nullopt }));

TEST(SystemVersionText, DropsTrailingZeroComponents)
{
    // Only zeros at the end are dropped: 26.0.1 keeps its middle 0, without which it would read as
    // 26.1. The extra parentheses stop the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((SystemVersion { 26, 0, 0 }).description(), "26");
    EXPECT_EQ((SystemVersion { 26, 0, 1 }).description(), "26.0.1");
    EXPECT_EQ((SystemVersion { 26, 1, 0 }).description(), "26.1");
}

TEST(SystemVersionCurrent, IsTheDistributionReleaseQtReports)
{
    // The expected value is worked out on the machine running the test, so no release is fixed
    // here. Where Qt reports something that does not parse, current has to equal a default
    // SystemVersion.
    const std::optional<SystemVersion> reported = SystemVersion::parse(QSysInfo::productVersion());
    EXPECT_EQ(SystemVersion::current(), reported.value_or(SystemVersion {})) << qPrintable(QSysInfo::productVersion());
}

TEST(AppInfoDeclared, FallsBackForMissingOrUnreadableValues)
{
    EXPECT_EQ(AppInfo::fromDeclared("Trovella", QStringLiteral("2.3"), QStringLiteral("45")).build, 45);
    // The build must be an integer as a whole: 45a is not cut to 45, nor 1.2.3 to 1. Both become
    // 0, which ranks below every positive build.
    EXPECT_EQ(AppInfo::fromDeclared("Trovella", QStringLiteral("2.3"), QStringLiteral("45a")).build, 0);
    EXPECT_EQ(AppInfo::fromDeclared("Trovella", QStringLiteral("2.3"), QStringLiteral("1.2.3")).build, 0);
    // A missing version becomes 0 without affecting the build, which is still read as 45.
    const AppInfo bare = AppInfo::fromDeclared("Trovella", std::nullopt, QStringLiteral("45"));
    EXPECT_EQ(bare.version, "0");
    EXPECT_EQ(bare.versionDescription(), "0 (45)");
}

TEST(ReleaseDate, IsMidnightUtcOfAFullDate)
{
    Release r = release(1, "1");
    // The feed's date names no time zone, so it is fixed to UTC; local time would make the moment
    // differ between machines.
    EXPECT_EQ(r.publishedDate(), QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC));
    // Among these are a month without its leading zero, a day February does not have, and a date
    // with a time attached. The result is then empty, so callers need not test for an invalid
    // QDateTime.
    for (const char* text : { "2026-1-02", "2026-02-30", "2026-01-02T10:00:00Z", "" }) {
        r.date = QString::fromUtf8(text);
        EXPECT_FALSE(r.publishedDate()) << text;
    }
}

// --- Decoding ---

struct DecodeCase {
    const char* name;
    const char* json;
    // Empty means that decoding must succeed. The schema below is compared only for
    // unsupportedSchema, so other cases leave it at 0.
    std::optional<UpdateFeedError::Kind> error;
    std::int64_t schema = 0;
};
class FeedDecoding : public testing::TestWithParam<DecodeCase> { };

TEST_P(FeedDecoding, ChecksTheSchemaFirstThenEveryField)
{
    const DecodeCase& c = GetParam();
    // decode reports failure by throwing, so both ways out are checked: returning when an error
    // was expected fails the test, and so does throwing when none was.
    try {
        const UpdateFeed feed = UpdateFeed::decode(QByteArray(c.json));
        EXPECT_FALSE(c.error) << c.name;
    } catch (const UpdateFeedError& error) {
        // Stops the test here if no error was expected, because the next line would dereference an
        // empty optional.
        ASSERT_TRUE(c.error) << c.name << ": " << qPrintable(error.description);
        EXPECT_EQ(error.kind, *c.error) << c.name;
        if (error.kind == UpdateFeedError::Kind::unsupportedSchema) {
            EXPECT_EQ(error.schema, c.schema) << c.name;
        }
    }
}

// A macro and not a constant, because adjacent string literals are joined at compile time and the
// table places this one between two others.
#define RELEASE_OK R"({"version":"2.0","build":12,"minimumSystemVersion":"12","date":"2026-01-02","url":"https://h/x"})"
// The schema is judged first: schema 2 with text in place of the releases reports the schema, not
// the broken list. Types are strict, so a build given as text is malformed even though 12 could be
// converted. The minimum x and the date d still decode in the case with null notes, since decoding
// asks only that they are text; whether they make sense is settled by the decision and by
// publishedDate.
INSTANTIATE_TEST_SUITE_P(Documents, FeedDecoding,
    testing::Values(DecodeCase { "minimal", R"({"schema":1,"app":"Trovella","releases":[]})", std::nullopt },
        DecodeCase {
            "release without notes or digest", R"({"schema":1,"app":"T","releases":[)" RELEASE_OK "]}", std::nullopt },
        DecodeCase { "null notes",
            R"({"schema":1,"app":"T","releases":[{"version":"2","build":1,"minimumSystemVersion":"x","date":"d","url":"https://h/x","notes":null}]})",
            std::nullopt },
        DecodeCase { "unknown keys are ignored", R"({"schema":1,"app":"T","extra":[1],"releases":[]})", std::nullopt },
        DecodeCase { "schema 2 wins over broken releases", R"({"schema":2,"releases":"no"})",
            UpdateFeedError::Kind::unsupportedSchema, 2 },
        DecodeCase { "schema as text", R"({"schema":"1","app":"T","releases":[]})", UpdateFeedError::Kind::malformed },
        DecodeCase { "schema missing", R"({"app":"T","releases":[]})", UpdateFeedError::Kind::malformed },
        DecodeCase { "not JSON", "<html>", UpdateFeedError::Kind::malformed },
        DecodeCase { "build as text",
            R"({"schema":1,"app":"T","releases":[{"version":"2","build":"12","minimumSystemVersion":"1","date":"d","url":"https://h/x"}]})",
            UpdateFeedError::Kind::malformed },
        DecodeCase { "no date",
            R"({"schema":1,"app":"T","releases":[{"version":"2","build":12,"minimumSystemVersion":"1","url":"https://h/x"}]})",
            UpdateFeedError::Kind::malformed },
        DecodeCase { "no url",
            R"({"schema":1,"app":"T","releases":[{"version":"2","build":12,"minimumSystemVersion":"1","date":"d"}]})",
            UpdateFeedError::Kind::malformed },
        DecodeCase { "url that is no URL",
            R"({"schema":1,"app":"T","releases":[{"version":"2","build":12,"minimumSystemVersion":"1","date":"d","url":"http://[::1"}]})",
            UpdateFeedError::Kind::malformed }));

TEST(FeedDecoding, KeepsEveryField)
{
    const UpdateFeed feed = UpdateFeed::decode(
        R"({"schema":1,"app":"Trovella","releases":[{"version":"2.3","build":45,"minimumSystemVersion":"12.1","date":"2026-03-04","url":"https://h/t.tar.xz","notes":"https://h/notes","sha256":"abc"}]})");
    // Ends the test unless there is exactly one release, since the next line indexes the list.
    ASSERT_EQ(feed.releases.size(), 1u);
    const Release& r = feed.releases[0];
    EXPECT_EQ(feed.app, "Trovella");
    EXPECT_EQ(r.build, 45);
    EXPECT_EQ(r.minimumSystemVersion, "12.1");
    EXPECT_EQ(r.url, QUrl("https://h/t.tar.xz"));
    EXPECT_EQ(r.notes, QUrl("https://h/notes"));
    EXPECT_EQ(r.sha256, QString("abc"));
}

// --- The decision ---

struct DecisionCase {
    const char* name;
    std::vector<Release> releases;
    std::optional<std::int64_t> skipped;
    UpdateOutcome::Kind kind;
    std::int64_t build; // of the outcome's release; 0 for up to date
};
// Minimums are parsed when deciding, not when decoding. One that does not parse, such as soon,
// counts as unsupported, and if none parses the highest build is named. A minimum equal to the
// system is met, with or without space around it.
class Decision : public testing::TestWithParam<DecisionCase> { };

// Running build 10 on system 15.0.
TEST_P(Decision, PicksTheReleaseOnOffer)
{
    const DecisionCase& c = GetParam();
    UpdateFeed feed;
    feed.releases = c.releases;
    const UpdateOutcome outcome = UpdateDecision::outcome(feed, 10, SystemVersion { 15, 0, 0 }, c.skipped);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    // No release in the table has build 0, so an expected 0 also checks that the outcome carries
    // no release.
    EXPECT_EQ(outcome.release ? outcome.release->build : 0, c.build) << c.name;
    // The order of the feed never matters.
    std::reverse(feed.releases.begin(), feed.releases.end());
    EXPECT_EQ(UpdateDecision::outcome(feed, 10, SystemVersion { 15, 0, 0 }, c.skipped).kind, c.kind) << c.name;
}

// The highest supported build above 10 wins: when 12 needs 99.0 and 11 needs 10.15, 11 is offered.
// A skip counts only against that winner, so skipping 12 reports 12 as skipped and does not fall
// back to 11, while an old skip of 11 leaves 12 on offer. If no newer build is supported, the
// lowest minimum decides: 30.0 and 30 are equal and below 30.1, so 14 drops out and 13 beats 12.
INSTANTIATE_TEST_SUITE_P(Rules, Decision,
    testing::Values(DecisionCase { "empty feed", {}, std::nullopt, UpdateOutcome::Kind::upToDate, 0 },
        DecisionCase { "equal build is not newer", { release(10, "1"), release(9, "1") }, std::nullopt,
            UpdateOutcome::Kind::upToDate, 0 },
        DecisionCase {
            "one above", { release(10, "1"), release(11, "1") }, std::nullopt, UpdateOutcome::Kind::available, 11 },
        DecisionCase { "newest unsupported, older offered", { release(12, "99.0"), release(11, "10.15") }, std::nullopt,
            UpdateOutcome::Kind::available, 11 },
        DecisionCase { "newest skipped hides the older", { release(12, "1"), release(11, "1") }, 12,
            UpdateOutcome::Kind::skipped, 12 },
        DecisionCase { "older skip does not matter", { release(12, "1"), release(11, "1") }, 11,
            UpdateOutcome::Kind::available, 12 },
        DecisionCase { "unsupported is never skipped", { release(12, "99") }, 12,
            UpdateOutcome::Kind::availableButUnsupported, 12 },
        DecisionCase { "lowest minimum, higher build on a tie",
            { release(14, "30.1"), release(13, "30.0"), release(12, "30") }, std::nullopt,
            UpdateOutcome::Kind::availableButUnsupported, 13 },
        DecisionCase { "no minimum parses: highest build", { release(12, "soon"), release(13, "later") }, std::nullopt,
            UpdateOutcome::Kind::availableButUnsupported, 13 },
        DecisionCase { "minimum equal to the system", { release(11, " 15 ") }, std::nullopt,
            UpdateOutcome::Kind::available, 11 }));

TEST(Decision, SortKeepsTheFeedOrderOfEqualBuilds)
{
    // The two differ only in their minimum, which is enough for the comparisons below to notice a
    // swap.
    Release first = release(5, "1");
    Release second = release(5, "2");
    const std::vector<Release> sorted
        = UpdateDecision::sortedReleases({ release(1, "1"), first, second, release(7, "1") });
    EXPECT_EQ(sorted[0].build, 7);
    EXPECT_EQ(sorted[1], first);
    EXPECT_EQ(sorted[2], second);
    // newestRelease and release both take the earlier of two equal builds, so they agree with the
    // sort on which one counts.
    UpdateFeed feed;
    feed.releases = { release(3, "1"), first, second };
    EXPECT_EQ(feed.newestRelease(), first);
    EXPECT_EQ(feed.release(5), first);
    EXPECT_FALSE(feed.release(4));
}

// --- Hosts ---

struct LinkCase {
    // Holds the feed's full address; only its host matters to the policy.
    const char* feedHost;
    const char* link;
    bool allowed;
};
class LinkPolicy : public testing::TestWithParam<LinkCase> { };

TEST_P(LinkPolicy, AllowsHttpsOnTheFeedHostOrTheCodeHost)
{
    const HostPolicy policy = HostPolicy::forFeed(QUrl(QString::fromUtf8(GetParam().feedHost)));
    EXPECT_EQ(policy.allows(QUrl(QString::fromUtf8(GetParam().link))), GetParam().allowed) << GetParam().link;
}
INSTANTIATE_TEST_SUITE_P(Links, LinkPolicy,
    testing::Values(
        LinkCase { "https://updates.example.org/trovella/trovella.json", "https://UPDATES.example.org/x", true },
        LinkCase { "https://updates.example.org/f", "http://updates.example.org/x", false },
        LinkCase { "https://updates.example.org/f", "https://dl.updates.example.org/x", false },
        LinkCase { "https://updates.example.org/f", "https://updates.example.org:8443/x?y", true },
        LinkCase { "https://updates.example.org/f", "https://github.com/korrin/trovella/releases", true },
        LinkCase { "https://updates.example.org/f", "https:///nohost", false },
        LinkCase { "https://updates.example.org/f", "updates.example.org/x", false },
        LinkCase { "", "https://github.com/x", true }, LinkCase { "", "https://updates.example.org/x", false }));
