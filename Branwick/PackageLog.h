#pragma once

// The log categories of the library ("regen", "place", ...). They are named after the running
// application, so that the application's own messages and the library's group together: in the
// application "fr.korrin.Trovella.regen", and "fr.korrin.Branwick.regen" in a process that has no
// application identity (tests, tools).
//
// Any thread. The categories live until the process ends.

#include <QLoggingCategory>
#include <QString>

namespace Branwick::PackageLog {

// The reversed organisation domain followed by the application name ("korrin.fr" and "Trovella"
// give "fr.korrin.Trovella"); "fr.korrin.Branwick" when either is not set.
QString subsystem();

// The category subsystem() + "." + name. Its full name is fixed at the first use of name.
const QLoggingCategory& category(const char* name);

} // namespace Branwick::PackageLog
