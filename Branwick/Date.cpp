/*
 * Reads the system clock as seconds since 1970, keeping the fractional part.
 */
#include "Date.h"

#include <chrono>

namespace Branwick {

Date Date::now()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    return Date { duration_cast<duration<double>>(since).count() };
}

} // namespace Branwick
