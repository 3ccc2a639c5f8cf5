#pragma once

// Thrown by long operations of the library when their caller asked them to stop (a requested stop
// token). What was stored before the stop stays; callers treat it as "stopped", never as a failure
// to report. A plain value; any thread.

#include <exception>

namespace Branwick {

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace Branwick
