#pragma once

// The log category of the catalogue session and its parts.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(sessionLog)
