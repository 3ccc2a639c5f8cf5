/*
 * Takes UpdateChecker from stored preferences through a check to its final state. One group of
 * tests sends real requests to a local HTTPS server, the other uses a scripted transport and a
 * clock the test controls. Preferences link one check to the next, holding the feed's bytes, its
 * entity tag, the skipped build and the time of the last check. A test therefore prepares them
 * before configuring, sets the answer before checking, and afterwards compares the checker's state
 * with what is stored. Checks finish through the event loop, which runCheck keeps running until
 * the task is done.
 */
#include "LocalHttpsServer.h"
#include "ScriptedTransport.h"

#include "Sollet/UpdateChecker.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sollet;
using namespace std::chrono_literals;
using Kind = UpdateChecker::State::Kind;

namespace {

// Both builds are newer than the running build 10 and both support the fixtures' system 12.0.0, so
// build 12 is the one on offer. Tests compare the stored bytes with this text, so the checker has
// to keep a feed exactly as it was served.
const QByteArray feedJSON = R"({"schema":1,"app":"Trovella","releases":[
    {"version":"1.2","build":12,"minimumSystemVersion":"11","date":"2026-05-01","url":"https://updates.example.org/t-12.tar.xz"},
    {"version":"1.1","build":11,"minimumSystemVersion":"10","date":"2026-04-01","url":"https://updates.example.org/t-11.tar.xz"}]})";

const AppInfo runningApp { QStringLiteral("Trovella"), QStringLiteral("1.0"), 10 };

// Preferences in a file of the test's own.
struct Preferences {
    // Has to come before defaults, whose path is taken from it. Members are destroyed in reverse,
    // so the settings can still write their file before the folder is removed.
    QTemporaryDir folder;
    QSettings defaults { folder.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat };
};

// Returns a copy of the state, so a test can hold on to it while later checks change the checker.
UpdateChecker::State runCheck(UpdateChecker& checker)
{
    UpdateCheckTask* task = checker.check();
    QSignalSpy finished(task, &UpdateCheckTask::finished);
    // A check that fails at once may have finished before the spy existed, and waiting for a
    // signal already sent would use up the whole limit. Twenty seconds is longer than the default
    // request timeout of fifteen, so a request that times out still ends within the wait.
    if (!task->isFinished()) {
        EXPECT_TRUE(finished.wait(20000));
    }
    return checker.state();
}

} // namespace

// --- Against a real HTTPS server ---

class CheckerOverHttps : public testing::Test {
protected:
    // Can be called again in the same test to move the checker to another path. Writing the
    // address straight into the preferences, unlike setFeedAddress, leaves a stored feed and tag
    // alone, which the tests on kept feeds depend on.
    void configure(const QByteArray& path, std::chrono::milliseconds timeout = UpdateChecker::requestTimeout,
        const QString& host = QStringLiteral("127.0.0.1"))
    {
        prefs.defaults.setValue(UpdateChecker::feedURLKey, server.url(path, host).toString());
        UpdateChecker::Environment environment;
        // Trusts the test server's certificate and nothing else; with the system's authorities the
        // connection would be refused.
        environment.transport = std::make_shared<NetworkFeedTransport>(server.clientConfiguration());
        environment.systemVersion = [] { return SystemVersion { 12, 0, 0 }; };
        environment.requestTimeout = timeout;
        checker.configure(runningApp, prefs.defaults, environment);
    }
    // A stored feed and entity tag from an earlier good check.
    void storeEarlierFeed()
    {
        prefs.defaults.setValue(UpdateChecker::feedDataKey, feedJSON);
        prefs.defaults.setValue(UpdateChecker::etagKey, QStringLiteral("\"v1\""));
    }
    void expectStoredFeedUntouched()
    {
        EXPECT_EQ(prefs.defaults.value(UpdateChecker::feedDataKey).toByteArray(), feedJSON);
        EXPECT_EQ(prefs.defaults.value(UpdateChecker::etagKey).toString(), "\"v1\"");
        // storeEarlierFeed sets no time, so a last check found here could come only from the check
        // that failed.
        EXPECT_FALSE(checker.lastCheck());
    }

    // Members are destroyed in reverse, so the checker goes before the preferences and the server
    // it uses.
    LocalHttpsServer server;
    Preferences prefs;
    UpdateChecker checker;
};

TEST_F(CheckerOverHttps, StoresAFreshFeedThenRevalidatesItWithItsEntityTag)
{
    server.answer("/trovella/trovella.json", 200, feedJSON, { "ETag: \"v1\"" });
    configure("/trovella/trovella.json");
    UpdateChecker::State state = runCheck(checker);
    ASSERT_EQ(state.kind, Kind::result) << qPrintable(state.message);
    EXPECT_EQ(state.outcome.kind, UpdateOutcome::Kind::available);
    EXPECT_EQ(state.outcome.release->build, 12);
    // A good check is dated once: the state and the remembered last check carry the same moment.
    EXPECT_EQ(checker.lastCheck(), state.at);
    EXPECT_EQ(prefs.defaults.value(UpdateChecker::feedDataKey).toByteArray(), feedJSON);
    EXPECT_EQ(prefs.defaults.value(UpdateChecker::etagKey).toString(), "\"v1\"");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("user-agent"), "Sollet/1");
    // Nothing was stored before the first check, so there was no tag to send.
    EXPECT_FALSE(server.requests()[0].headers.contains("if-none-match"));

    // Unchanged: the answer has no body, the stored feed is read again, under the current skip.
    server.answer("/trovella/trovella.json", 304, {});
    checker.skip(*state.outcome.release);
    state = runCheck(checker);
    ASSERT_EQ(state.kind, Kind::result) << qPrintable(state.message);
    EXPECT_EQ(state.outcome.kind, UpdateOutcome::Kind::skipped);
    ASSERT_EQ(server.requests().size(), 2);
    // The tag goes back with its quotes, just as the server sent it, since they are part of its
    // value.
    EXPECT_EQ(server.requests()[1].headers.value("if-none-match"), "\"v1\"");
}

struct FailureCase {
    const char* name;
    int status;
    QByteArray body;
    const char* message;
    // True where a 200 brought a body that cannot be used. Feed and tag are dropped together, so
    // the next request carries no tag and asks for the whole feed again.
    bool dropsStoredFeed;
};
// TEST_P needs the parameter interface, while the server fixture stays a plain one that TEST_F can
// use as well.
class CheckerFailures : public CheckerOverHttps, public testing::WithParamInterface<FailureCase> { };

TEST_P(CheckerFailures, ReportTheAnswerAndKeepOrDropTheStoredFeed)
{
    const FailureCase& c = GetParam();
    storeEarlierFeed();
    // The tag differs from the stored v1, so a tag wrongly taken over from a failed answer would
    // be noticed.
    server.answer("/feed.json", c.status, c.body, { "ETag: \"v2\"" });
    configure("/feed.json");
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.kind, Kind::failed) << c.name;
    EXPECT_EQ(state.message, QString::fromUtf8(c.message)) << c.name;
    if (c.dropsStoredFeed) {
        EXPECT_FALSE(prefs.defaults.contains(UpdateChecker::feedDataKey)) << c.name;
        EXPECT_FALSE(prefs.defaults.contains(UpdateChecker::etagKey)) << c.name;
        EXPECT_FALSE(checker.lastCheck());
    } else {
        expectStoredFeedUntouched();
    }
}
// An unavailable server or an oversized body leaves the stored feed alone, whereas a body that
// arrives whole but does not decode discards it. One byte over the cap is the smallest body that
// has to be refused. An unknown schema and a page of HTML give the user the same message.
INSTANTIATE_TEST_SUITE_P(Answers, CheckerFailures,
    testing::Values(FailureCase { "unavailable", 503, "busy", "The server answered 503.", false },
        FailureCase { "unknown schema", 200, R"({"schema":7})", "The update information could not be read.", true },
        FailureCase { "not a feed", 200, "<html></html>", "The update information could not be read.", true },
        FailureCase { "over the size cap", 200, QByteArray(NetworkFeedTransport::maxFeedBytes + 1, ' '),
            "The update information is larger than 1024 KB.", false }));

TEST_F(CheckerOverHttps, FollowsARedirectOnTheSameHostOnly)
{
    server.answer("/old.json", 301, {}, { "Location: /trovella/trovella.json" });
    server.answer("/trovella/trovella.json", 200, feedJSON);
    configure("/old.json");
    EXPECT_EQ(runCheck(checker).kind, Kind::result);

    // To the same server under another host name: not followed, the redirect is the answer.
    storeEarlierFeed();
    // Both names lead to the same server and the certificate covers both, so only the rule about
    // hosts can stop this redirect.
    server.answer(
        "/elsewhere.json", 302, {}, { "Location: " + server.url("/trovella/trovella.json", "localhost").toEncoded() });
    configure("/elsewhere.json");
    // The first half of the test has already made requests, so only the difference shows that the
    // redirect's target was not asked.
    const qsizetype before = server.requests().size();
    UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message, "The server answered 302.");
    EXPECT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(prefs.defaults.value(UpdateChecker::feedDataKey).toByteArray(), feedJSON);

    // Down to http on the same host: not followed either.
    QUrl plain = server.url("/trovella/trovella.json");
    // Host and port stay the same, which leaves the scheme as the only reason to refuse.
    plain.setScheme(QStringLiteral("http"));
    server.answer("/plain.json", 302, {}, { "Location: " + plain.toEncoded() });
    configure("/plain.json");
    state = runCheck(checker);
    EXPECT_EQ(state.message, "The server answered 302.");
}

TEST_F(CheckerOverHttps, EndsARedirectLoopAtTheHopCap)
{
    storeEarlierFeed();
    server.answer("/a.json", 302, {}, { "Location: /b.json" });
    server.answer("/b.json", 302, {}, { "Location: /a.json" });
    configure("/a.json");
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message, "The server redirected the request too many times.");
    // One request for the original address and one for each redirect followed; the redirect that
    // would go past the cap ends the check without another request.
    EXPECT_EQ(server.requests().size(), NetworkFeedTransport::maxRedirects + 1);
    expectStoredFeedUntouched();
}

TEST_F(CheckerOverHttps, GivesUpOnASilentServerAfterTheTimeOut)
{
    storeEarlierFeed();
    server.hang("/slow.json");
    // The path never answers, so a short limit replaces the default to keep the test quick.
    configure("/slow.json", 300ms);
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message, "The request timed out.");
    expectStoredFeedUntouched();
}

TEST_F(CheckerOverHttps, RefusesACertificateItDoesNotTrust)
{
    server.answer("/trovella/trovella.json", 200, feedJSON);
    prefs.defaults.setValue(UpdateChecker::feedURLKey, server.url("/trovella/trovella.json").toString());
    checker.configure(runningApp, prefs.defaults); // the system's trust store only
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.kind, Kind::failed);
    // The wording comes from the layers below and may vary, so only its presence is checked.
    EXPECT_FALSE(state.message.isEmpty());
    // The handshake fails before any HTTP is sent, so the server has no request to record.
    EXPECT_TRUE(server.requests().isEmpty());
}

// --- The checker's own rules, over a scripted transport ---

class CheckerRules : public testing::Test {
protected:
    // Stores only the address and leaves configuring to each test, because preferences meant to be
    // read at that point must be written first.
    void SetUp() override
    {
        prefs.defaults.setValue(UpdateChecker::feedURLKey, "https://updates.example.org/trovella/trovella.json");
    }
    void configure()
    {
        UpdateChecker::Environment environment;
        environment.transport = transport;
        // Reads the member at each call, so a test that moves the clock also moves the checker's
        // time.
        environment.now = [this] { return clock; };
        environment.systemVersion = [] { return SystemVersion { 12, 0, 0 }; };
        checker.configure(runningApp, prefs.defaults, environment);
    }
    void answer(int status, QByteArray body = feedJSON)
    {
        // The empty first part means that the transport itself reported no error; a test of
        // transport failures fills it instead.
        transport->next = { std::nullopt, FeedResponse { true, status, body, std::nullopt } };
    }

    Preferences prefs;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    QDateTime clock = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    UpdateChecker checker;
};

TEST_F(CheckerRules, ConfiguringWritesTheSwitchBackAndReadsStoredState)
{
    // Given as text, the form in which an INI file hands values back, and expected to be read as
    // the number 12.
    prefs.defaults.setValue(UpdateChecker::skippedBuildKey, "12");
    prefs.defaults.setValue(UpdateChecker::lastCheckKey, "not a date");
    configure();
    // Nothing was stored for the switch, so configure has to write the key itself, and automatic
    // checks start switched off.
    EXPECT_TRUE(prefs.defaults.contains(UpdateChecker::enabledKey));
    EXPECT_FALSE(checker.isAutomaticCheckEnabled());
    EXPECT_EQ(checker.skippedBuild(), 12);
    // A date that cannot be read counts as never having checked.
    EXPECT_FALSE(checker.lastCheck());
    ASSERT_TRUE(checker.configuration());
    EXPECT_EQ(checker.configuration()->feedHost(), "updates.example.org");
}

struct DueCase {
    const char* name;
    bool enabled;
    // Counted back from the fixture's clock; a negative number puts the last check in the future,
    // as happens when the system clock is set back.
    std::optional<qint64> secondsSinceLastCheck;
    bool checks;
};
class CheckIfDue : public CheckerRules, public testing::WithParamInterface<DueCase> { };

TEST_P(CheckIfDue, ChecksOnlyWhenOnAndADayHasPassed)
{
    const DueCase& c = GetParam();
    prefs.defaults.setValue(UpdateChecker::enabledKey, c.enabled);
    if (c.secondsSinceLastCheck)
        prefs.defaults.setValue(UpdateChecker::lastCheckKey, clock.addSecs(-*c.secondsSinceLastCheck));
    configure();
    // checkIfDue returns null when it starts nothing, so the pointer alone tells whether a check
    // began.
    EXPECT_EQ(checker.checkIfDue() != nullptr, c.checks) << c.name;
}
// The limit is inclusive: 86400 seconds is a whole day and due, 86399 is not. With -3600 the last
// check lies an hour ahead, so its age is negative and no check starts.
INSTANTIATE_TEST_SUITE_P(Times, CheckIfDue,
    testing::Values(DueCase { "off", false, std::nullopt, false },
        DueCase { "never checked", true, std::nullopt, true }, DueCase { "exactly a day", true, 86400, true },
        DueCase { "a second short", true, 86399, false }, DueCase { "last check in the future", true, -3600, false }));

TEST_F(CheckerRules, WithoutAnAddressSaysSoInsteadOfChecking)
{
    prefs.defaults.remove(UpdateChecker::feedURLKey);
    prefs.defaults.setValue(UpdateChecker::enabledKey, true);
    configure();
    EXPECT_FALSE(checker.configuration());
    // The automatic check stays silent without an address, whereas a check that was asked for
    // fails with a message saying where to enter one.
    EXPECT_EQ(checker.checkIfDue(), nullptr);
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message,
        "The update check is not configured: enter the feed's address in the \u201CUpdate address\u201D field of "
        "Settings \u25B8 General.");
    EXPECT_TRUE(transport->requests.isEmpty());
}

TEST_F(CheckerRules, RefusesAnAddressThatIsNotHttps)
{
    configure();
    for (const char* text :
        { "http://updates.example.org/f.json", "ftp://x/y", "updates.example.org/f.json", "https://" }) {
        // Returns the problem as text, or nothing when the address is accepted. The refused ones
        // have another scheme, no scheme, or https without a host.
        const std::optional<QString> problem = checker.setFeedAddress(QString::fromUtf8(text));
        ASSERT_TRUE(problem) << text;
        EXPECT_TRUE(problem->contains("https://")) << text;
    }
    // A refused address leaves the earlier one in force.
    EXPECT_EQ(checker.feedAddress(), "https://updates.example.org/trovella/trovella.json");

    // A new address drops what the old one served.
    prefs.defaults.setValue(UpdateChecker::feedDataKey, feedJSON);
    prefs.defaults.setValue(UpdateChecker::etagKey, "\"v1\"");
    // Space around the address is tolerated. The stored feed and tag belong to the old address,
    // and the tag would mean nothing to another server.
    EXPECT_FALSE(checker.setFeedAddress(QStringLiteral(" https://other.example.org/t.json ")));
    EXPECT_EQ(checker.configuration()->feedHost(), "other.example.org");
    EXPECT_FALSE(prefs.defaults.contains(UpdateChecker::feedDataKey));
    EXPECT_FALSE(prefs.defaults.contains(UpdateChecker::etagKey));
    // A null address is no mistake: it removes the setting and leaves the checker without a
    // configuration.
    EXPECT_FALSE(checker.setFeedAddress(QString()));
    EXPECT_FALSE(checker.configuration());
    EXPECT_FALSE(prefs.defaults.contains(UpdateChecker::feedURLKey));
}

TEST_F(CheckerRules, TwoChecksInARowMakeOneRequest)
{
    configure();
    answer(200);
    UpdateCheckTask* first = checker.check();
    EXPECT_EQ(checker.state().kind, Kind::checking);
    // While a check is running, another call joins it and gets the same task.
    EXPECT_EQ(checker.check(), first);
    // Early enough even though the check has begun: the scripted transport answers through a
    // queued call, so nothing can finish before the event loop runs.
    QSignalSpy finished(first, &UpdateCheckTask::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(transport->requests.size(), 1);
    // The limit in milliseconds when the environment sets none.
    EXPECT_EQ(transport->requests[0].transferTimeout(), 15000);
}

TEST_F(CheckerRules, SendsAnEntityTagOnlyWithAStoredFeed)
{
    // A tag with no feed beside it. If it were sent, the server could answer 304 and there would
    // be nothing to read.
    prefs.defaults.setValue(UpdateChecker::etagKey, "\"v1\"");
    configure();
    answer(304);
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_FALSE(transport->requests[0].hasRawHeader("If-None-Match"));
    // No tag was sent, so a 304 refers to nothing the checker has and counts as a failure.
    EXPECT_EQ(state.message, "The server gave an unexpected answer.");

    // A 200 without a tag forgets the old one.
    answer(200);
    runCheck(checker);
    // The tag must belong to the stored feed. An old tag kept beside new bytes could later draw a
    // 304 that confirms the wrong feed.
    EXPECT_FALSE(prefs.defaults.contains(UpdateChecker::etagKey));
    EXPECT_TRUE(prefs.defaults.contains(UpdateChecker::feedDataKey));
}

TEST_F(CheckerRules, SkippingTurnsTheShownReleaseIntoSkipped)
{
    configure();
    answer(200);
    const UpdateChecker::State shown = runCheck(checker);
    ASSERT_TRUE(checker.availableRelease());
    Release other = *checker.availableRelease();
    // Skipping a build other than the one shown must leave the state as it is.
    other.build = 11;
    checker.skip(other);
    EXPECT_EQ(checker.state(), shown);
    // Created after the first skip, so it counts only the change made by the second.
    QSignalSpy changes(&checker, &UpdateChecker::stateChanged);
    checker.skip(*checker.availableRelease());
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(checker.state().outcome.kind, UpdateOutcome::Kind::skipped);
    // Skipping judges the same check anew, so its time stays.
    EXPECT_EQ(checker.state().at, shown.at);
    EXPECT_EQ(prefs.defaults.value(UpdateChecker::skippedBuildKey).toLongLong(), 12);
    EXPECT_FALSE(checker.availableRelease());
}

TEST_F(CheckerRules, ATransportFailureKeepsTheLastCheck)
{
    configure();
    answer(200);
    runCheck(checker);
    const std::optional<QDateTime> last = checker.lastCheck();
    ASSERT_TRUE(last);
    // Moves on a minute so that the two times differ: the failed state is dated 12:01, while the
    // last check stays at 12:00.
    clock = clock.addSecs(60);
    transport->next = { QStringLiteral("Host not found"), {} };
    const UpdateChecker::State state = runCheck(checker);
    EXPECT_EQ(state.message, "Host not found");
    EXPECT_EQ(state.at, clock);
    EXPECT_EQ(checker.lastCheck(), last);
}

TEST_F(CheckerRules, ALaterLaunchReadsTheStoredStateBack)
{
    configure();
    answer(200);
    runCheck(checker);
    checker.skip(*checker.availableRelease());
    checker.setAutomaticCheckEnabled(true);
    // Writes pending changes to the file, from which the second settings object is opened.
    prefs.defaults.sync();

    // Declared before the later checker, so it outlives the checker that uses it.
    QSettings reopened(prefs.defaults.fileName(), QSettings::IniFormat);
    UpdateChecker later;
    UpdateChecker::Environment environment;
    environment.transport = transport;
    // An hour ahead of the first checker's clock, so a last check equal to clock must come from
    // the file. Automatic checks are on, yet 3600 of the 86400 seconds are too few for a new
    // check.
    environment.now = [this] { return clock.addSecs(3600); };
    later.configure(runningApp, reopened, environment);
    EXPECT_EQ(later.lastCheck(), clock);
    EXPECT_EQ(later.skippedBuild(), 12);
    EXPECT_TRUE(later.isAutomaticCheckEnabled());
    EXPECT_EQ(later.checkIfDue(), nullptr) << "an hour after the last check";
}
