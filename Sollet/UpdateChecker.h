#pragma once

// The update checker: fetches the feed on request, or once at launch when the user turned
// automatic checks on and the last successful check is a day old, and keeps the outcome (or the
// failure) as observable state for the update user interface. It keeps the last feed and its
// entity tag, so that an unchanged feed costs one conditional request answered 304.
// Its preferences live under "sollet." keys. The feed's address is one of them
// ("sollet.feedURL"), empty by default: there is no built-in update server, and without an
// https address the checker is unconfigured and says so instead of checking.
// Thread affinity: GUI thread only; a check runs through the event loop and never blocks it.
// The process has one, shared(), owned by the application object; tests make their own.

#include "FeedTransport.h"
#include "UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace Sollet {

// One running (or finished) check, as check() hands it out.
class UpdateCheckTask : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return m_finished; }
    void finish();

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QUrl feedURL;
        AppInfo app;
        bool operator==(const Configuration&) const = default;
        // Percent-encoded and lowercased; "" without a host.
        QString feedHost() const;
    };

    struct State {
        enum class Kind { idle, checking, result, failed };
        Kind kind = Kind::idle;
        UpdateOutcome outcome; // result
        QString message; // failed
        QDateTime at; // result, failed

        bool operator==(const State&) const = default;
        static State idle() { return {}; }
        static State checking() { return { Kind::checking, {}, {}, {} }; }
        static State result(UpdateOutcome outcome, QDateTime at)
        {
            return { Kind::result, std::move(outcome), {}, at };
        }
        static State failed(QString message, QDateTime at) { return { Kind::failed, {}, std::move(message), at }; }
    };

    // What configure() can replace, for tests.
    struct Environment {
        std::shared_ptr<FeedTransport> transport; // none: Qt Network
        std::function<QDateTime()> now; // none: the system clock
        std::function<SystemVersion()> systemVersion; // none: SystemVersion::current
        std::chrono::milliseconds requestTimeout = UpdateChecker::requestTimeout;
    };

    static constexpr qint64 automaticCheckInterval = 86400;
    static constexpr std::chrono::milliseconds requestTimeout { 15000 };
    static constexpr const char* userAgent = "Sollet/1";

    // Preference keys.
    static constexpr const char* enabledKey = "sollet.enabled";
    static constexpr const char* lastCheckKey = "sollet.lastCheck";
    static constexpr const char* skippedBuildKey = "sollet.skippedBuild";
    static constexpr const char* etagKey = "sollet.etag";
    static constexpr const char* feedDataKey = "sollet.feedData";
    static constexpr const char* feedURLKey = "sollet.feedURL";

    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    // The process's checker, made on first use as a child of the application object.
    // Requires: a QCoreApplication.
    static UpdateChecker& shared();

    // The feed address as the user typed it: an https URL with a host, or the reason it is not
    // one (a message for the user). An empty text is no address and no problem.
    struct FeedAddress {
        std::optional<QUrl> url;
        QString problem;
    };
    static FeedAddress readFeedAddress(const QString& text);

    // Takes the preferences (which must outlive the checker) and the environment, the feed
    // address from "sollet.feedURL" and the stored state of earlier checks; state becomes idle.
    // A running check is neither stopped nor awaited.
    void configure(const AppInfo& app, QSettings& defaults, Environment environment);
    void configure(const AppInfo& app, QSettings& defaults);
    // Stores a new feed address (empty: none) and configures with it. A text that is not an https
    // address is refused: nothing changes, and the reason comes back. A different address drops
    // the stored feed and entity tag, which belong to the old one.
    std::optional<QString> setFeedAddress(const QString& text);
    // The stored address text, as the user gave it.
    QString feedAddress() const;

    const std::optional<Configuration>& configuration() const { return m_configuration; }
    const State& state() const { return m_state; }
    const std::optional<QDateTime>& lastCheck() const { return m_lastCheck; }
    std::optional<std::int64_t> skippedBuild() const { return m_skippedBuild; }
    bool isAutomaticCheckEnabled() const { return m_automatic; }
    // Writes "sollet.enabled" on every call, even without a change.
    void setAutomaticCheckEnabled(bool enabled);

    // Starts a check, or hands back the running one. The task belongs to the checker and lives
    // until the next check replaces it.
    UpdateCheckTask* check();
    // A check when automatic checks are on, a feed is configured and the last successful check is
    // at least automaticCheckInterval old; else nothing.
    UpdateCheckTask* checkIfDue();
    // Remembers the release's build as skipped; an available outcome for it becomes skipped.
    void skip(const Release& release);
    // The release of an available outcome.
    std::optional<Release> availableRelease() const;

Q_SIGNALS:
    // Each only on a real change.
    void configurationChanged();
    void stateChanged();
    void lastCheckChanged();
    void automaticCheckEnabledChanged();

private:
    void performCheck(UpdateCheckTask* task);
    void finishCheck(UpdateCheckTask* task, const FeedFetchResult& result);
    void fail(const QString& message);
    void setState(State state);
    void setConfiguration(std::optional<Configuration> configuration);
    QDateTime now() const;

    std::optional<Configuration> m_configuration;
    AppInfo m_app;
    State m_state;
    std::optional<QDateTime> m_lastCheck;
    std::optional<std::int64_t> m_skippedBuild;
    bool m_automatic = false;

    QSettings* m_defaults = nullptr;
    Environment m_environment;
    QPointer<UpdateCheckTask> m_checkTask;
};

} // namespace Sollet
