#include "CatalogueExportWriter.h"

namespace Trovella {

CatalogueExportWriter::CatalogueExportWriter(const QString& destination, const ExportHeader& header)
    : m_file(destination)
{
    // A destination whose folder refuses a file beside it fails rather than being written in place.
    m_file.setDirectWriteFallback(false);
    if (!m_file.open(QIODevice::WriteOnly))
        throw ExportFileError(m_file.errorString());
    put(opening);
    put(encodeRecord(exportJSON(header)));
    put(itemsOpener);
}

std::string CatalogueExportWriter::encodeRecord(const nlohmann::json& record)
{
    return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CatalogueExportWriter::put(const std::string& text)
{
    if (m_file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw ExportFileError(m_file.errorString());
}

void CatalogueExportWriter::write(const ExportedItem& item)
{
    writeEncoded(encodeItem(item));
}

void CatalogueExportWriter::writeEncoded(const std::string& record)
{
    put(m_wroteAnyItem ? separator : firstSeparator);
    put(record);
    m_wroteAnyItem = true;
    ++m_itemsWritten;
}

void CatalogueExportWriter::finish()
{
    put(m_wroteAnyItem ? closingAfterItems : closingWithoutItems);
    if (!m_file.commit())
        throw ExportFileError(m_file.errorString());
}

void CatalogueExportWriter::abort() noexcept
{
    m_file.cancelWriting();
    m_file.commit(); // after cancelWriting this only removes the file written beside the destination
}

} // namespace Trovella
