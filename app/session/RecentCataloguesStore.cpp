/*
 * Keeps a list of recently opened catalogues in memory and mirrors it into QSettings as JSON
 * bytes. The constructor decodes and cleans the stored value; later changes go through setEntries,
 * which signals only a real difference, and then save, which rewrites the whole list. resolve
 * turns a bookmark back into a path and passes a stale one to record, the routine add also uses.
 * Duplicates are found by pathKey, not by the raw path.
 */
#include "RecentCataloguesStore.h"

#include "app/session/FileBookmarkService.h"

#include "Branwick/PathForm.h"
#include "Branwick/TestRun.h"

#include <QDir>
#include <QSet>
#include <QSettings>

#include <nlohmann/json.hpp>

#include <string>

namespace Trovella {

namespace {

    bool isLeftByTests(const QString& path)
    {
        // The temporary folder is read once, at the first call. Matching with contains also
        // catches a longer prefix, such as /private/tmp/TrovellaTests-1/a.
        static const QString underTemp = QDir::tempPath() + QStringLiteral("/TrovellaTests-");
        return path.contains(QLatin1String("/tmp/TrovellaTests-"))
            || path.contains(QLatin1String("/tmp/BranwickTests/")) || path.contains(underTemp);
    }

    QString displayName(const QString& path)
    {
        QString trimmed = path;
        // Stops at one character, so "/" alone is kept here and ends up as an empty name.
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        const QString last = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        // A dot in first place is part of the name: "/a/.birds" gives ".birds", while
        // "/a/birds.old.db/" gives "birds.old".
        return dot > 0 ? last.left(dot) : last;
    }

    std::optional<QString> text(const nlohmann::json& object, const char* key)
    {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    }

} // namespace

RecentCataloguesStore::RecentCataloguesStore(QSettings* settings, BookmarkService* bookmarks, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_bookmarks(bookmarks)
{
    const QVariant stored = m_settings->value(QLatin1String(settingsKey));
    if (!stored.isValid())
        return;
    const std::optional<std::vector<Entry>> decoded = decode(stored.toByteArray());
    if (!decoded)
        return;
    m_entries = cleanedEntries(*decoded);
    if (m_entries != *decoded)
        save();
}

RecentCataloguesStore::~RecentCataloguesStore() = default;

RecentCataloguesStore& RecentCataloguesStore::shared()
{
    // Members are destroyed in reverse order, so the store goes before what it points to.
    struct Shared {
        QSettings settings;
        FileBookmarkService bookmarks;
        RecentCataloguesStore store { &settings, &bookmarks };
        // Set once the store is built, so loading and cleaning run under tests too; only record
        // looks at the flag.
        Shared() { store.m_isShared = true; }
    };
    static Shared instance;
    return instance.store;
}

void RecentCataloguesStore::add(const QString& cataloguePath)
{
    record(cataloguePath, QString());
}

void RecentCataloguesStore::record(const QString& cataloguePath, const QString& alsoReplacingKey)
{
    if (m_isShared && Branwick::TestRun::isRunningTests())
        return;
    // Made before the list is touched, so a failure leaves both the list and the settings as they
    // were.
    const std::optional<QByteArray> bookmark = m_bookmarks->createBookmark(cataloguePath);
    if (!bookmark)
        return;
    const QString key = pathKey(cataloguePath);
    std::vector<Entry> list;
    list.reserve(m_entries.size() + 1);
    list.push_back(Entry { displayName(cataloguePath), cataloguePath, *bookmark });
    for (const Entry& entry : m_entries) {
        const QString entryKey = pathKey(entry.path);
        // Recording B into A, B, C gives B, A, C. The isEmpty test keeps an entry whose own key is
        // empty from matching when there is no second key to replace.
        if (entryKey != key && (alsoReplacingKey.isEmpty() || entryKey != alsoReplacingKey))
            list.push_back(entry);
    }
    // Loading does not apply the limit, so more than one entry can be cut here.
    if (list.size() > std::size_t(maximumEntries))
        list.resize(maximumEntries);
    setEntries(std::move(list));
    save();
}

std::optional<QString> RecentCataloguesStore::resolve(const Entry& entry)
{
    const std::optional<BookmarkService::Resolved> resolved = m_bookmarks->resolve(entry.bookmark);
    if (!resolved)
        return std::nullopt;
    if (!m_bookmarks->startAccess(resolved->path))
        return std::nullopt;
    // A catalogue found at a new path replaces its old entry rather than sitting beside it.
    if (resolved->isStale)
        record(resolved->path, pathKey(entry.path));
    // Taken from resolved, not from entry: entry may refer into m_entries, which record can have
    // replaced by now. The path is returned even when no new bookmark could be made.
    return resolved->path;
}

void RecentCataloguesStore::clear()
{
    // No signal when the list is already empty, but save still runs and so replaces a stored value
    // that did not decode.
    setEntries({});
    save();
}

std::vector<RecentCataloguesStore::Entry> RecentCataloguesStore::cleanedEntries(const std::vector<Entry>& entries)
{
    std::vector<Entry> kept;
    QSet<QString> seen;
    for (const Entry& entry : entries) {
        if (isLeftByTests(entry.path))
            continue;
        const QString key = pathKey(entry.path);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back(entry);
    }
    return kept;
}

QString RecentCataloguesStore::pathKey(const QString& path)
{
    // Only one slash goes: "/a/b/" and "/a/b" share a key, "/a/b//" does not. NFC makes a composed
    // and a decomposed accent compare equal.
    return Branwick::PathForm::nfc(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
}

QByteArray RecentCataloguesStore::encode(const std::vector<Entry>& entries)
{
    // ordered_json writes keys as inserted; plain json would sort them and put "bookmark" first.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        nlohmann::ordered_json object;
        object["name"] = entry.name.toStdString();
        object["path"] = entry.path.toStdString();
        object["bookmark"] = entry.bookmark.toBase64().toStdString();
        array.push_back(std::move(object));
    }
    // dump throws on a string that is not valid UTF-8. The empty bytes returned then are not JSON,
    // so decode answers none for them.
    try {
        const std::string json = array.dump();
        return QByteArray(json.data(), qsizetype(json.size()));
    } catch (const nlohmann::json::exception&) {
        return QByteArray();
    }
}

std::optional<std::vector<RecentCataloguesStore::Entry>> RecentCataloguesStore::decode(const QByteArray& bytes)
{
    // With exceptions off, malformed input gives a discarded value, which is no array, so the next
    // check covers both cases.
    const nlohmann::json array = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!array.is_array())
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(array.size());
    for (const nlohmann::json& object : array) {
        // One bad element rejects the whole list; no partial result is returned.
        if (!object.is_object())
            return std::nullopt;
        const std::optional<QString> name = text(object, "name");
        const std::optional<QString> path = text(object, "path");
        const std::optional<QString> bookmark = text(object, "bookmark");
        if (!name || !path || !bookmark)
            return std::nullopt;
        // Without the abort flag Qt would skip invalid characters and return altered bytes as if
        // they were good.
        const QByteArray::FromBase64Result data
            = QByteArray::fromBase64Encoding(bookmark->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!data)
            return std::nullopt;
        entries.push_back(Entry { *name, *path, *data });
    }
    return entries;
}

void RecentCataloguesStore::setEntries(std::vector<Entry> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    // Emitted after the assignment, so a directly connected slot reads the new list; the callers
    // save only afterwards.
    Q_EMIT entriesChanged();
}

void RecentCataloguesStore::save()
{
    m_settings->setValue(QLatin1String(settingsKey), encode(m_entries));
    // Writes to permanent storage now instead of leaving it to a later pass of the event loop.
    m_settings->sync();
}

} // namespace Trovella
