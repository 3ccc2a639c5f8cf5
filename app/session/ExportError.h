#pragma once

// A failure inside an export run that is not the file's; description() follows "Couldn't export: ".
//
// Thread affinity: any (thrown on the run's thread, described on the main thread). Owner: none.

#include <QString>

#include <stdexcept>

namespace Trovella {

class ExportError : public std::runtime_error {
public:
    enum class Kind { readFailed, catalogueChanged };
    ExportError(Kind kind, const QString& detail = {});
    Kind kind() const { return m_kind; }
    const QString& description() const { return m_description; }

private:
    Kind m_kind;
    QString m_description;
};

} // namespace Trovella
