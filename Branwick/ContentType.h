#pragma once

// A file's type as the catalogue records it: a uniform type identifier ("public.jpeg",
// "com.canon.cr2-raw-image") and the broad types it conforms to. Types come from the
// shared-mime-info database through a table of our own; MIME types the table does not name get an
// identifier made from the MIME name, "org.freedesktop.mime.<media>.<subtype>", so every type has
// one and it can be looked up again.
//
// A plain value. The lookups run on any thread (QMimeDatabase locks inside) and never throw.

#include <QFlags>
#include <QString>
#include <QStringList>

#include <optional>

namespace Branwick {

struct ContentType {
    // Each flag set carries its supertypes: rawImage comes with image, video with movie.
    enum class Conformance : unsigned {
        image = 0x1,
        rawImage = 0x2,
        movie = 0x4,
        video = 0x8,
        audio = 0x10,
    };
    Q_DECLARE_FLAGS(Conformances, Conformance)

    QString identifier;
    Conformances conformance;

    bool conformsTo(Conformance type) const { return conformance.testFlag(type); }

    struct NameMatch;
    static NameMatch matchName(const QString& fileName);

    // The type of the regular file at path. Its name decides when it names exactly one type; only a
    // name that names none or several makes us read the file's first bytes. An unreadable file of
    // unknown name is "public.data".
    static ContentType forFile(const QString& path);
    // The same, given what matchName() said of the file's name (kept by callers that type many
    // files of similar names).
    static ContentType forFile(const QString& path, const NameMatch& byName);
    // The type an identifier made by this class names; none for an identifier we do not know.
    static std::optional<ContentType> fromIdentifier(const QString& identifier);
    // The localized description of the type an identifier names ("JPEG image"); none for an
    // identifier we do not know or a type without one.
    static std::optional<QString> description(const QString& identifier);
    // The file name patterns ("*.mp3") of every audio type the catalogue takes in, sorted, for
    // file dialogs.
    static QStringList audioFilePatterns();

    bool operator==(const ContentType&) const = default;
};

// What a file name tells without touching the file: its type, or else the MIME types it matches
// (none or several, sorted), which only the content can settle.
struct ContentType::NameMatch {
    std::optional<ContentType> type;
    QStringList candidates;
    bool operator==(const NameMatch&) const = default;
};

} // namespace Branwick

Q_DECLARE_OPERATORS_FOR_FLAGS(Branwick::ContentType::Conformances)
