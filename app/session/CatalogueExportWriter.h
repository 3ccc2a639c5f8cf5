#pragma once

// Streams an export file: the opening text and the header record at creation, then one record per
// item, then the closing text. Records are written as they come, so memory stays flat however
// many items are written. The file is written beside its destination and renamed over it only by
// a successful finish(): a file already at the destination survives a failure or a stop, and an
// abandoned export leaves nothing behind.
//
// Thread affinity: one thread at a time (the export run's). Owner: the export run. Destruction
// without finish() discards what was written.

#include "ExportedItem.h"

#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Trovella {

// A file that could not be created, written or closed; description() is the platform's text, and
// errorNumber() the errno behind it when that text is known to come from one (else 0).
class ExportFileError : public std::runtime_error {
public:
    explicit ExportFileError(const QString& description, int errorNumber = 0)
        : std::runtime_error(description.toStdString())
        , m_description(description)
        , m_errorNumber(errorNumber)
    {
    }
    const QString& description() const { return m_description; }
    int errorNumber() const { return m_errorNumber; }

private:
    QString m_description;
    int m_errorNumber;
};

class CatalogueExportWriter {
public:
    // The framing around the records.
    static constexpr const char* opening = "{\n  \"export\": ";
    static constexpr const char* itemsOpener = ",\n  \"items\": [";
    static constexpr const char* firstSeparator = "\n";
    static constexpr const char* separator = ",\n";
    static constexpr const char* closingAfterItems = "\n  ]\n}\n";
    static constexpr const char* closingWithoutItems = "]\n}\n";

    // Opens the file beside destination and writes everything up to the items array opener.
    // Throws ExportFileError.
    CatalogueExportWriter(const QString& destination, const ExportHeader& header);
    CatalogueExportWriter(const CatalogueExportWriter&) = delete;
    CatalogueExportWriter& operator=(const CatalogueExportWriter&) = delete;

    // Appends one item record. Throws ExportFileError; the counts are then unchanged.
    void write(const ExportedItem& item);
    // The same for count records made by appendItem, which may run on any thread, in one write.
    void writeEncodedRecords(std::string_view records, std::int64_t count);
    // Appends a separator and the item's record to out, the record as encodeRecord(exportJSON(item))
    // writes it, without building its JSON value.
    static void appendItem(std::string& out, const ExportedItem& item);
    // The record alone.
    static std::string encodeItem(const ExportedItem& item);
    // Writes the closing text and renames the file over the destination. Throws ExportFileError.
    void finish();
    // Discards the file; never fails.
    void abort() noexcept;

    std::int64_t itemsWritten() const { return m_itemsWritten; }

    // One record as the file holds it: pretty printed with two spaces per level, keys ascending,
    // "/" unescaped, UTF-8 (a byte sequence that is not UTF-8 becomes U+FFFD), no final line feed.
    static std::string encodeRecord(const nlohmann::json& record);

private:
    void put(std::string_view text);

    QSaveFile m_file;
    bool m_wroteAnyItem = false;
    std::int64_t m_itemsWritten = 0;
};

} // namespace Trovella
