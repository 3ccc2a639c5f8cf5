/*
 * Builds the JSON text of exported items by hand and streams it through a QSaveFile. Small append
 * functions add strings, numbers and dates to one growing std::string, and an object helper lays
 * members out as the library's pretty printer would. appendItem touches no writer state, so
 * records may be made elsewhere and handed over in batches through writeEncodedRecords. The
 * constructor writes the header, the batches follow, and finish() closes the JSON and commits.
 * Whether an item was already written decides both the text before the first record and the
 * closing text.
 */
#include "CatalogueExportWriter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Trovella {

namespace {
// QFile words its errors with the system's text of errno; when the text is that of the errno
// still set, that number says what happened.
ExportFileError fileError(const QFileDevice& file)
{
    // Taken before anything else runs, because the string conversions below may themselves set
    // errno.
    const int errorNumber = errno;
    const QString text = file.errorString();
    const bool fromErrno = errorNumber != 0 && text.contains(QString::fromLocal8Bit(std::strerror(errorNumber)));
    return ExportFileError(text, fromErrno ? errorNumber : 0);
}

// Accepts just well-formed UTF-8, by the length and range each lead byte allows. C0, C1 and F5 to
// FF start nothing, so a text holding C0 80 fails at its first byte.
bool exportWriterValidUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The bound is tested before the byte is read, so a sequence cut off at the end of the text is
    // refused without reading past it.
    auto continuation = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < size && bytes[at] >= low && bytes[at] <= high;
    };
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // E0 needs a second byte from A0, as E0 80 80 would be an overlong form; ED stops at
            // 9F, as ED A0 80 would be a surrogate half.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 needs a second byte from 90, else the character would fit in three bytes; F4
            // stops at 8F, which ends the range at U+10FFFF.
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// The characters of a JSON string as the library's dump escapes them without ensure_ascii:
// quotes, backslashes and control characters only. Units are UTF-8 bytes, or UTF-16 units that
// are all ASCII.
template <typename Unit> void exportWriterAppendEscaped(std::string& out, const Unit* units, std::size_t size)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + size + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < size; ++i) {
        // Through the unsigned type first, so that a char of 0xC3 stays 0xC3 where char is signed,
        // instead of widening to a huge number.
        const auto c = static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
        if (c >= 0x20 && c != '"' && c != '\\') {
            out.push_back(char(c));
            continue;
        }
        out.push_back('\\');
        switch (c) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '\b':
            out.push_back('b');
            break;
        case '\t':
            out.push_back('t');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\f':
            out.push_back('f');
            break;
        case '\r':
            out.push_back('r');
            break;
        default:
            out.append("u00", 3);
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
            break;
        }
    }
    out.push_back('"');
}

// Text that is not UTF-8 goes through the library, which replaces what it cannot decode.
void exportWriterAppendString(std::string& out, std::string_view utf8)
{
    if (!exportWriterValidUTF8(utf8)) {
        // dump adds the quotes itself, so both ways out of this function append a complete JSON
        // string.
        out += nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    exportWriterAppendEscaped(out, utf8.data(), utf8.size());
}

void exportWriterAppendString(std::string& out, const QString& text)
{
    // Most names and paths are ASCII: their UTF-16 units are their bytes.
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const auto size = std::size_t(text.size());
    bool ascii = true;
    // Stops at the first unit outside ASCII; such a text is converted to UTF-8 below, since its
    // units can't be copied as bytes.
    for (std::size_t i = 0; i < size && ascii; ++i)
        ascii = units[i] < 0x80;
    if (ascii) {
        exportWriterAppendEscaped(out, units, size);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    exportWriterAppendString(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void exportWriterAppendInteger(std::string& out, std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars can't run out of
    // room and its error code needs no look.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

// As the library's dump writes a finite double: the shortest text that reads back the same.
void exportWriterAppendNumber(std::string& out, double value)
{
    // The library's routine takes finite values only. The callers test isfinite before they write
    // the key, as JSON has no form for NaN or infinity.
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, std::size_t(end - digits));
}

// The members of one object at one depth, pretty printed with two spaces a level.
class ExportWriterObject {
public:
    // Keeps a reference to the caller's string. A nested object appends to the same string, so it
    // must be finished before the outer object gets its next member.
    ExportWriterObject(std::string& out, int depth)
        : m_out(out)
        , m_depth(depth)
    {
    }
    // Starts the next member; its value is appended next.
    std::string& key(const char* name)
    {
        // The first member opens the brace and later ones put a comma after the value before them,
        // so no value needs to know whether another follows. At depth 0 the key is indented by 2
        // spaces, at depth 1 by 4.
        m_out.append(m_empty ? "{\n" : ",\n");
        m_empty = false;
        m_out.append(std::size_t(2 * (m_depth + 1)), ' ');
        m_out.push_back('"');
        m_out.append(name);
        m_out.append("\": ", 3);
        return m_out;
    }
    void text(const char* name, const QString& value) { exportWriterAppendString(key(name), value); }
    void text(const char* name, const std::optional<QString>& value)
    {
        if (value)
            text(name, *value);
    }
    void integer(const char* name, std::int64_t value) { exportWriterAppendInteger(key(name), value); }
    void boolean(const char* name, bool value) { key(name).append(value ? "true" : "false"); }
    void number(const char* name, double value) { exportWriterAppendNumber(key(name), value); }
    void date(const char* name, const std::optional<Branwick::Date>& value)
    {
        // Tested before the key is written: once key() has run, a value must follow or the JSON is
        // broken. An unusable date therefore leaves out the whole member.
        if (!value || !std::isfinite(value->secondsSince1970) || !Branwick::Date::inRange(value->secondsSince1970))
            return;
        std::string& out = key(name);
        out.push_back('"');
        appendExportDate(out, *value);
        out.push_back('"');
    }
    void list(const char* name, const std::optional<std::vector<QString>>& values)
    {
        if (!values)
            return;
        std::string& out = key(name);
        // An empty list is written as [] on the key's line, while an absent one has no key at all;
        // a reader can tell the two apart.
        if (values->empty()) {
            out.append("[]", 2);
            return;
        }
        out.append("[\n", 2);
        bool first = true;
        for (const QString& value : *values) {
            if (!first)
                out.append(",\n", 2);
            first = false;
            out.append(std::size_t(2 * (m_depth + 2)), ' ');
            exportWriterAppendString(out, value);
        }
        out.push_back('\n');
        out.append(std::size_t(2 * (m_depth + 1)), ' ');
        out.push_back(']');
    }
    void finish()
    {
        // No brace has been opened yet when no member came, so the pair is written whole. This
        // happens to "pixels" when neither side is known.
        if (m_empty) {
            m_out.append("{}", 2);
            return;
        }
        m_out.push_back('\n');
        m_out.append(std::size_t(2 * m_depth), ' ');
        m_out.push_back('}');
    }

private:
    std::string& m_out;
    int m_depth;
    bool m_empty = true;
};

} // namespace

std::string CatalogueExportWriter::encodeItem(const ExportedItem& item)
{
    std::string record;
    appendItem(record, item);
    // appendItem puts the separator in front of the record; the two bytes of ",\n" are cut off
    // again here.
    return record.substr(std::strlen(separator));
}

void CatalogueExportWriter::appendItem(std::string& out, const ExportedItem& item)
{
    // Each record carries its separator in front, so records can be joined by plain appending.
    // writeEncodedRecords drops the comma of the file's first one.
    out.append(separator);
    // The members in the byte order of their keys, as the JSON value sorts them.
    ExportWriterObject record(out, 0);
    // A new member must go at its sorted place, or the text no longer equals that of encodeRecord:
    // "created" comes before "creator" because e sorts before o, and "event" before "eventDate"
    // because it is a prefix.
    record.list("albums", item.albums);
    if (item.bytes)
        record.integer("bytes", *item.bytes);
    record.date("captureDate", item.captureDate);
    record.list("categories", item.categories);
    record.text("city", item.city);
    record.text("contentHash", item.contentHash);
    // Both numbers or neither: half a position is not written.
    if (item.coordinates && std::isfinite(item.coordinates->latitude) && std::isfinite(item.coordinates->longitude)) {
        ExportWriterObject coordinates(record.key("coordinates"), 1);
        coordinates.number("latitude", item.coordinates->latitude);
        coordinates.number("longitude", item.coordinates->longitude);
        coordinates.finish();
    }
    record.text("copyright", item.copyright);
    record.text("country", item.country);
    record.date("created", item.created);
    record.text("creator", item.creator);
    if (item.duration && std::isfinite(*item.duration))
        record.number("duration", *item.duration);
    record.text("event", item.event);
    record.date("eventDate", item.eventDate);
    record.integer("id", item.id);
    record.boolean("isHidden", item.isHidden);
    record.boolean("isMissing", item.isMissing);
    record.list("keywords", item.keywords);
    record.text("kind", item.kind);
    record.list("labels", item.labels);
    record.text("location", item.location);
    if (item.metadata) {
        nlohmann::detail::serializer<nlohmann::json> serializer(
            nlohmann::detail::output_adapter<char>(record.key("metadata")), ' ',
            nlohmann::json::error_handler_t::replace);
        // Pretty printed, without ASCII escaping, 2 spaces a step and starting from an indent of
        // 2. The members inside "metadata" thus stand at 4 spaces and its closing brace at 2, in
        // line with the record around it.
        serializer.dump(item.metadata->object, true, false, 2, 2);
    }
    record.date("modified", item.modified);
    record.text("name", item.name);
    record.text("path", item.path);
    record.list("people", item.people);
    record.text("pixelHash", item.pixelHash);
    {
        ExportWriterObject pixels(record.key("pixels"), 1);
        if (item.pixels.height)
            pixels.integer("height", *item.pixels.height);
        if (item.pixels.width)
            pixels.integer("width", *item.pixels.width);
        pixels.finish();
    }
    if (item.rating)
        record.integer("rating", *item.rating);
    record.text("relativePath", item.relativePath);
    record.integer("rotation", item.rotation);
    record.text("sourcePath", item.sourcePath);
    record.list("tags", item.tags);
    if (item.thumbnail) {
        ExportWriterObject thumbnail(record.key("thumbnail"), 1);
        const QByteArray base64 = item.thumbnail->jpeg.toBase64();
        exportWriterAppendString(
            thumbnail.key("base64"), std::string_view(base64.constData(), std::size_t(base64.size())));
        thumbnail.integer("height", item.thumbnail->height);
        thumbnail.integer("width", item.thumbnail->width);
        thumbnail.finish();
    }
    record.text("uti", item.uti);
    record.finish();
}

// Creates the file and writes the text up to the items array. If a write throws here, the
// QSaveFile member is destroyed uncommitted, which leaves the destination as it was.
CatalogueExportWriter::CatalogueExportWriter(const QString& destination, const ExportHeader& header)
    : m_file(destination)
{
    // A destination whose folder refuses a file beside it fails rather than being written in place.
    m_file.setDirectWriteFallback(false);
    if (!m_file.open(QIODevice::WriteOnly))
        throw fileError(m_file);
    put(opening);
    put(encodeRecord(exportJSON(header)));
    put(itemsOpener);
}

std::string CatalogueExportWriter::encodeRecord(const nlohmann::json& record)
{
    return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CatalogueExportWriter::put(std::string_view text)
{
    // A short write counts as a failure too, since the rest of the text would be missing from the
    // JSON.
    if (m_file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw fileError(m_file);
}

void CatalogueExportWriter::write(const ExportedItem& item)
{
    std::string record;
    appendItem(record, item);
    writeEncodedRecords(record, 1);
}

void CatalogueExportWriter::writeEncodedRecords(std::string_view records, std::int64_t count)
{
    // With no records the text is empty, and substr(1) below would throw std::out_of_range.
    if (count == 0)
        return;
    // The first record of the file follows the opener with the separator's line feed alone.
    static_assert(std::string_view(separator).substr(1) == std::string_view(firstSeparator));
    // For the first batch ",\n{" becomes "\n{"; a comma right after the opening bracket would not
    // be JSON. The flag and the count change after put, so a write that throws leaves them as they
    // were.
    put(m_wroteAnyItem ? records : records.substr(1));
    m_wroteAnyItem = true;
    m_itemsWritten += count;
}

void CatalogueExportWriter::finish()
{
    // After items the bracket goes on a line of its own; without any it follows the opener
    // directly and makes "[]".
    put(m_wroteAnyItem ? closingAfterItems : closingWithoutItems);
    if (!m_file.commit())
        throw fileError(m_file);
}

void CatalogueExportWriter::abort() noexcept
{
    m_file.cancelWriting();
    m_file.commit(); // after cancelWriting this only removes the file written beside the destination
}

} // namespace Trovella
