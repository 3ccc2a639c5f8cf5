#pragma once

// Settings that hold for the whole process: the allocator's tuning and libvips' set-up. Each
// executable's main() calls configureProcess() once, first thing, before any thread starts;
// nothing else in the code base changes them (opening a catalogue or decoding an image must not
// retune the process it runs in).

namespace Branwick {

void configureProcess();

// Hands the allocator's free memory back to the system. The trim threshold above keeps up to
// 16 MiB per thread's heap; after a one-off burst (reading a whole catalogue on several threads)
// that is tens of megabytes that the window would hold for its whole life.
void releaseFreeMemory();

} // namespace Branwick
