/*
 * Defines the logging category that ImportLog.h declares.
 */
#include "ImportLog.h"

namespace Trovella {

// Debug messages stay off unless a logging rule enables them.
Q_LOGGING_CATEGORY(importLog, "fr.korrin.Trovella.import", QtInfoMsg)

} // namespace Trovella
