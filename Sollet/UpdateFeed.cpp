/*
 * Turns the bytes of a JSON feed into Release values and picks one update outcome for the running
 * build. Decoding is strict: the field helpers throw through malformed at the first missing or
 * mistyped key, so a caller gets a whole feed or an UpdateFeedError, never a partial feed. The
 * minimum system version and the date stay text in Release and are parsed at each query, so a bad
 * one affects only its own release. UpdateDecision::outcome then filters and sorts the releases
 * and weighs them against the system version and the skipped build. No state is kept between
 * calls.
 */
#include "UpdateFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace Sollet {

namespace {

// An optional sign, then ASCII digits only, without overflow.
std::optional<std::int64_t> parseDecimal(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == u'+' || text[index] == u'-')) {
        negative = text[index] == u'-';
        ++index;
    }
    // Catches both an empty text and a lone sign, which leave no digit to read.
    if (index == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // The bound is tested before multiplying, since signed overflow is undefined. At
        // -922337203685477580 a digit 8 still fits and gives the lowest value; a digit 9 moves the
        // bound to -922337203685477579, so it is refused.
        const int digit = c - u'0';
        // Accumulated as a negative number so that the lowest value fits too.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // The lowest value has no positive counterpart: 9223372036854775808 is refused here, while
    // -9223372036854775808 is returned.
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Being noreturn, it lets the callers carry on after a failed check without a return of their own.
[[noreturn]] void malformed(const QString& description)
{
    throw UpdateFeedError { UpdateFeedError::Kind::malformed, description, 0 };
}

std::int64_t integerField(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        malformed(QStringLiteral("%1: the key \"%2\" is missing").arg(where, key));
    // JSON has one number type; an integer is a number without a fraction that fits 64 bits.
    const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
    // The lowest 64-bit value doubles as the "not an integer" mark, so the comparison with the
    // double tells the two apart. For 1.5 the mark comes back and differs from 1.5, which is
    // malformed; a real lowest value equals it and passes. 3.0 has no fraction and reads as 3.
    if (!value.isDouble() || (integer == std::numeric_limits<qint64>::min() && value.toDouble() != double(integer)))
        malformed(QStringLiteral("%1: \"%2\" is not an integer").arg(where, key));
    return integer;
}

// A JSON null is present but no string, so it fails here as "not a text"; optionalTextField takes
// it as absent.
QString textField(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        malformed(QStringLiteral("%1: the key \"%2\" is missing").arg(where, key));
    if (!value.isString())
        malformed(QStringLiteral("%1: \"%2\" is not a text").arg(where, key));
    return value.toString();
}

// Absent and null both mean nothing, but a value of another type still fails the whole decode
// instead of being ignored.
std::optional<QString> optionalTextField(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        malformed(QStringLiteral("%1: \"%2\" is not a text").arg(where, key));
    return value.toString();
}

// Strict mode refuses bad syntax where Qt's tolerant mode would repair it. Only syntax is checked
// here; scheme and host are not looked at.
QUrl urlFromText(const QString& text, const QString& key, const QString& where)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        malformed(QStringLiteral("%1: \"%2\" is not a URL").arg(where, key));
    return url;
}

// The index goes into each message, as in "releases[2]: the key "build" is missing". One bad
// release fails the whole feed.
Release decodeRelease(const QJsonValue& value, qsizetype index)
{
    const QString where = QStringLiteral("releases[%1]").arg(index);
    if (!value.isObject())
        malformed(QStringLiteral("%1 is not an object").arg(where));
    const QJsonObject object = value.toObject();
    Release release;
    release.version = textField(object, QStringLiteral("version"), where);
    release.build = integerField(object, QStringLiteral("build"), where);
    release.minimumSystemVersion = textField(object, QStringLiteral("minimumSystemVersion"), where);
    release.date = textField(object, QStringLiteral("date"), where);
    release.url = urlFromText(textField(object, QStringLiteral("url"), where), QStringLiteral("url"), where);
    if (const auto notes = optionalTextField(object, QStringLiteral("notes"), where))
        release.notes = urlFromText(*notes, QStringLiteral("notes"), where);
    release.sha256 = optionalTextField(object, QStringLiteral("sha256"), where);
    return release;
}

} // namespace

// --- SystemVersion ---

std::optional<SystemVersion> SystemVersion::parse(const QString& text)
{
    // Empty parts are kept so that "15..1" and "15." fail on their empty piece instead of reading
    // as shorter versions. "15.4" fills two components and leaves patch at 0.
    const QStringList pieces = text.trimmed().split(u'.', Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    std::int64_t components[3] = { 0, 0, 0 };
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const std::optional<std::int64_t> value = parseDecimal(pieces[index]);
        if (!value || *value < 0)
            return std::nullopt;
        components[index] = *value;
    }
    return SystemVersion { components[0], components[1], components[2] };
}

SystemVersion SystemVersion::current()
{
    return parse(QSysInfo::productVersion()).value_or(SystemVersion {});
}

QString SystemVersion::currentSystemName()
{
    QString name = QSysInfo::productType();
    // The empty test also guards name[0] below, which needs at least one character.
    if (name.isEmpty() || name == QLatin1String("unknown"))
        return QStringLiteral("Linux");
    name[0] = name[0].toUpper();
    return name;
}

QString SystemVersion::description() const
{
    // Patch is tested first, so a zero minor is still printed when a patch follows it; dropping it
    // would turn 15.0.1 into 15.1.
    if (patch != 0)
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (minor != 0)
        return QStringLiteral("%1.%2").arg(major).arg(minor);
    return QString::number(major);
}

// --- AppInfo ---

AppInfo AppInfo::fromDeclared(
    const QString& name, const std::optional<QString>& version, const std::optional<QString>& buildText)
{
    AppInfo info;
    info.name = name;
    info.version = version.value_or(QStringLiteral("0"));
    // With a build of 0, outcome counts each release with a positive build as newer.
    if (buildText)
        info.build = parseDecimal(*buildText).value_or(0);
    return info;
}

QString AppInfo::versionDescription() const
{
    return QStringLiteral("%1 (%2)").arg(version).arg(build);
}

// --- Release ---

std::optional<SystemVersion> Release::minimumSystem() const
{
    return SystemVersion::parse(minimumSystemVersion);
}

bool Release::isSupported(const SystemVersion& system) const
{
    const std::optional<SystemVersion> minimum = minimumSystem();
    return minimum && *minimum <= system;
}

std::optional<QDateTime> Release::publishedDate() const
{
    // The length is tested first, so the two index reads stay in range. The shape test alone lets
    // "2025-02-30" through; the validity check below refuses it.
    if (date.size() != 10 || date[4] != u'-' || date[7] != u'-')
        return std::nullopt;
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

// --- UpdateFeed ---

UpdateFeed UpdateFeed::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(error.errorString());
    if (!document.isObject())
        malformed(QStringLiteral("the document is not an object"));
    const QJsonObject object = document.object();

    const std::int64_t schema = integerField(object, QStringLiteral("schema"), QStringLiteral("feed"));
    if (schema != 1)
        throw UpdateFeedError { UpdateFeedError::Kind::unsupportedSchema, {}, schema };

    UpdateFeed feed;
    feed.schema = schema;
    feed.app = textField(object, QStringLiteral("app"), QStringLiteral("feed"));
    const QJsonValue releases = object.value(QStringLiteral("releases"));
    if (releases.isUndefined())
        malformed(QStringLiteral("feed: the key \"releases\" is missing"));
    if (!releases.isArray())
        malformed(QStringLiteral("feed: \"releases\" is not an array"));
    // An empty array is a valid feed, for which outcome reports upToDate.
    const QJsonArray list = releases.toArray();
    feed.releases.reserve(std::size_t(list.size()));
    for (qsizetype index = 0; index < list.size(); ++index)
        feed.releases.push_back(decodeRelease(list[index], index));
    return feed;
}

std::optional<Release> UpdateFeed::newestRelease() const
{
    // Points into releases, so nothing is copied until the return. The strict comparison below
    // keeps the first of equal builds.
    const Release* newest = nullptr;
    for (const Release& release : releases) {
        if (!newest || release.build > newest->build)
            newest = &release;
    }
    return newest ? std::optional<Release>(*newest) : std::nullopt;
}

std::optional<Release> UpdateFeed::release(std::int64_t build) const
{
    const auto found
        = std::find_if(releases.begin(), releases.end(), [build](const Release& r) { return r.build == build; });
    return found == releases.end() ? std::nullopt : std::optional<Release>(*found);
}

// --- UpdateDecision ---

UpdateFeed UpdateDecision::decodeFeed(const QByteArray& data)
{
    return UpdateFeed::decode(data);
}

std::vector<Release> UpdateDecision::sortedReleases(std::vector<Release> releases)
{
    std::stable_sort(
        releases.begin(), releases.end(), [](const Release& a, const Release& b) { return a.build > b.build; });
    return releases;
}

// Running build 45 on system 15.4, with builds 44, 46 (needs 15) and 47 (needs 16): 44 is dropped,
// 47 is passed over as unsupported, and 46 is available. If 46 is the skipped build, the outcome
// is skipped; if 47 is, 46 stays available.
UpdateOutcome UpdateDecision::outcome(const UpdateFeed& feed, std::int64_t runningBuild, const SystemVersion& system,
    std::optional<std::int64_t> skippedBuild)
{
    std::vector<Release> candidates = sortedReleases(feed.releases);
    std::erase_if(candidates, [runningBuild](const Release& r) { return r.build <= runningBuild; });
    if (candidates.empty())
        return UpdateOutcome::upToDate();

    for (const Release& candidate : candidates) {
        if (!candidate.isSupported(system))
            continue;
        // The search ends at the first release that runs here, even a skipped one, so skipping a
        // release does not bring up an older one in its place.
        if (skippedBuild && *skippedBuild == candidate.build)
            return UpdateOutcome::skipped(candidate);
        return UpdateOutcome::available(candidate);
    }

    // None runs here: the one that needs the least, the higher build on a tie (the sort puts it first).
    const Release* chosen = nullptr;
    std::optional<SystemVersion> chosenMinimum;
    for (const Release& candidate : candidates) {
        // With 48 needing 17 and both 47 and 46 needing 16, the strict comparison moves from 48 to
        // 47 and stays there. A minimum that does not parse cannot be ranked and is passed over.
        const std::optional<SystemVersion> minimum = candidate.minimumSystem();
        if (minimum && (!chosenMinimum || *minimum < *chosenMinimum)) {
            chosen = &candidate;
            chosenMinimum = minimum;
        }
    }
    // If no minimum parses, the highest build stands in; candidates is known not to be empty here.
    return UpdateOutcome::availableButUnsupported(chosen ? *chosen : candidates.front());
}

} // namespace Sollet
