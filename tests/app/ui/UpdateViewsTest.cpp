/*
 * Drives the widgets that announce a release, list it and configure the update check against a
 * real checker whose transport is scripted. A test puts a feed answer in the transport, starts a
 * check and lets the event loop run until its task reports finished; then it reads what the
 * widgets show. The widgets share the checker with the test, and the preferences file is the other
 * state they meet in. Links that would open go to a recording function, so a click can be compared
 * with the addresses it asked for.
 */
#include "UiTestSupport.h"

#include "Sollet/ScriptedTransport.h"

#include "SolletUI/UpdateViews.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace SolletUI;
using namespace Sollet;

namespace {

QByteArray feedWith(const QString& url, const QString& notes = {}, const QString& digest = {})
{
    // The object stays without its closing brace so that the optional fields can be appended; the
    // outer template adds it. Values go in unescaped, so they must hold no quotes or backslashes.
    QString release
        = QStringLiteral(R"({"version":"1.2","build":12,"minimumSystemVersion":"1","date":"2026-05-01","url":"%1")")
              .arg(url);
    if (!notes.isEmpty())
        release += QStringLiteral(R"(,"notes":"%1")").arg(notes);
    if (!digest.isEmpty())
        release += QStringLiteral(R"(,"sha256":"%1")").arg(digest);
    return QStringLiteral(R"({"schema":1,"app":"Trovella","releases":[%1}]})").arg(release).toUtf8();
}

class UpdateViewsTest : public testing::Test {
protected:
    // Installed build 10 lies between the feeds' builds: 12 is an update, 9 is not. The system
    // version is fixed at 12.0.0, which meets the feed's minimum of 1 on whatever machine runs the
    // tests.
    UpdateViewsTest()
        : defaults(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
    {
        // The capital in the host is deliberate: the release links spell it in lower case, so
        // comparing hosts has to ignore case.
        defaults.setValue(UpdateChecker::feedURLKey, "https://Updates.example.org/trovella/trovella.json");
        UpdateChecker::Environment environment;
        environment.transport = transport;
        environment.systemVersion = [] { return SystemVersion { 12, 0, 0 }; };
        checker.configure(AppInfo { "Trovella", "1.0", 10 }, defaults, environment);
    }

    // A check that the transport answers with this feed.
    void checkWith(const QByteArray& feed)
    {
        transport->next = { std::nullopt, FeedResponse { true, 200, feed, std::nullopt } };
        // The spy must be connected before the event loop runs, or it would miss the signal;
        // wait() is what runs the loop.
        QSignalSpy finished(checker.check(), &UpdateCheckTask::finished);
        ASSERT_TRUE(finished.wait(5000));
    }

    // Declared ahead of the preferences, whose path comes from it, and so destroyed after them and
    // after the checker.
    TemporaryFolder folder;
    QSettings defaults;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    UpdateChecker checker;
    QList<QUrl> opened;
    // Captures the fixture, so a view given this function must not be clicked after the fixture is
    // gone; the tests keep their views as locals.
    UrlOpener opener = [this](const QUrl& url) { opened.append(url); };
};

} // namespace

TEST_F(UpdateViewsTest, TheNoticeShowsWhileAReleaseIsAvailableUntilSkipped)
{
    // Created before the check, so it has to appear by following the checker and not by reading a
    // finished result.
    UpdateNotice notice(checker, opener);
    EXPECT_TRUE(notice.isHidden());
    checkWith(feedWith("https://updates.example.org/t-12.tar.xz"));
    EXPECT_FALSE(notice.isHidden());
    EXPECT_EQ(notice.text(), "Version 1.2 is available.");
    ASSERT_TRUE(notice.downloadButton());
    EXPECT_TRUE(notice.downloadButton()->isEnabled()) << "the feed host in capitals is the same host";
    QTest::mouseClick(notice.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl> { QUrl("https://updates.example.org/t-12.tar.xz") });

    QTest::mouseClick(notice.skipButton(), Qt::LeftButton);
    EXPECT_TRUE(notice.isHidden());
    EXPECT_EQ(checker.skippedBuild(), 12);
    EXPECT_EQ(checker.state().outcome.kind, UpdateOutcome::Kind::skipped);
}

struct LinkCase {
    const char* url;
    bool allowed;
};
class DownloadLinks : public UpdateViewsTest, public testing::WithParamInterface<LinkCase> { };

TEST_P(DownloadLinks, OpenOnlyOnTheUpdateServerOrTheCodeHost)
{
    // The same address serves as download and notes link, so each case tests both. The digest must
    // appear whether or not the links are allowed.
    checkWith(feedWith(QString::fromUtf8(GetParam().url), QString::fromUtf8(GetParam().url), "ab12"));
    // Needs a release even when its link is refused: the checker still offers it, and the row
    // disables the button and explains why in a tooltip.
    AvailableReleaseRow row(*checker.availableRelease(), checker, opener);
    EXPECT_EQ(row.downloadButton()->isEnabled(), GetParam().allowed) << GetParam().url;
    EXPECT_EQ(row.downloadButton()->toolTip().isEmpty(), GetParam().allowed);
    EXPECT_EQ(row.notesLink() != nullptr, GetParam().allowed) << "the notes link is left out without a message";
    ASSERT_TRUE(row.digest());
    EXPECT_EQ(row.digest()->text(), "SHA-256: ab12");
}
// The refused cases each break one condition: plain http on the right host, a subdomain of that
// host, and an unrelated host.
INSTANTIATE_TEST_SUITE_P(Hosts, DownloadLinks,
    testing::Values(LinkCase { "https://updates.example.org/t.tar.xz", true },
        LinkCase { "https://github.com/korrin/trovella/releases/t.tar.xz", true },
        LinkCase { "http://updates.example.org/t.tar.xz", false },
        LinkCase { "https://mirror.updates.example.org/t.tar.xz", false },
        LinkCase { "https://elsewhere.example.net/t.tar.xz", false }));

TEST_F(UpdateViewsTest, TheSectionFollowsTheChecker)
{
    UpdateSettingsSection section(checker, opener);
    EXPECT_EQ(section.lastChecked()->text(), "Never");
    // The footer gives the host in lower case, while the address field keeps the stored spelling.
    EXPECT_TRUE(section.footer()->text().contains("asks updates.example.org once a day"));
    EXPECT_EQ(section.addressField()->text(), "https://Updates.example.org/trovella/trovella.json");

    QTest::mouseClick(section.automaticSwitch(), Qt::LeftButton);
    EXPECT_TRUE(defaults.value(UpdateChecker::enabledKey).toBool());

    // The replacement must match feedWith's spelling exactly, without spaces; otherwise build 12
    // would stay and count as an update to build 10.
    transport->next = { std::nullopt,
        FeedResponse { true, 200, feedWith("https://updates.example.org/t").replace("\"build\":12", "\"build\":9"),
            std::nullopt } };
    // The task is kept so that the state in between can be read before the wait lets the answer
    // arrive.
    UpdateCheckTask* task = checker.check();
    EXPECT_FALSE(section.checkNowButton()->isEnabled()) << "while checking";
    EXPECT_EQ(outcomeText(checker), "Checking…");
    QSignalSpy finished(task, &UpdateCheckTask::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(section.checkNowButton()->isEnabled());
    EXPECT_EQ(outcomeText(checker), "1.0 (10) is the latest version.");
    EXPECT_TRUE(section.lastChecked()->text().startsWith("Today at"));

    transport->next = { std::nullopt, FeedResponse { true, 503, {}, std::nullopt } };
    QSignalSpy failed(checker.check(), &UpdateCheckTask::finished);
    ASSERT_TRUE(failed.wait(5000));
    QStringList shown;
    for (QLabel* label : section.resultRow()->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains("The server answered 503.")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(section.lastChecked()->text().startsWith("Today at")) << "a failure keeps the last date";
}

TEST_F(UpdateViewsTest, AnAddressThatIsNotHttpsIsRefusedWithAReason)
{
    UpdateSettingsSection section(checker, opener);
    // isVisible() is true only when the parents are shown as well, so the section has to be on
    // screen for the checks below.
    section.show();
    section.addressField()->setText("http://updates.example.org/feed.json");
    // setText() does not emit editingFinished, so the end of the edit is signalled by hand.
    Q_EMIT section.addressField()->editingFinished();
    EXPECT_TRUE(section.addressProblem()->isVisible());
    EXPECT_EQ(section.addressProblem()->text(), "The update address must be a web address beginning with https://.");
    EXPECT_EQ(
        defaults.value(UpdateChecker::feedURLKey).toString(), "https://Updates.example.org/trovella/trovella.json");

    defaults.setValue(UpdateChecker::feedURLKey, "http://updates.example.org/by-hand.json");
    UpdateSettingsSection later(checker, opener);
    // This section is never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the message itself was hidden.
    EXPECT_FALSE(later.addressProblem()->isHidden()) << "a stored address it cannot use says so at once";

    section.addressField()->clear();
    Q_EMIT section.addressField()->editingFinished();
    EXPECT_FALSE(section.addressProblem()->isVisible());
    EXPECT_FALSE(checker.configuration());
    EXPECT_TRUE(section.footer()->text().contains("asks — once a day"));
    // Without a configuration a check still returns a task that finishes, but it sends no request.
    QSignalSpy finished(checker.check(), &UpdateCheckTask::finished);
    ASSERT_TRUE(finished.wait(5000));
    // The message names the field where the address goes, as the section labels it.
    QLabel* label = nullptr;
    // A form that does not hold the field yields no label, so only the right form sets it.
    for (auto* form : section.findChildren<QFormLayout*>()) {
        if (auto* found = qobject_cast<QLabel*>(form->labelForField(section.addressField())))
            label = found;
    }
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Update address:");
    EXPECT_EQ(outcomeText(checker),
        "The update check is not configured: enter the feed's address in the \u201CUpdate address\u201D field of "
        "Settings \u25B8 General.");
    EXPECT_TRUE(transport->requests.isEmpty());
}

// Uses no fixed system version, so the expected text is built from the machine's own name and
// version.
TEST(UnsupportedRelease, NamesTheMinimumAsTheFeedWroteItWhenItDoesNotParse)
{
    TemporaryFolder folder;
    QSettings defaults(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat);
    defaults.setValue(UpdateChecker::feedURLKey, "https://updates.example.org/f.json");
    auto transport = std::make_shared<ScriptedTransport>();
    UpdateChecker checker;
    UpdateChecker::Environment environment;
    environment.transport = transport;
    checker.configure(AppInfo { "Trovella", "1.0", 10 }, defaults, environment);
    const QString system = SystemVersion::currentSystemName();
    // "9999.0" parses and is shown shortened as "9999"; "soon" does not parse and is shown
    // unchanged. Both count as unsupported.
    for (const auto& [minimum, shown] : { std::pair { "9999.0", "9999" }, std::pair { "soon", "soon" } }) {
        transport->next = { std::nullopt,
            FeedResponse { true, 200,
                QStringLiteral(
                    R"({"schema":1,"app":"T","releases":[{"version":"9","build":99,"minimumSystemVersion":"%1","date":"d","url":"https://updates.example.org/t"}]})")
                    .arg(minimum)
                    .toUtf8(),
                std::nullopt } };
        QSignalSpy finished(checker.check(), &UpdateCheckTask::finished);
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(outcomeText(checker),
            QStringLiteral("Version 9 needs %1 %2. This computer runs %1 %3.")
                .arg(system, shown, SystemVersion::current().description()));
    }
}
