/*
 * Keeps a process-wide flag: the first read copies the atomic into fixedValue under call_once, so
 * later stores change nothing.
 */
#include "TestRun.h"

#include <atomic>
#include <mutex>

namespace Branwick::TestRun {

namespace {
    std::atomic<bool> requested { false };
    std::once_flag fixedOnce;
    bool fixedValue = false;
}

bool isRunningTests()
{
    std::call_once(fixedOnce, [] { fixedValue = requested.load(); });
    return fixedValue;
}

void markRunningTests()
{
    requested.store(true);
}

} // namespace Branwick::TestRun
