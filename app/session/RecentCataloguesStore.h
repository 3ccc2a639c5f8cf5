#pragma once

// The File > Open Recent list: up to ten catalogues, newest first, each with a bookmark so it can
// be found again after a move. Stored in the preferences under "recentCatalogues" as the bytes of a
// JSON array of {"name", "path", "bookmark" (Base64)} objects in that key order; any key order is
// read. Every change is saved at once.
// Thread affinity: GUI thread only. Does not own the settings or the bookmark service; they must
// outlive it. The application's store is shared(), which lives for the process.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QSettings;

namespace Trovella {

class BookmarkService;

class RecentCataloguesStore : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString name;        // last path component without its extension
        QString path;        // as recorded; may end in "/"
        QByteArray bookmark;
        bool operator==(const Entry&) const = default;
    };

    static constexpr int maximumEntries = 10;
    static constexpr const char* settingsKey = "recentCatalogues";

    // Loads and cleans the stored list and writes it back at once when cleaning changed it. A stored
    // value that does not decode loads as empty and stays stored until the next change.
    RecentCataloguesStore(QSettings* settings, BookmarkService* bookmarks, QObject* parent = nullptr);
    ~RecentCataloguesStore() override;

    // The application's store over its default QSettings, created at first use. Under tests it loads
    // but never records. Requires: the application object exists with its names set.
    static RecentCataloguesStore& shared();

    const std::vector<Entry>& entries() const { return m_entries; }
    // The service whose access resolve() starts; whoever stops that access must use the same one.
    BookmarkService* bookmarks() const { return m_bookmarks; }

    // Puts the catalogue at the front, replacing any entry with the same path key, and keeps the ten
    // newest. Records nothing when no bookmark can be made (or for the shared store under tests).
    void add(const QString& cataloguePath);
    // The entry's current path with access started (the caller stops it), or none when the bookmark
    // does not resolve or access cannot be started. A stale bookmark is made again and its entry
    // moves to the front.
    std::optional<QString> resolve(const Entry& entry);
    // Empties the list and stores an empty array.
    void clear();

    // Without catalogues left behind by test runs and without repeated path keys (the first wins);
    // kept entries are not rewritten.
    static std::vector<Entry> cleanedEntries(const std::vector<Entry>& entries);
    // One trailing "/" removed, then NFC, so equal keys mean canonically equivalent paths.
    static QString pathKey(const QString& path);
    // Empty bytes when the list cannot be encoded.
    static QByteArray encode(const std::vector<Entry>& entries);
    // None unless the bytes are a JSON array of entries, each with text "name", "path" and a
    // Base64 "bookmark".
    static std::optional<std::vector<Entry>> decode(const QByteArray& bytes);

Q_SIGNALS:
    // Only when entries() really changed.
    void entriesChanged();

private:
    void record(const QString& cataloguePath, const QString& alsoReplacingKey);
    void setEntries(std::vector<Entry> entries);
    void save();

    QSettings* m_settings;
    BookmarkService* m_bookmarks;
    bool m_isShared = false;
    std::vector<Entry> m_entries;
};

} // namespace Trovella
