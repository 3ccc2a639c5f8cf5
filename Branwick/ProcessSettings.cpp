#include "ProcessSettings.h"

#include "Vips.h"

#include <malloc.h>

namespace Branwick {

void configureProcess()
{
    // SQLite allocates and frees its per-statement memory at the top of the heap of the thread that
    // writes; with glibc's default trim threshold a worker's heap is shrunk (madvise, with a TLB
    // shootdown across cores) after nearly every write statement. A larger trim threshold keeps
    // that memory. Setting it switches off glibc's sliding mmap threshold, which would leave every
    // block above 128 KiB (decoded image rows, thumbnail buffers, SQLite's page cache chunks) to a
    // fresh mmap and munmap, so the mmap threshold is set with it.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    ensureVipsStarted();
}

} // namespace Branwick
