#include "ProcessSettings.h"

#include "Vips.h"

#include <sqlite3.h>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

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

namespace {

constexpr const char* tunablesVariable = "GLIBC_TUNABLES";
constexpr const char* hugePageTunable = "glibc.malloc.hugetlb";
// Set for the started-again program: the tunables it was first given (maybe none), which it puts
// back so that the programs it starts in turn run as the user asked.
constexpr const char* originalTunablesVariable = "TROVELLA_ORIGINAL_GLIBC_TUNABLES";
constexpr const char* noTunables = "-";

bool hugePagesOffered()
{
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    return std::getline(enabled, modes) && modes.find("[never]") == std::string::npos;
}

} // namespace

void lowerThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const id_t thread = id_t(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current < backgroundNice)
        setpriority(PRIO_PROCESS, thread, backgroundNice);
    // A batch thread that wakes does not take the core of the thread running there; the window's
    // thread, waking, still takes a batch thread's.
    if (sched_getscheduler(0) == SCHED_OTHER) {
        const sched_param parameters {};
        sched_setscheduler(0, SCHED_BATCH, &parameters);
    }
}

std::optional<std::string> tunablesWithHugePageHeaps(const char* current)
{
    const std::string given = current ? current : "";
    if (given.find(hugePageTunable) != std::string::npos)
        return std::nullopt;
    return (given.empty() ? std::string() : given + ":") + hugePageTunable + "=1";
}

void relaunchWithHugePageHeaps(char** argv)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring their own allocator.
    (void)argv;
#else
    if (const char* original = std::getenv(originalTunablesVariable)) {
        const std::string given = original;
        if (given == noTunables)
            unsetenv(tunablesVariable);
        else
            setenv(tunablesVariable, given.c_str(), 1);
        unsetenv(originalTunablesVariable);
        return;
    }
    const char* current = std::getenv(tunablesVariable);
    const std::optional<std::string> tunables = tunablesWithHugePageHeaps(current);
    if (!tunables || !argv || !argv[0] || !hugePagesOffered())
        return;
    const std::string given = current ? current : noTunables;
    setenv(originalTunablesVariable, given.c_str(), 1);
    setenv(tunablesVariable, tunables->c_str(), 1);
    // The program's own file by its name, which the process keeps in lists of running programs
    // ("/proc/self/exe" itself would show as "exe").
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, argv);
    }
    // Still here: the program runs on as it was started.
    if (current)
        setenv(tunablesVariable, current, 1);
    else
        unsetenv(tunablesVariable);
    unsetenv(originalTunablesVariable);
#endif
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

} // namespace Branwick
