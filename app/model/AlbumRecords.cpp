/*
 * Hashes the sidebar's records and converts their stored text forms: the source of a manual order
 * and an album's query.
 */
#include "Album.h"
#include "AlbumFolder.h"
#include "ManualOrderSource.h"
#include "SidebarEntry.h"

#include "Branwick/DecimalInteger.h"
#include "Branwick/QueryJSON.h"

#include <QHash>

namespace Trovella {

size_t qHash(const StoredSort& sort, size_t seed)
{
    return qHashMulti(seed, Branwick::rawValue(sort.field), sort.ascending, sort.manual);
}

size_t qHash(const Album& album, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, qint64(album.id));
    seed = combine(seed, album.name);
    seed = combine(seed, album.count);
    // No folder hashes as -1, and below an absent text hashes like an empty one. Such collisions
    // cost only speed; equality has to tell the values apart.
    seed = combine(seed, album.folderID ? qint64(*album.folderID) : qint64(-1));
    seed = combine(seed, album.queryJSON.value_or(QString()));
    seed = combine(seed, album.manualSourceRaw.value_or(QString()));
    seed = combine(seed, album.coverItemID ? qint64(*album.coverItemID) : qint64(-1));
    return album.sort ? combine(seed, qHash(*album.sort)) : seed;
}

size_t qHash(const AlbumFolder& folder, size_t seed)
{
    // Hashing has_value() too keeps a folder without a parent apart from one whose parent is 0.
    return qHashMulti(seed, qint64(folder.id), folder.name, folder.collapsed, folder.parentID.has_value(),
        qint64(folder.parentID.value_or(0)));
}

size_t qHash(const SidebarEntryID& entry, size_t seed)
{
    return qHashMulti(seed, int(entry.kind), qint64(entry.id));
}

SidebarEntryID SidebarEntry::id() const
{
    if (const auto* folder = std::get_if<AlbumFolder>(&payload))
        return SidebarEntryID::folder(folder->id);
    return SidebarEntryID::album(std::get<Album>(payload).id);
}

QString ManualOrderSource::storedValue() const
{
    if (kind == Kind::library)
        return QStringLiteral("library");
    return QStringLiteral("album:") + QString::number(albumID);
}

std::optional<ManualOrderSource> ManualOrderSource::fromStoredValue(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    if (*text == QLatin1String("library"))
        return library();
    // The prefix is six characters long: "album:12" leaves "12", which gives album 12. Text that
    // does not parse falls through to nullopt.
    if (text->startsWith(QLatin1String("album:"))) {
        if (auto id = Branwick::parseDecimalInteger(text->mid(6)))
            return album(*id);
    }
    return std::nullopt;
}

void Album::decodeQuery()
{
    // The query is a separate decoded copy, so this must run again after queryJSON changes; absent
    // text clears an earlier query.
    query = queryJSON ? Branwick::QueryJSON::tryRead(queryJSON->toUtf8()) : std::nullopt;
}

} // namespace Trovella
