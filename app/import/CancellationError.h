#pragma once

// Thrown by a long job that stopped because its caller asked it to. Callers tell it apart from a
// failure by its type: a cancelled job reports nothing to the user.
// A plain exception value; any thread.

#include <exception>

namespace Trovella {

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace Trovella
