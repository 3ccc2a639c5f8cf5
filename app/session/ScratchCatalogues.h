#pragma once

// Where scratch catalogues live and the sweep that deletes the ones nobody saved. A scratch
// catalogue is a "UUID.trovella" package in the scratch folder; the sweep deletes those that no
// live session uses once their newest direct content is older than the policy allows.
// A package is marked closed when its window lets go of it (its close or its reuse, after the user
// chose to discard it); a package holding items without that mark was left by a crash or a kill,
// and its work has not been shown to the user since: the launch opens it again, and the sweep
// never deletes it.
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

// The file inside a package that marks it closed; its date counts as the package's last change.
extern const QString closedMarkName;
// Best effort: a mark that cannot be written leaves the package to be reopened at the next launch.
void markClosed(const QString& packagePath);
// Before the package is opened again: until its window lets go of it, it is not closed.
void clearClosedMark(const QString& packagePath);
bool isMarkedClosed(const QString& packagePath);

// Whether the package's database holds any item; false without a database or an items table, none
// when the database cannot be read.
std::optional<bool> holdsItems(const QString& packagePath);
// Not marked closed, and holding items or a database that cannot be read: work the user has not
// been shown since the end that left it.
bool holdsUnshownWork(const QString& packagePath);
// The orphaned packages of directory that hold unshown work, in listing order.
QStringList unshownScratchCatalogues(const QString& directory, const QStringList& pathsInUse);

// Deletes the package; a symbolic link is removed itself, never what it points to. False when
// something could not be removed.
bool removePackage(const QString& path);

// Deletes each orphaned package whose date is strictly earlier than now minus the policy's age
// limit, unless it holds unshown work (asked only of those old enough, since reading a database
// touches its files); under ScratchSweepPolicy::never it deletes nothing. A package whose date
// cannot be read is kept rather than taken for ancient. A symbolic link is removed itself, never
// what it points to. Failures are skipped and retried at the next sweep. Returns the paths deleted.
QStringList sweepScratchCatalogues(ScratchSweepPolicy policy, const QString& directory, const QStringList& pathsInUse,
    const QDateTime& now, const DateReader& dateOf = scratchCatalogueDate,
    const std::function<bool(const QString& packagePath)>& holdsWork = holdsUnshownWork);

} // namespace Trovella::ScratchCatalogues
