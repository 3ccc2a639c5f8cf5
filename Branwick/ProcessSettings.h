#pragma once

#include <optional>
#include <string>

// Settings that hold for the whole process: the allocator's tuning and libvips' set-up. Each
// executable's main() calls configureProcess() once, first thing, before any thread starts;
// nothing else in the code base changes them (opening a catalogue or decoding an image must not
// retune the process it runs in).

namespace Branwick {

void configureProcess();

// Starts the program again, once, with the allocator asked to back its heaps with transparent huge
// pages, where the system offers them; returns only when it does not (already so started, huge
// pages switched off, or the start failed). Call it first thing in main(), before any thread.
// The first write to each fresh 4 KiB page costs the main thread tens of microseconds on some
// virtual machines, so a large edit's first pass over fresh memory (a hundred thousand album
// members, a removal's lists) can take a frame on its own; 2 MiB pages fault in at once.
void relaunchWithHugePageHeaps(char** argv);

// GLIBC_TUNABLES asking for huge-page heaps, added to the tunables the program was started with;
// nothing when they already say how heaps take huge pages.
std::optional<std::string> tunablesWithHugePageHeaps(const char* current);

// Runs the calling thread below the window's thread, once per thread; threads it starts inherit
// it. Its nice value is lowered and it is scheduled as batch work, which never preempts the thread
// running on the core it wakes on. Where the scheduler wakes a pool thread on the core of the
// thread that started its work (virtual machines that report no shared caches do), the window's
// thread was otherwise put aside for the pool's work, up to a scheduler tick or more, holding a
// frame that was ready. Only ever lowers.
void lowerThreadPriority();

// The nice value background threads run at: enough for the window's thread to win a contended
// core at once, not so much that other programs starve an import the user is waiting for.
constexpr int backgroundNice = 5;

// Hands the allocator's free memory back to the system. The trim threshold above keeps up to
// 16 MiB per thread's heap; after a one-off burst (reading a whole catalogue on several threads)
// that is tens of megabytes that the window would hold for its whole life.
void releaseFreeMemory();

} // namespace Branwick
