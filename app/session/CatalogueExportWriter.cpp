#include "CatalogueExportWriter.h"

#include <cerrno>
#include <cstring>

namespace Trovella {

namespace {
// QFile words its errors with the system's text of errno; when the text is that of the errno
// still set, that number says what happened.
ExportFileError fileError(const QFileDevice& file)
{
    const int errorNumber = errno;
    const QString text = file.errorString();
    const bool fromErrno = errorNumber != 0 && text.contains(QString::fromLocal8Bit(std::strerror(errorNumber)));
    return ExportFileError(text, fromErrno ? errorNumber : 0);
}
} // namespace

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

void CatalogueExportWriter::put(const std::string& text)
{
    if (m_file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw fileError(m_file);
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
        throw fileError(m_file);
}

void CatalogueExportWriter::abort() noexcept
{
    m_file.cancelWriting();
    m_file.commit(); // after cancelWriting this only removes the file written beside the destination
}

} // namespace Trovella
