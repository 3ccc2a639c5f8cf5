#pragma once

// The commands that act on whole sources and their folders: searching a folder for the files of
// missing items and applying what it proposes, pointing a source at a moved folder (with a preview
// of what the folder holds, and its tombstones moved along), removing a source or one of its
// folder branches, and the folder actions of the sources outline (filter, select, reveal, title,
// the items of a folder).
//
// The long commands ask for a folder through the FolderPicker and questions through the Asker,
// then run as chains of steps on the main thread with the folder scans off it and the database
// work on the store's queue; each step that comes back checks that the catalogue is still the one
// it started with. None of them is undoable.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "ItemRow.h"
#include "PathProposals.h"

#include "app/model/ImportRoot.h"
#include "app/model/MediaItem.h"

#include "Branwick/FolderTerm.h"
#include "Branwick/ScannedFile.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class Asker;
class BookmarkService;
class CatalogueCounts;
class DisplayList;
class FolderPicker;
class FolderWatcher;
class ImportJobs;
class ItemChanges;
class MissingFlags;
class Revealer;
class SessionState;
class SourceAccess;
class ThumbnailMaintenance;

namespace ImportPipeline {
struct KnownFile;
}

class SourceCommands : public QObject {
    Q_OBJECT

public:
    struct Services {
        Asker* asker = nullptr;
        FolderPicker* picker = nullptr;
        Revealer* revealer = nullptr;
        BookmarkService* bookmarks = nullptr;
    };
    // What the commands read and change. Removing a source forgets its watch and drops its
    // thumbnails; a relink merges the moved records and checks the missing flags again.
    struct Parts {
        SessionState& state;
        ItemChanges& changes;
        SourceAccess& access;
        CatalogueCounts& counts;
        DisplayList& display;
        FolderWatcher& watcher;
        MissingFlags& missingFlags;
        ThumbnailMaintenance& thumbnails;
    };
    // Answers the rescan alert's follow-ups that imports asks for.
    SourceCommands(Parts parts, ImportJobs& imports, Services services, QObject* parent = nullptr);
    ~SourceCommands() override;

    // --- Searching a folder for missing files ---
    // The last search's result while the reset-paths sheet shows it.
    const std::optional<PathProposals>& pathProposals() const { return m_pathProposals; }
    void setPathProposals(std::optional<PathProposals> proposals);
    // Asks for a folder and searches it; nothing while locked, importing or with nothing missing.
    void searchForMissingFiles(std::function<void()> done = {});
    // Scans folder and publishes what it proposes (also an empty result); done runs at the end.
    void proposePaths(const QString& folder, std::function<void()> done = {});
    // The folder panel's message for that many missing files.
    static QString searchPanelMessage(std::int64_t missingCount);
    // The proposals for the missing items among the scanned files of folder (paths relative to it):
    // an item is proposed only when exactly one file matches it (name, size, dates a second apart
    // at most) and that file matches no other missing item.
    static PathProposals buildPathProposals(const std::vector<MediaItem>& missingItems,
        const std::vector<Branwick::ScannedFile>& scanned, const std::vector<ImportRoot>& roots,
        std::optional<std::int64_t> destinationRootID, const QString& destinationPath, const QString& folder);
    // The source the folder belongs to: the lowest id whose folder is it or holds it.
    static std::optional<std::int64_t> destinationRoot(
        const std::map<std::int64_t, ImportRoot>& roots, const QString& canonicalFolder);

    // --- Applying proposals ---
    // Re-points the items of the proposals, in order, making a source for the searched folder when
    // one needs it; done gets the number re-pointed. Nothing while locked or without proposals.
    void applyPathProposals(const std::vector<PathProposal>& proposals, std::function<void(int)> done = {});

    // --- Resetting a source's folder path ---
    const std::optional<RelinkPreview>& lastRelinkPreview() const { return m_lastRelinkPreview; }
    // Asks for the new folder, previews it, asks when files would go missing, and re-points.
    void resetFolderPath(std::int64_t rootID, std::function<void()> done = {});
    void relinkPreview(std::int64_t rootID, const QString& folder, std::function<void(RelinkPreview)> done);
    // Re-points the source and moves its tombstones; failures reach lastErrorMessage.
    void applyRelink(std::int64_t rootID, const QString& folder, std::function<void()> done = {});
    // The preview of scanned files against a source's known files and the re-rooted tombstones.
    static RelinkPreview previewOf(const std::vector<Branwick::ScannedFile>& scanned,
        const QHash<QString, ImportPipeline::KnownFile>& known, const QSet<QString>& tombstones);
    // The question's texts before re-pointing at a folder that lacks files.
    static std::pair<QString, QString> relinkQuestion(const RelinkPreview& preview);

    // --- Removing a source or a folder branch ---
    // Asks (always), then removes the source with its items, without tombstones.
    void removeSource(std::int64_t rootID);
    void performRemoveSource(std::int64_t rootID, std::function<void()> done = {});
    // Asks when the window is there, then removes the items of the folder with tombstones (the
    // whole source, without tombstones, when the folder holds all of its items).
    void removeFolderFromCatalogue(const Branwick::FolderTerm& term);
    void performRemoveFolder(const Branwick::FolderTerm& term, std::function<void()> done = {});
    static QString removeSourceText(std::int64_t itemCount);

    // --- Folder actions ---
    // A plain click selects the folder alone or, when it is the only one, clears the folder filter;
    // extending adds or removes it.
    void applyFolderFilter(std::int64_t rootID, const QString& relativePath, bool extending);
    // Selects the displayed items of the folder (subfolders as the filter's flag says) and focuses
    // the first.
    void selectItemsInFolder(std::int64_t rootID, const QString& relativePath);
    QString folderTermTitle(std::int64_t rootID, const QString& relativePath) const;
    void revealSourceInFinder(std::int64_t rootID, const QString& relativePath);
    // Shows a folder given by its absolute path (a volume or a folder above the sources).
    void revealPath(const QString& path);
    // Every item in the folder or below, hidden and filtered ones included.
    ItemIDSet itemIDsInFolder(std::int64_t rootID, const QString& relativePath) const;

Q_SIGNALS:
    void pathProposalsChanged();

private:
    struct Apply;
    void applyNext(const std::shared_ptr<Apply>& apply);
    void finishApply(const std::shared_ptr<Apply>& apply);
    void addRootForFolder(const QString& folder, std::function<void(std::optional<std::int64_t>)> done);
    void relinkRefused(std::int64_t rootID, const ImportRoot& old, std::function<void()> done);
    void relinkEnded(std::function<void()> done);
    void failRelink(std::exception_ptr error, std::function<void()> done);
    void setLastRelinkPreview(std::optional<RelinkPreview> preview);
    bool busy(bool regenerationCounts) const;

    Parts m_parts;
    SessionState& m_state;
    SourceAccess& m_access;
    Services m_services;
    std::optional<PathProposals> m_pathProposals;
    std::optional<RelinkPreview> m_lastRelinkPreview;
};

} // namespace Trovella
