/*
 * Runs update checks and keeps their outcome, along with the settings that must survive a restart.
 * check sets the state to checking and performCheck sends the request; the answer goes to
 * finishCheck, which decodes the feed, has UpdateDecision judge it and sets a result, or ends in
 * fail. The task finishes after the state is set, so its listeners find the outcome in place.
 * configure has to come first, as it supplies the settings and the transport, and change signals
 * are emitted only when a value really differs.
 */
#include "UpdateChecker.h"

#include "HostPolicy.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QSettings>

namespace Sollet {

void UpdateCheckTask::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls finish again does not emit it twice.
    m_finished = true;
    Q_EMIT finished();
}

QString UpdateChecker::Configuration::feedHost() const
{
    return lowercasedHost(feedURL);
}

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent)
{
}

UpdateChecker::~UpdateChecker() = default;

UpdateChecker& UpdateChecker::shared()
{
    // The application object owns the checker and deletes it; the QPointer then reads null, and a
    // later call creates a new one instead of returning a dangling reference.
    static QPointer<UpdateChecker> checker;
    if (!checker)
        checker = new UpdateChecker(QCoreApplication::instance());
    return *checker;
}

// Has three outcomes: blank text gives neither URL nor problem, meaning no feed is wanted; text
// that is not an https address with a host gives a problem; anything else gives the URL.
UpdateChecker::FeedAddress UpdateChecker::readFeedAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return { std::nullopt, tr("The update address must be a web address beginning with https://.") };
    return { url, {} };
}

void UpdateChecker::configure(const AppInfo& app, QSettings& defaults, Environment environment)
{
    // Must be set before feedAddress() below, which reads through it. Only the pointer is kept, so
    // the settings object has to outlive its use here.
    m_defaults = &defaults;
    if (!environment.transport)
        environment.transport = std::make_shared<NetworkFeedTransport>();
    m_environment = std::move(environment);
    m_app = app;

    // The stored address passes the same test as a typed one; if it fails, there is no
    // configuration and a check reports that.
    const FeedAddress address = readFeedAddress(feedAddress());
    setConfiguration(address.url ? std::optional<Configuration>(Configuration { *address.url, app }) : std::nullopt);
    setAutomaticCheckEnabled(defaults.value(QLatin1String(enabledKey), false).toBool());

    const QVariant storedCheck = defaults.value(QLatin1String(lastCheckKey));
    std::optional<QDateTime> lastCheck;
    // A stored value of another type, or an invalid date, counts as never having checked.
    if (storedCheck.typeId() == QMetaType::QDateTime && storedCheck.toDateTime().isValid())
        lastCheck = storedCheck.toDateTime();
    if (lastCheck != m_lastCheck) {
        m_lastCheck = lastCheck;
        Q_EMIT lastCheckChanged();
    }

    // The native format keeps integers as text, so the text is read as a decimal integer.
    std::optional<std::int64_t> skipped;
    const QVariant storedSkip = defaults.value(QLatin1String(skippedBuildKey));
    bool isInteger = false;
    // "42" gives build 42, while "4.2" or a missing value leaves no build skipped.
    const qlonglong build = storedSkip.toString().toLongLong(&isInteger);
    if (storedSkip.isValid() && isInteger)
        skipped = build;
    m_skippedBuild = skipped;
    setState(State::idle());
}

void UpdateChecker::configure(const AppInfo& app, QSettings& defaults)
{
    configure(app, defaults, Environment {});
}

QString UpdateChecker::feedAddress() const
{
    return m_defaults ? m_defaults->value(QLatin1String(feedURLKey)).toString() : QString();
}

std::optional<QString> UpdateChecker::setFeedAddress(const QString& text)
{
    const FeedAddress address = readFeedAddress(text);
    if (!address.problem.isEmpty())
        return address.problem;
    if (!m_defaults)
        return tr("The update check is not configured.");
    // Clearing the address gives an empty string, which equals what feedAddress() returns for a
    // missing key, so clearing twice changes nothing.
    const QString stored = address.url ? address.url->toString() : QString();
    if (stored == feedAddress())
        return std::nullopt;
    if (stored.isEmpty())
        m_defaults->remove(QLatin1String(feedURLKey));
    else
        m_defaults->setValue(QLatin1String(feedURLKey), stored);
    // The tag and the saved document belong to the old address. If kept, a 304 from the new one
    // could bring the old feed back as its answer.
    m_defaults->remove(QLatin1String(etagKey));
    m_defaults->remove(QLatin1String(feedDataKey));
    setConfiguration(address.url ? std::optional<Configuration>(Configuration { *address.url, m_app }) : std::nullopt);
    setState(State::idle());
    return std::nullopt;
}

void UpdateChecker::setAutomaticCheckEnabled(bool enabled)
{
    // Written before the comparison, so the setting is stored even when the value in memory
    // already matches.
    if (m_defaults)
        m_defaults->setValue(QLatin1String(enabledKey), enabled);
    if (enabled == m_automatic)
        return;
    m_automatic = enabled;
    Q_EMIT automaticCheckEnabledChanged();
}

UpdateCheckTask* UpdateChecker::check()
{
    // Callers during a running check share its task, so only one request goes out for them.
    if (m_checkTask && m_state.kind == State::Kind::checking)
        return m_checkTask;
    // A finished task lives until the next check starts, so callers should not hold its plain
    // pointer beyond that.
    if (m_checkTask && m_checkTask->isFinished())
        m_checkTask->deleteLater();
    auto* task = new UpdateCheckTask(this);
    m_checkTask = task;
    setState(State::checking());
    performCheck(task);
    return task;
}

UpdateCheckTask* UpdateChecker::checkIfDue()
{
    if (!m_automatic || !m_configuration)
        return nullptr;
    // m_lastCheck moves only when a feed was decoded, so a failed check does not postpone the next
    // automatic one.
    if (m_lastCheck && m_lastCheck->secsTo(now()) < automaticCheckInterval)
        return nullptr;
    return check();
}

void UpdateChecker::skip(const Release& release)
{
    m_skippedBuild = release.build;
    if (m_defaults)
        m_defaults->setValue(QLatin1String(skippedBuildKey), qlonglong(release.build));
    // An offer of this same build on show turns into a skipped result at once. It keeps its
    // original time, because skipping is not a check.
    if (m_state.kind == State::Kind::result && m_state.outcome.kind == UpdateOutcome::Kind::available
        && m_state.outcome.release && m_state.outcome.release->build == release.build)
        setState(State::result(UpdateOutcome::skipped(*m_state.outcome.release), m_state.at));
}

std::optional<Release> UpdateChecker::availableRelease() const
{
    if (m_state.kind == State::Kind::result && m_state.outcome.kind == UpdateOutcome::Kind::available)
        return m_state.outcome.release;
    return std::nullopt;
}

void UpdateChecker::performCheck(UpdateCheckTask* task)
{
    if (!m_configuration || !m_defaults) {
        // Answered through the event loop, like a fetch, so callers always see checking first.
        QMetaObject::invokeMethod(
            this,
            [this, task = QPointer<UpdateCheckTask>(task)] {
                // Said where the user can mend it: the address field of the settings' update section.
                fail(
                    tr("The update check is not configured: enter the feed's address in the \u201CUpdate address\u201D "
                       "field of Settings \u25B8 General."));
                if (task)
                    task->finish();
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(m_configuration->feedURL);
    request.setTransferTimeout(int(m_environment.requestTimeout.count()));
    request.setRawHeader("User-Agent", userAgent);
    const QVariant storedFeed = m_defaults->value(QLatin1String(feedDataKey));
    const QVariant storedTag = m_defaults->value(QLatin1String(etagKey));
    // A 304 carries no document, so the tag is sent only when a saved feed is there to stand in
    // for it.
    if (storedFeed.isValid() && storedTag.isValid())
        request.setRawHeader("If-None-Match", storedTag.toString().toUtf8());

    // The answer may come after the checker or the task has been deleted, hence the guarded
    // pointers; without a checker it is dropped.
    m_environment.transport->fetch(request,
        [checker = QPointer<UpdateChecker>(this), task = QPointer<UpdateCheckTask>(task)](FeedFetchResult result) {
            if (!checker)
                return;
            checker->finishCheck(task, result);
            if (task)
                task->finish();
        });
}

void UpdateChecker::finishCheck(UpdateCheckTask*, const FeedFetchResult& result)
{
    if (result.error) {
        fail(*result.error);
        return;
    }
    const FeedResponse& response = result.response;
    if (!response.isHTTP) {
        fail(tr("The server gave an unexpected answer."));
        return;
    }
    QByteArray document;
    switch (response.status) {
    // Unchanged since the saved copy, which is decoded again because the installed build, the
    // system or the skipped build may differ now.
    case 304: {
        const QVariant stored = m_defaults->value(QLatin1String(feedDataKey));
        if (!stored.isValid()) {
            fail(tr("The server gave an unexpected answer."));
            return;
        }
        document = stored.toByteArray();
        break;
    }
    case 200:
        m_defaults->setValue(QLatin1String(feedDataKey), response.body);
        // Without a new tag the old one must go, as it describes an earlier body than the one just
        // saved.
        if (response.etag)
            m_defaults->setValue(QLatin1String(etagKey), QString::fromUtf8(*response.etag));
        else
            m_defaults->remove(QLatin1String(etagKey));
        document = response.body;
        break;
    // Redirects the transport did not follow end here too, for example as a 302.
    default:
        fail(tr("The server answered %1.").arg(response.status));
        return;
    }

    UpdateFeed feed;
    try {
        feed = UpdateFeed::decode(document);
    } catch (const UpdateFeedError&) {
        // Dropping both makes the next check unconditional; otherwise a 304 could keep returning
        // the same unreadable document.
        m_defaults->remove(QLatin1String(etagKey));
        m_defaults->remove(QLatin1String(feedDataKey));
        fail(tr("The update information could not be read."));
        return;
    }
    const SystemVersion system = m_environment.systemVersion ? m_environment.systemVersion() : SystemVersion::current();
    const UpdateOutcome outcome = UpdateDecision::outcome(
        feed, m_configuration ? m_configuration->app.build : m_app.build, system, m_skippedBuild);
    // Taken once, so the last check and the result carry the same time.
    const QDateTime at = now();
    if (m_lastCheck != at) {
        m_lastCheck = at;
        Q_EMIT lastCheckChanged();
    }
    m_defaults->setValue(QLatin1String(lastCheckKey), at);
    setState(State::result(outcome, at));
}

void UpdateChecker::fail(const QString& message)
{
    setState(State::failed(message, now()));
}

void UpdateChecker::setState(State state)
{
    if (state == m_state)
        return;
    // Assigned before the signal, so slots that read the state see the new one.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void UpdateChecker::setConfiguration(std::optional<Configuration> configuration)
{
    if (configuration == m_configuration)
        return;
    m_configuration = std::move(configuration);
    Q_EMIT configurationChanged();
}

QDateTime UpdateChecker::now() const
{
    return m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc();
}

} // namespace Sollet
