#pragma once

// Runs a function on the main thread (the QCoreApplication's) and waits for it.
// Any thread. Requires: when called off the main thread, the main thread runs its event loop.

#include <functional>

namespace Trovella::MainThread {

// Runs work on the main thread and returns when it has returned. Runs it directly when called on
// the main thread, or when there is no QCoreApplication (command-line tools).
void callAndWait(const std::function<void()>& work);

} // namespace Trovella::MainThread
