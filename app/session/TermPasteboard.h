#pragma once

// Copying and pasting term lists (keywords, people, categories) between items, windows and other
// applications. A copy writes the values twice: as JSON under "fr.korrin.Trovella.terms",
// remembering the field they came from, and as plain text joined with ", ". A paste prefers the
// JSON and otherwise splits plain text at commas and line breaks.
//
// Thread affinity: the pasteboard functions on the GUI thread; the rest on any thread.

#include "app/model/AnnotationField.h"

#include <QMimeData>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QClipboard;

namespace Trovella::TermPasteboard {

inline const QString mimeType = QStringLiteral("fr.korrin.Trovella.terms");

struct Payload {
    std::optional<QString> field; // a TermField raw value
    QStringList values;
    bool operator==(const Payload&) const = default;
};

// The pasteboard contents of the values, each trimmed (blank ones dropped, order and repeats
// kept); none when no value is left.
std::unique_ptr<QMimeData> mimeData(const QStringList& values, TermField field);
// Replaces the pasteboard's contents with mimeData(); leaves them alone when there is none.
void copy(const QStringList& values, TermField field, QClipboard& pasteboard);
// The JSON payload as written, when it decodes with at least one value; else the pieces of the
// plain text, trimmed, blank ones dropped, without a field; else none.
std::optional<Payload> paste(const QMimeData* data);
std::optional<Payload> paste(const QClipboard& pasteboard);
// The text's pieces between commas and line breaks (CR LF counts once); empty pieces left out.
QStringList parsePlainList(const QString& text);

} // namespace Trovella::TermPasteboard
