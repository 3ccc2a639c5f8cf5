#pragma once

// The window's JSON export: working out what an export would write (the plan the Export
// Information sheet shows), asking where to write it, and the run that streams the file on a job
// thread of its own with progress and a stop. A run reads the store a batch at a time on the
// store's executor and holds at most two batches of records; the destination is replaced only
// when the whole file was written.
//
// Thread affinity: GUI thread only; the run works on copies and hands progress and its end back
// to this thread. Closing or replacing the catalogue, or the session's end, stops a run, which
// then leaves no file. Owner: the session (one per session), constructed with it; it reads the
// shared state's items, selection and sources, the display list and the albums.

#include "ExportError.h"
#include "ExportedItem.h"
#include "ItemRow.h"
#include "SessionState.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Trovella {

class AlbumNavigation;
class AlbumTree;
class DisplayList;

struct ExportPlan {
    std::vector<ItemID> itemIDs; // in item-list order
    QString scope; // "Exporting the whole library", or "Exporting " + the scope's label
    std::int64_t thumbnailBytes = 0;
    std::int64_t metadataBytes = 0;
    // The plan's identity for the window: "250-Exporting the whole library".
    QString identity() const { return QStringLiteral("%1-%2").arg(itemIDs.size()).arg(scope); }
    bool operator==(const ExportPlan&) const = default;
};

class CatalogueExport : public QObject {
    Q_OBJECT
public:
    // The save panel: where to write, given the proposed file name and the panel's message; none
    // when cancelled. The window sets it; without one nothing is exported.
    using FileChooser = std::function<std::optional<QString>(const QString& proposedName, const QString& message)>;

    struct Parts {
        SessionState& state;
        DisplayList& display;
        AlbumTree& albums;
        AlbumNavigation& navigation;
    };
    // The name the header gives the catalogue and the proposed file name begins with.
    using CatalogueName = std::function<QString()>;

    CatalogueExport(Parts parts, CatalogueName catalogueName, QObject* parent = nullptr);
    ~CatalogueExport() override;

    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    const std::optional<ExportPlan>& exportPlan() const { return m_plan; }
    void setExportPlan(const std::optional<ExportPlan>& plan);
    const std::optional<ImportProgress>& exportProgress() const { return m_progress; }
    bool isRunning() const { return m_run != nullptr; }

    // File ▸ Export Information…: publishes the plan of the current scope once its byte totals are
    // read, or reports "There is nothing to export.". Nothing while a run is going or without a store.
    void prepareExport();
    // The sheet's Export…: asks for the file and starts the run, or clears the plan when cancelled.
    void chooseExportFile(const ExportPlan& plan, bool includesThumbnails);
    // Starts the run writing to destination; false when refused (no store, or a run is going).
    bool startExport(const QString& destination, const ExportPlan& plan, bool includesThumbnails);
    // The progress indicator's stop: the run ends at its next item and deletes its file.
    void stop();

    // The scope of the plan: the selection of two or more items, else the shown view when an album,
    // a filter, the hidden-only or the last-import view narrows it, else the whole library (none).
    struct Scope {
        std::optional<std::vector<ItemID>> itemIDs; // in item-list order
        std::optional<QString> label;
    };
    Scope currentScope() const;

    // The application version the header names; "?" when the application has none.
    static QString applicationVersion();

Q_SIGNALS:
    void exportPlanChanged();
    void exportProgressChanged();

private:
    struct Run;
    void finishExport(std::int64_t written, const std::optional<QString>& error);
    void setProgress(const std::optional<ImportProgress>& progress);

    const Parts m_parts;
    const CatalogueName m_catalogueName;
    FileChooser m_chooser;
    std::optional<ExportPlan> m_plan;
    std::optional<ImportProgress> m_progress;
    std::shared_ptr<Run> m_run;
    std::uint64_t m_planGeneration = 0;
};

} // namespace Trovella
