/*
 * Turns term lists into clipboard data and back, holding no state of its own. Copying trims the
 * values once and builds both forms from the same list. Pasting tries the JSON form first, and
 * whatever makes it unusable leads on to the plain text, which is split and then trimmed.
 */
#include "TermPasteboard.h"

#include <QClipboard>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

namespace Trovella::TermPasteboard {

namespace {

// Takes the first code point of a grapheme. CR LF is one grapheme starting with CR, which is why
// it separates only once.
bool isSeparator(char32_t first)
{
    switch (first) {
    case U',':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        return false;
    }
}

QStringList cleaned(const QStringList& values)
{
    QStringList kept;
    for (const QString& value : values) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            kept.push_back(trimmed);
    }
    return kept;
}

} // namespace

std::unique_ptr<QMimeData> mimeData(const QStringList& values, TermField field)
{
    const QStringList kept = cleaned(values);
    if (kept.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    nlohmann::ordered_json payload;
    payload["field"] = rawValue(field).toStdString();
    payload["values"] = nlohmann::ordered_json::array();
    for (const QString& value : kept)
        payload["values"].push_back(value.toStdString());
    data->setData(mimeType, QByteArray::fromStdString(payload.dump()));
    // The text form loses the limits of a value that holds a comma: "Paris, France" comes back as
    // two pieces from here, but as one from the JSON.
    data->setText(kept.join(QStringLiteral(", ")));
    return data;
}

void copy(const QStringList& values, TermField field, QClipboard& pasteboard)
{
    // The clipboard takes ownership of the data, hence the release.
    if (std::unique_ptr<QMimeData> data = mimeData(values, field))
        pasteboard.setMimeData(data.release());
}

std::optional<Payload> paste(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    if (data->hasFormat(mimeType)) {
        const QByteArray bytes = data->data(mimeType);
        // With exceptions switched off, malformed bytes give a discarded value, which fails the
        // is_object() test below.
        const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (json.is_object() && json.contains("values") && json.at("values").is_array()) {
            Payload payload;
            bool valid = true;
            if (json.contains("field")) {
                if (json.at("field").is_string())
                    payload.field = QString::fromStdString(json.at("field").get<std::string>());
                else
                    valid = false;
            }
            // One value that is not a string rejects the whole payload, so a paste never delivers
            // part of the JSON list.
            for (const auto& value : json.at("values")) {
                if (!value.is_string()) {
                    valid = false;
                    break;
                }
                payload.values.push_back(QString::fromStdString(value.get<std::string>()));
            }
            if (valid && !payload.values.isEmpty())
                return payload;
        }
    }
    if (data->hasText()) {
        const QStringList pieces = cleaned(parsePlainList(data->text()));
        if (!pieces.isEmpty())
            return Payload { std::nullopt, pieces };
    }
    return std::nullopt;
}

std::optional<Payload> paste(const QClipboard& pasteboard)
{
    return paste(pasteboard.mimeData());
}

QStringList parsePlainList(const QString& text)
{
    QStringList pieces;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype pieceStart = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0)
            end = text.size();
        const char32_t first = QStringView(text).mid(start, end - start).toUcs4().value(0);
        if (isSeparator(first)) {
            // With "a,,b" the first comma closes "a" and moves pieceStart to 2; the second starts
            // at 2 as well, so no empty piece is added.
            if (start > pieceStart)
                pieces.push_back(text.mid(pieceStart, start - pieceStart));
            pieceStart = end;
        }
        start = end;
    }
    // The last piece has no separator after it. For "a," pieceStart equals the size and nothing is
    // added.
    if (text.size() > pieceStart)
        pieces.push_back(text.mid(pieceStart));
    return pieces;
}

} // namespace Trovella::TermPasteboard
