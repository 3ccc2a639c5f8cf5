#include "ImportPipeline.h"

#include <QHash>

#include <algorithm>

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

template <class NameOf>
std::vector<MovedFile> detectMoves(
    const QHash<QString, KnownFile>& vanished, const std::vector<ScannedFile>& candidates, NameOf nameOf)
{
    QHash<QString, std::vector<const ScannedFile*>> byKey;
    for (const ScannedFile& candidate : candidates)
        byKey[moveKey(candidate.name, candidate.fileSize)].push_back(&candidate);

    QHash<QString, std::vector<const ScannedFile*>> matchesByOldPath;
    QHash<QString, int> claims; // by candidate relative path
    for (auto it = vanished.cbegin(); it != vanished.cend(); ++it) {
        const auto group = byKey.constFind(moveKey(nameOf(it.key()), it->fileSize));
        if (group == byKey.cend())
            continue;
        std::vector<const ScannedFile*> matches;
        for (const ScannedFile* candidate : *group) {
            if (candidate->fileSize == it->fileSize && datesClose(candidate->modifiedAt, it->modifiedAt))
                matches.push_back(candidate);
        }
        if (matches.empty())
            continue;
        for (const ScannedFile* match : matches)
            ++claims[match->relativePath];
        matchesByOldPath.insert(it.key(), std::move(matches));
    }

    std::vector<MovedFile> moved;
    for (auto it = matchesByOldPath.cbegin(); it != matchesByOldPath.cend(); ++it) {
        if (it->size() == 1 && claims.value(it->front()->relativePath) == 1)
            moved.push_back({ it.key(), *it->front() });
    }
    return moved;
}

} // namespace

RescanPlan makeRescanPlan(const std::vector<ScannedFile>& scanned, const QHash<QString, KnownFile>& known,
    const QSet<QString>& tombstonedPaths)
{
    RescanPlan plan;
    QSet<QString> scannedPaths;
    scannedPaths.reserve(qsizetype(scanned.size()));
    for (const ScannedFile& file : scanned) {
        scannedPaths.insert(file.relativePath);
        const auto entry = known.constFind(file.relativePath);
        if (entry != known.cend()) {
            if (entry->differs(file.fileSize, file.modifiedAt)) {
                plan.filesToProcess.push_back(file);
                ++plan.changedCount;
                plan.changedPaths.insert(file.relativePath);
            } else if (entry->tags != file.tags) {
                plan.tagUpdates.insert(file.relativePath, file.tags);
            }
            continue;
        }
        if (!tombstonedPaths.isEmpty() && tombstonedPaths.contains(resolvedPath(file.url))) {
            ++plan.skippedRemovedCount;
            continue;
        }
        plan.filesToProcess.push_back(file);
        plan.addedFiles.push_back(file);
        ++plan.addedCount;
    }
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (!scannedPaths.contains(it.key()))
            plan.vanishedPaths.insert(it.key());
    }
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
