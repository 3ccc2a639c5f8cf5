#pragma once

// Moving and copying catalogue packages on disk without losing either copy on failure.
// Any thread; blocking.

#include <QString>

namespace Trovella {

// Puts the package at source in place at destination: moved when move is true (the source is gone
// afterwards), copied otherwise. The new package is written beside the destination and renamed
// over it only once complete, so an existing destination is replaced only on success.
// Throws std::runtime_error with a readable message on failure; the source is then untouched.
void moveOrCopyPackage(const QString& source, const QString& destination, bool move);

} // namespace Trovella
