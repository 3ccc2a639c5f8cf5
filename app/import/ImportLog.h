#pragma once

// The log category of folder and file imports, "fr.korrin.Trovella.import", info level and up.
// Any thread.

#include <QLoggingCategory>

namespace Trovella {

Q_DECLARE_LOGGING_CATEGORY(importLog)

} // namespace Trovella
