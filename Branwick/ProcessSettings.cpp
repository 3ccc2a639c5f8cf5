#include "ProcessSettings.h"

#include "Vips.h"

#include <sqlite3.h>

#include <malloc.h>

namespace Branwick {

void configureProcess()
{
    // SQLite allocates and frees its per-statement memory at the top of the heap of the thread that
    // writes; with glibc's default trim threshold a worker's heap is shrunk (madvise, with a TLB
    // shootdown across cores) after nearly every write statement, which halves the store's write
    // rate. A trim threshold of 16 MiB keeps that memory (64 MiB did no better). Setting it
    // switches off glibc's sliding mmap threshold, which would leave every block above 128 KiB to
    // a fresh mmap and munmap (5,000 blocks of 256 KiB: 0.02 s became 16 s), so the mmap threshold
    // is set with it, to the ceiling the sliding one would reach anyway.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    // SQLite's allocation statistics take one process-wide mutex around every allocation; several
    // connections reading at once (opening a large catalogue) queue on it, and nothing reads them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    ensureVipsStarted();
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

} // namespace Branwick
