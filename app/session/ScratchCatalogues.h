#pragma once

// Where scratch catalogues live and the sweep that deletes the ones nobody saved. A scratch
// catalogue is a "UUID.trovella" package in the scratch folder; the sweep deletes those that no
// live session uses once their newest direct content is older than the policy allows.
// Thread affinity: GUI thread (the caller reads the session registry for the paths in use); the
// functions themselves keep no state apart from the per-process test folder.

#include "app/session/ScratchSweepPolicy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Trovella::ScratchCatalogues {

// The modification date of a package, or none when it cannot be read.
using DateReader = std::function<std::optional<QDateTime>(const QString& packagePath)>;

// Normally the application's data folder (created when missing) + "/Unsaved", which is not created
// here. Under tests a fresh temporary folder per process, created at the first call and removed
// when the process ends. None when the folder cannot be had.
std::optional<QString> scratchDirectory();

// The entries of directory whose extension is "trovella" in any case, in listing order, without
// the paths in use (the scratch packages of live sessions; a canonically equivalent spelling or the
// same file-system object counts as in use). Empty when directory is empty or cannot be listed.
QStringList orphanedScratchCatalogues(const QString& directory, const QStringList& pathsInUse);

// The latest modification time of the package itself and its direct contents (sub-folders are not
// looked into); none when not one of them can be read.
std::optional<QDateTime> scratchCatalogueDate(const QString& packagePath);

// Deletes the package; a symbolic link is removed itself, never what it points to. False when
// something could not be removed.
bool removePackage(const QString& path);

// Deletes each orphaned package whose date is strictly earlier than now minus the policy's age
// limit; under ScratchSweepPolicy::never it deletes nothing. A package whose date cannot be read
// is kept rather than taken for ancient. A symbolic link is removed itself, never what it points
// to. Failures are skipped and retried at the next sweep. Returns the paths deleted.
QStringList sweepScratchCatalogues(ScratchSweepPolicy policy, const QString& directory, const QStringList& pathsInUse,
    const QDateTime& now, const DateReader& dateOf = scratchCatalogueDate);

} // namespace Trovella::ScratchCatalogues
