#pragma once

// What the steps of one running import or rescan job share, from its start to its end. Private to
// ImportJobs. GUI thread only, apart from the task handle.

#include "ImportJobs.h"
#include "RescanWork.h"

#include "app/model/CatalogueStore.h"

namespace Trovella {

// One running import: what the job's steps share from its start to its end.
struct ImportJobs::ImportRun {
    std::shared_ptr<JobTask> task;
    bool isFolder = true;
    QStringList paths;
    ImportTarget target;
    std::shared_ptr<CatalogueStore> store;
    ItemIDs filedIDs;
    QStringList accessed;
    SkippedFileCounts skipped; // set when the pipeline returned, for the alert
};

struct ImportJobs::RescanRun {
    std::shared_ptr<JobTask> task;
    std::shared_ptr<CatalogueStore> store;
    RescanWork work;
    std::int64_t processedBase = 0;
    std::vector<RescanWork::Move> healed;
};

} // namespace Trovella
