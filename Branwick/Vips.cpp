#include "Vips.h"

#include <vips/vector.h>

#include <mutex>

namespace Branwick {

namespace {

void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) { }

} // namespace

bool ensureVipsStarted()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("Trovella") == 0;
        if (!started)
            return;
        vips_concurrency_set(1);
        // liborc's run-time code generation is not safe when several import workers compile a
        // program at once (a segfault in its code allocator was seen); the plain C paths are.
        vips_vector_set_enabled(FALSE);
        vips_cache_set_max(16);
        vips_cache_set_max_mem(16 * 1024 * 1024);
        // Damaged files are ordinary input for a cataloguer; each would print warnings to stderr.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropMessage, nullptr);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader :
            { "VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadTiff", "VipsForeignLoadWebp",
                "VipsForeignLoadHeif", "VipsForeignLoadNsgif", "VipsForeignLoadJxl", "VipsForeignLoadJp2k" })
            vips_operation_block_set(loader, FALSE);
    });
    return started;
}

} // namespace Branwick
