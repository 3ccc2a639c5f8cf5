#pragma once

// How much of the main thread a display rebuild may take before its work goes to the background:
// the application's values by default; a test sets 0 to send a small library's work there too.
// Plain value.

#include <cstddef>

namespace Trovella {

struct DisplayBudgets {
    // How long a rebuild may block the main thread; 0 sends every rebuild of a non-empty scope to
    // the background. Half a frame.
    double frameMilliseconds = 8.0;
    // How many items' terms and annotations a search folds on the main thread at most; with more,
    // they are folded in the background before the rebuild runs. Up to this many, folding takes
    // well under a frame.
    std::size_t searchTextsFoldedHere = 20000;

    bool operator==(const DisplayBudgets&) const = default;
};

} // namespace Trovella
