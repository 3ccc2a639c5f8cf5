#include "ImportPipeline.h"

#include "ImportLog.h"
#include "ImportPipelineSupport.h"

#include <QHash>

#include <algorithm>
#include <unordered_set>

namespace Trovella::ImportPipeline {

using Branwick::ScannedFile;

namespace {

// Name and size identify a moved file; U+0001 cannot occur in either.
QString moveKey(const QString& name, std::optional<std::int64_t> size)
{
    return name + QChar(0x0001) + (size ? QString::number(*size) : QStringLiteral("-"));
}

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

// A match needs only "exactly one" or "more than one" on each side, so nothing is collected per
// file: within a key, candidates are sorted by date and each vanished file finds the range of dates
// close to its own by binary search; claims are counted the same way from the other side.
template <class NameOf>
std::vector<MovedFile> detectMoves(
    const QHash<QString, KnownFile>& vanished, const std::vector<ScannedFile>& candidates, NameOf nameOf)
{
    struct Dated {
        std::optional<Branwick::Date> date;
        std::size_t index; // into candidates or the vanished list
    };
    // Unknown dates first, then by date: unknown matches only unknown, a date only close dates.
    const auto before = [](const Dated& a, const Dated& b) {
        if (a.date.has_value() != b.date.has_value())
            return !a.date.has_value();
        return a.date && a.date->secondsSince1970 < b.date->secondsSince1970;
    };
    // The entries of a sorted group whose dates are close to date: a contiguous range.
    const auto closeRange = [](const std::vector<Dated>& group, const std::optional<Branwick::Date>& date) {
        const auto first = std::partition_point(group.begin(), group.end(), [&](const Dated& entry) {
            if (!date)
                return false;
            if (!entry.date)
                return true;
            return entry.date->secondsSince1970 < date->secondsSince1970 && !datesClose(entry.date, date);
        });
        const auto last = std::partition_point(
            first, group.end(), [&](const Dated& entry) { return datesClose(entry.date, date); });
        return std::pair { first, last };
    };

    QHash<QString, std::vector<Dated>> candidatesByKey;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        candidatesByKey[moveKey(candidates[i].name, candidates[i].fileSize)].push_back({ candidates[i].modifiedAt, i });
    for (auto& group : candidatesByKey)
        std::sort(group.begin(), group.end(), before);

    struct Vanished {
        QString oldPath;
        const KnownFile* known;
        QString key;
    };
    std::vector<Vanished> entries;
    QHash<QString, std::vector<Dated>> vanishedByKey;
    for (auto it = vanished.cbegin(); it != vanished.cend(); ++it) {
        QString key = moveKey(nameOf(it.key()), it->fileSize);
        if (!candidatesByKey.contains(key))
            continue;
        vanishedByKey[key].push_back({ it->modifiedAt, entries.size() });
        entries.push_back({ it.key(), &*it, std::move(key) });
    }
    for (auto& group : vanishedByKey)
        std::sort(group.begin(), group.end(), before);

    std::vector<MovedFile> moved;
    for (const Vanished& entry : entries) {
        // The key holds the size, so every candidate under it has the vanished file's size.
        const std::vector<Dated>& group = candidatesByKey[entry.key];
        const auto [first, last] = closeRange(group, entry.known->modifiedAt);
        if (last - first != 1)
            continue;
        const ScannedFile& candidate = candidates[first->index];
        const auto [claimFirst, claimLast] = closeRange(vanishedByKey[entry.key], candidate.modifiedAt);
        if (claimLast - claimFirst == 1)
            moved.push_back({ entry.oldPath, candidate });
    }
    return moved;
}

} // namespace

namespace {

// next() hands out the scanned files one at a time (null at the end); none is kept unless it goes
// into the plan.
template <class Next>
RescanPlan planFrom(Next next, const QHash<QString, KnownFile>& known, const QSet<QString>& tombstonedPaths)
{
    RescanPlan plan;
    Support::PathResolver resolver;
    // The known files the scan found, by their entries' addresses: a million unchanged files cost a
    // pointer each, not a copy of their paths.
    std::unordered_set<const KnownFile*> found;
    found.reserve(std::size_t(known.size()));
    while (const ScannedFile* file = next()) {
        const auto entry = known.constFind(file->relativePath);
        if (entry != known.cend()) {
            found.insert(&*entry);
            if (entry->differs(file->fileSize, file->modifiedAt)) {
                plan.filesToProcess.push_back(*file);
                ++plan.changedCount;
                plan.changedPaths.insert(file->relativePath);
            } else if (entry->tags != file->tags) {
                plan.tagUpdates.insert(file->relativePath, file->tags);
            }
            continue;
        }
        if (!tombstonedPaths.isEmpty() && tombstonedPaths.contains(resolver.resolved(file->url))) {
            ++plan.skippedRemovedCount;
            continue;
        }
        plan.filesToProcess.push_back(*file);
        plan.addedFiles.push_back(*file);
        ++plan.addedCount;
    }
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (!found.contains(&*it))
            plan.vanishedPaths.insert(it.key());
    }
    return plan;
}

} // namespace

RescanPlan makeRescanPlan(const std::vector<ScannedFile>& scanned, const QHash<QString, KnownFile>& known,
    const QSet<QString>& tombstonedPaths)
{
    std::size_t index = 0;
    return planFrom([&]() -> const ScannedFile* { return index < scanned.size() ? &scanned[index++] : nullptr; }, known,
        tombstonedPaths);
}

RescanPlan makeRescanPlan(Branwick::FolderScanner::FolderWalk& walk, const QHash<QString, KnownFile>& known,
    const QSet<QString>& tombstonedPaths)
{
    // A file whose name is not UTF-8 can't be stored and found again; it is counted for the
    // rescan's alert instead of vanishing without a word.
    std::int64_t unspellable = 0;
    walk.onUnspellable([&](const QByteArray& diskPath, const ScannedFile&) {
        ++unspellable;
        qCWarning(importLog, "[import] rescan skipped a file whose name is not UTF-8: %s",
            Support::escapedPath(diskPath).constData());
    });
    std::optional<ScannedFile> current;
    RescanPlan plan = planFrom(
        [&]() -> const ScannedFile* {
            current = walk.next();
            return current ? &*current : nullptr;
        },
        known, tombstonedPaths);
    plan.unspellableCount = unspellable;
    return plan;
}

std::vector<MovedFile> detectMovedFiles(
    const QHash<QString, KnownFile>& vanished, const std::vector<ScannedFile>& candidates)
{
    return detectMoves(vanished, candidates, [](const QString& oldPath) { return lastPathComponent(oldPath); });
}

std::vector<MovedFile> detectMovedFilesByItemName(const QHash<QString, KnownFile>& vanished,
    const std::vector<ScannedFile>& candidates, const QHash<QString, MediaItem>& itemsByPath)
{
    return detectMoves(vanished, candidates, [&](const QString& oldPath) {
        const auto item = itemsByPath.constFind(oldPath);
        return item == itemsByPath.cend() ? oldPath : item->name;
    });
}

void applyCriteria(const ImportCriteria& criteria, RescanPlan& plan, const QSet<QString>& exemptPaths)
{
    QSet<QString> rejected;
    for (const ScannedFile& file : plan.addedFiles) {
        if (!exemptPaths.contains(file.relativePath) && !criteria.admits(file))
            rejected.insert(file.relativePath);
    }
    if (rejected.isEmpty())
        return;
    auto isRejected = [&](const ScannedFile& file) { return rejected.contains(file.relativePath); };
    std::erase_if(plan.filesToProcess, isRejected);
    std::erase_if(plan.addedFiles, isRejected);
    plan.addedCount -= rejected.size();
}

} // namespace Trovella::ImportPipeline
