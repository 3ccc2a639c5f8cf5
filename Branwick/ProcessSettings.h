#pragma once

// Settings that hold for the whole process: the allocator's tuning and libvips' set-up. Each
// executable's main() calls configureProcess() once, first thing, before any thread starts;
// nothing else in the code base changes them (opening a catalogue or decoding an image must not
// retune the process it runs in).

namespace Branwick {

void configureProcess();

} // namespace Branwick
