#include "BackgroundTask.h"

namespace Trovella {

WorkPool& workPool()
{
    static WorkPool* const pool = [] {
        auto* made = new WorkPool;
        // Work left running when the application object goes is waited for then, before the
        // objects it reports to are gone; the pool itself lives to the end of the process.
        qAddPostRoutine([] { workPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace Trovella
