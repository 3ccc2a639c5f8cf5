#pragma once

// Moving and copying catalogue packages on disk without losing either copy on failure.
// Any thread; blocking.

#include <QString>

#include <functional>

namespace Trovella {

class SaveJournal;

// Puts the package at source in place at destination: moved when move is true (the source is gone
// afterwards), copied otherwise. The new package is written beside the destination and renamed
// over it only once complete, so an existing destination is replaced only on success. A copy (and
// a move between file systems, which copies) is synced to disk, files and folders, before it
// replaces anything and before a moved source is deleted.
// The journal, when given, notes the temporary packages beside the destination for as long as
// they exist, so that a save cut short by a crash can be found at the next launch.
// Throws FileSystemError on failure; the source is then untouched, or,
// when even putting it back failed, the message names where the package is.
void moveOrCopyPackage(const QString& source, const QString& destination, bool move, SaveJournal* journal = nullptr);

// The points a save passes, in order; a copy passes fileCopied once per file.
enum class SaveStep {
    noted, // in the journal, nothing written yet
    fileCopied,
    whole, // the new package is complete beside the destination
    notedWhole,
    displaced, // a package being replaced renamed aside
    inPlace, // the new package renamed to the destination
    synced,
    displacedRemoved,
    sourceRemoved, // a moved package's source, when the move copied
};

// Test seams; production code leaves them alone. Set them before use, from one thread.
struct PackageFileSeams {
    // A move copies, as it does between two file systems.
    bool moveAcrossFileSystems = false;
    // Asked before each sync (file or folder); false makes that sync fail.
    std::function<bool(const QString& path)> allowSync;
    // Told of each step as it is reached: where a test stops the process to see what a crash leaves.
    std::function<void(SaveStep step)> reached;
};
PackageFileSeams& packageFileSeams();

} // namespace Trovella
