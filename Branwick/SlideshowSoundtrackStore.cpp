/*
 * Holds the slideshow's music choice in memory and copies it to the preferences, if there are any.
 * The constructor loads the mode and the list once; later reads use the fields in memory.
 * setMode(), addFiles() and clearFiles() first ask refusesWrites(), signal only a real difference,
 * and store the value either way. The last two leave the mode to setMode(), so one call can signal
 * twice. resolveFiles() turns the bookmarks back into paths when music is to be played.
 */
#include "SlideshowSoundtrackStore.h"

#include "TestRun.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace Branwick {

QString SlideshowSoundtrackStore::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::files:
        return QStringLiteral("files");
    case Mode::audioInScope:
        return QStringLiteral("audioInScope");
    case Mode::off:
        break;
    }
    return QStringLiteral("off");
}

SlideshowSoundtrackStore::Mode SlideshowSoundtrackStore::modeFromStoredValue(const std::optional<QString>& stored)
{
    if (!stored)
        return Mode::off;
    if (*stored == QLatin1String("files"))
        return Mode::files;
    if (*stored == QLatin1String("audioInScope") || *stored == QLatin1String("audioInView")
        || *stored == QLatin1String("catalogueAudio"))
        return Mode::audioInScope;
    return Mode::off;
}

QString SlideshowSoundtrackStore::title(Mode mode)
{
    switch (mode) {
    case Mode::files:
        return QStringLiteral("Chosen Files");
    case Mode::audioInScope:
        return QStringLiteral("Use Catalogue Audio");
    case Mode::off:
        break;
    }
    return QStringLiteral("Off");
}

SlideshowSoundtrackStore::SlideshowSoundtrackStore(QSettings* preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    makeBookmark = [](const QString& path) -> std::optional<QByteArray> {
        const QFileInfo info(path);
        if (!info.isFile())
            return std::nullopt;
        // Stored as an absolute path, so it still resolves when the working directory is another
        // one.
        return info.absoluteFilePath().toUtf8();
    };
    // A file that has gone gives no value here, not a stale result, so with this resolver
    // resolveFiles() skips the entry and renews nothing.
    resolveBookmark = [](const QByteArray& bookmark) -> std::optional<Resolved> {
        const QString path = QString::fromUtf8(bookmark);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return std::nullopt;
        return Resolved { path, false };
    };
    // Without preferences the store works in memory only. Both callbacks are set by now, so files
    // can still be added and resolved.
    if (!m_preferences)
        return;
    const QVariant mode = m_preferences->value(modeKey);
    m_mode = modeFromStoredValue(mode.isValid() ? std::optional<QString>(mode.toString()) : std::nullopt);
    const QVariant files = m_preferences->value(filesKey);
    if (files.isValid()) {
        if (auto entries = decodeEntries(files.toByteArray()))
            m_entries = std::move(*entries);
    }
}

SlideshowSoundtrackStore& SlideshowSoundtrackStore::shared()
{
    // Neither object is ever deleted, so the store stays valid for code that runs late in process
    // exit.
    static auto* preferences = new QSettings;
    static auto* store = new SlideshowSoundtrackStore(preferences);
    return *store;
}

bool SlideshowSoundtrackStore::refusesWrites() const
{
    // The test check comes first, so in an ordinary run a write to another store does not create
    // the shared one.
    return TestRun::isRunningTests() && this == &shared();
}

SlideshowSoundtrackStore::Mode SlideshowSoundtrackStore::effectiveMode() const
{
    // m_mode itself is left as it is; only this answer depends on the list.
    return m_mode == Mode::files && m_entries.empty() ? Mode::off : m_mode;
}

void SlideshowSoundtrackStore::setMode(Mode mode)
{
    if (refusesWrites())
        return;
    const bool change = mode != m_mode;
    m_mode = mode;
    // Written even when the mode is the same, so a stored "audioInView" becomes "audioInScope"
    // without a signal.
    if (m_preferences)
        m_preferences->setValue(modeKey, rawValue(mode));
    if (change)
        Q_EMIT changed();
}

void SlideshowSoundtrackStore::addFiles(const QStringList& paths)
{
    if (refusesWrites())
        return;
    std::vector<Entry> entries = m_entries;
    for (const QString& path : paths) {
        // The bookmark is made before the old entry is removed, so a path that fails now keeps the
        // entry it had.
        const std::optional<QByteArray> bookmark = makeBookmark ? makeBookmark(path) : std::nullopt;
        if (!bookmark)
            continue;
        // With A, B in the list, adding A gives B, A. Adding B again with an equal bookmark gives
        // the same list and no signal.
        std::erase_if(entries, [&](const Entry& e) { return e.path == path; });
        entries.push_back(Entry { QFileInfo(path).fileName(), path, *bookmark });
    }
    if (entries != m_entries) {
        m_entries = std::move(entries);
        Q_EMIT changed();
    }
    saveEntries();
    setMode(Mode::files);
}

void SlideshowSoundtrackStore::clearFiles()
{
    if (refusesWrites())
        return;
    if (!m_entries.empty()) {
        m_entries.clear();
        Q_EMIT changed();
    }
    saveEntries();
    // Only files mode depends on the list; audioInScope survives the clearing.
    if (m_mode == Mode::files)
        setMode(Mode::off);
}

std::pair<QStringList, std::function<void()>> SlideshowSoundtrackStore::resolveFiles()
{
    QStringList paths;
    bool renewed = false;
    for (Entry& entry : m_entries) {
        const std::optional<Resolved> resolved = resolveBookmark ? resolveBookmark(entry.bookmark) : std::nullopt;
        // The entry stays in the list, so it plays again once its file can be reached.
        if (!resolved)
            continue;
        paths.append(resolved->path);
        if (resolved->stale && makeBookmark) {
            if (std::optional<QByteArray> fresh = makeBookmark(resolved->path)) {
                entry.bookmark = *fresh;
                renewed = true;
            }
        }
    }
    // Signalled after the loop, so a listener that changes the list cannot disturb the iteration.
    if (renewed) {
        Q_EMIT changed();
        if (!refusesWrites())
            saveEntries();
    }
    // Nothing is held open on Linux, so there is no access to give back.
    return { paths, [] {} };
}

void SlideshowSoundtrackStore::saveEntries()
{
    if (m_preferences)
        m_preferences->setValue(filesKey, encodeEntries(m_entries));
}

QByteArray SlideshowSoundtrackStore::encodeEntries(const std::vector<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        QJsonObject object;
        object.insert(QStringLiteral("name"), entry.name);
        object.insert(QStringLiteral("path"), entry.path);
        // A bookmark may hold any bytes, which a JSON string cannot carry as they are; base64
        // keeps it to ASCII.
        object.insert(QStringLiteral("bookmark"), QString::fromLatin1(entry.bookmark.toBase64()));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<SlideshowSoundtrackStore::Entry>> SlideshowSoundtrackStore::decodeEntries(
    const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty data is a parse error and gives no value, while "[]" gives an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<Entry> entries;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue path = object.value(QStringLiteral("path"));
        const QJsonValue bookmark = object.value(QStringLiteral("bookmark"));
        // One malformed element rejects the whole list, so a caller never gets part of it.
        if (!value.isObject() || !name.isString() || !path.isString() || !bookmark.isString())
            return std::nullopt;
        // Without the abort option, Qt skips invalid characters and would return altered bytes as
        // a success.
        const auto decoded = QByteArray::fromBase64Encoding(
            bookmark.toString().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        entries.push_back(Entry { name.toString(), path.toString(), *decoded });
    }
    return entries;
}

} // namespace Branwick
