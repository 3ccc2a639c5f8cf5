#pragma once

// The update feed's format and the release decision: the feed and its releases as decoded from
// the server's JSON document, the version of the running system, the running application, and
// the rules that turn them (with the build the user skipped) into one outcome.
// Plain values: any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace Sollet {

// A system version, major.minor.patch; a parsed one never has a negative component. Ordered
// lexicographically.
struct SystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    auto operator<=>(const SystemVersion&) const = default;

    // One to three decimal integers joined by "." (an optional sign each, no blanks inside, none
    // negative), trimmed first; missing components are 0. Nothing for any other text.
    static std::optional<SystemVersion> parse(const QString& text);
    // The running system's version: the distribution's release number as Qt reports it
    // (QSysInfo::productVersion, "12" on Debian 12, "24.04" on Ubuntu 24.04). A system whose
    // release is no number (a rolling distribution) reads as 0, so only releases that need no
    // particular version are offered to it.
    static SystemVersion current();
    // The running system's name for messages ("Debian", "Ubuntu"), from QSysInfo::productType.
    static QString currentSystemName();
    // 26.0.0 reads "26", 15.4.0 "15.4", 15.0.1 "15.0.1".
    QString description() const;
};

// The running application: its name, its version as shown and its build number.
struct AppInfo {
    QString name;
    QString version;
    std::int64_t build = 0;

    bool operator==(const AppInfo&) const = default;

    // From the values an application declares; a missing version reads "0", and a build that is
    // missing, empty or not a decimal integer reads 0 (so "1.2.3" and "45a" are 0).
    static AppInfo fromDeclared(
        const QString& name, const std::optional<QString>& version, const std::optional<QString>& buildText);
    // "2.3 (45)".
    QString versionDescription() const;
};

struct Release {
    QString version;
    std::int64_t build = 0;
    QString minimumSystemVersion;
    QString date;
    QUrl url;
    std::optional<QUrl> notes;
    std::optional<QString> sha256;

    bool operator==(const Release&) const = default;

    std::int64_t id() const { return build; }
    // The minimum read by SystemVersion::parse; nothing when it does not parse.
    std::optional<SystemVersion> minimumSystem() const;
    // An unparsable minimum is never supported.
    bool isSupported(const SystemVersion& system) const;
    // Midnight UTC of "date" when it is a full ISO 8601 date (YYYY-MM-DD), else nothing.
    std::optional<QDateTime> publishedDate() const;
};

// Why a feed could not be decoded. The text of a malformed feed is for diagnosis only.
struct UpdateFeedError {
    enum class Kind { malformed, unsupportedSchema };
    Kind kind = Kind::malformed;
    QString description; // malformed
    std::int64_t schema = 0; // unsupportedSchema

    bool operator==(const UpdateFeedError&) const = default;
};

struct UpdateFeed {
    std::int64_t schema = 1;
    QString app;
    std::vector<Release> releases;

    bool operator==(const UpdateFeed&) const = default;

    // Throws UpdateFeedError. The schema is read first: a feed of another schema fails as
    // unsupportedSchema whatever else it holds.
    static UpdateFeed decode(const QByteArray& data);
    // The release with the highest build, the first on a tie.
    std::optional<Release> newestRelease() const;
    std::optional<Release> release(std::int64_t build) const;
};

struct UpdateOutcome {
    enum class Kind { available, availableButUnsupported, skipped, upToDate };
    Kind kind = Kind::upToDate;
    std::optional<Release> release; // every kind but upToDate

    bool operator==(const UpdateOutcome&) const = default;

    static UpdateOutcome upToDate() { return {}; }
    static UpdateOutcome available(Release r) { return { Kind::available, std::move(r) }; }
    static UpdateOutcome availableButUnsupported(Release r) { return { Kind::availableButUnsupported, std::move(r) }; }
    static UpdateOutcome skipped(Release r) { return { Kind::skipped, std::move(r) }; }
};

namespace UpdateDecision {
// Throws UpdateFeedError.
UpdateFeed decodeFeed(const QByteArray& data);
// Highest build first; equal builds keep their order.
std::vector<Release> sortedReleases(std::vector<Release> releases);
// The newest release above runningBuild that this system runs (skipped when it is the
// skipped build); when none runs here, the newer release that needs the lowest system.
UpdateOutcome outcome(const UpdateFeed& feed, std::int64_t runningBuild, const SystemVersion& system,
    std::optional<std::int64_t> skippedBuild);
} // namespace UpdateDecision

} // namespace Sollet
