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
    std::int64_t skipped = 0;
    std::int64_t unspellable = 0; // files whose names are not UTF-8
};

struct ImportJobs::RescanRun {
    std::shared_ptr<JobTask> task;
    std::shared_ptr<CatalogueStore> store;
    RescanWork work;
    std::int64_t processedBase = 0;
    std::vector<RescanWork::Move> healed;
};

} // namespace Trovella
