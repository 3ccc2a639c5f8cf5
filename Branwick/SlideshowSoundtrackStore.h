#pragma once

// What a slideshow plays as background music: a mode (off, the chosen files, or the catalogue's own
// audio in the show's scope) and the chosen files, each kept with a bookmark of its own so it can
// be found again. Kept in the preferences under "slideshowSoundtrackMode" (the mode's raw value)
// and "slideshowSoundtrackFiles" (a JSON array of {"name", "path", "bookmark" (base64)}); older
// spellings of the mode are read, never written. Changes are written at once.
//
// Thread affinity: main thread only. One shared store per process (shared()), over the
// application's preferences; tests make their own over other preferences. Under tests the shared
// store never writes.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QSettings;

namespace Branwick {

class SlideshowSoundtrackStore : public QObject {
    Q_OBJECT
public:
    enum class Mode { off, files, audioInScope };
    static QString rawValue(Mode mode);
    // "audioInView" and "catalogueAudio" read as audioInScope; anything unknown reads as off.
    static Mode modeFromStoredValue(const std::optional<QString>& stored);
    static QString title(Mode mode);

    struct Entry {
        QString name;
        QString path;
        QByteArray bookmark;
        bool operator==(const Entry&) const = default;
    };

    static inline const QString modeKey = QStringLiteral("slideshowSoundtrackMode");
    static inline const QString filesKey = QStringLiteral("slideshowSoundtrackFiles");

    // Reads the two keys; an unreadable list reads as empty and is left as stored.
    explicit SlideshowSoundtrackStore(QSettings* preferences, QObject* parent = nullptr);
    static SlideshowSoundtrackStore& shared();

    Mode mode() const { return m_mode; }
    const std::vector<Entry>& entries() const { return m_entries; }
    // files with no chosen file counts as off.
    Mode effectiveMode() const;

    void setMode(Mode mode);
    // Bookmarks each file (one that cannot be bookmarked is left out), moves a path chosen again to
    // the end, stores the list and turns the mode to files.
    void addFiles(const QStringList& paths);
    void clearFiles();
    // The chosen files that can be reached, in list order, and the operation that gives their
    // access back (call it once, when they are no longer played). A stale bookmark is renewed.
    std::pair<QStringList, std::function<void()>> resolveFiles();

    static QByteArray encodeEntries(const std::vector<Entry>& entries);
    static std::optional<std::vector<Entry>> decodeEntries(const QByteArray& data);

    // The bookmark facility: a blob for a path, and the path a blob resolves to with whether it was
    // stale. Linux has no sandbox, so the default blob is the path itself and a stale blob is one
    // whose file has gone.
    struct Resolved {
        QString path;
        bool stale = false;
    };
    std::function<std::optional<QByteArray>(const QString& path)> makeBookmark;
    std::function<std::optional<Resolved>(const QByteArray& bookmark)> resolveBookmark;

Q_SIGNALS:
    void changed(); // mode or entries

private:
    bool refusesWrites() const;
    void saveEntries();

    QSettings* m_preferences;
    Mode m_mode = Mode::off;
    std::vector<Entry> m_entries;
};

} // namespace Branwick
