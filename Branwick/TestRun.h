#pragma once

// Whether the process runs under tests. Tests say so themselves with markRunningTests() before
// anything reads the flag; production code never guesses. Fixed after its first read. Any thread.

namespace Branwick::TestRun {

bool isRunningTests();
// Has effect only before the first isRunningTests().
void markRunningTests();

} // namespace Branwick::TestRun
