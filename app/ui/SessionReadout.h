#pragma once

// The catalogue session as the selection read-out bar reads it: counts and the focused item only.
// The total is the shown scope's (the library, an album's members, a smart album's matches), so an
// album reads "2 of 3", not a count against the whole library.
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include "Branwick/SelectionReadout.h"

#include <optional>

namespace Trovella {

class CatalogueSession;

class SessionReadout : public Branwick::SelectionReadoutSession {
public:
    explicit SessionReadout(CatalogueSession& session)
        : m_session(session)
    {
    }

    bool hasOfflineSources() const override;
    std::int64_t displayItemCount() const override;
    std::int64_t itemCount() const override;
    std::int64_t selectionCount() const override;
    std::optional<Branwick::SelectionReadoutItem> focusedItem() const override;
    std::int64_t offlineRootCount() const override;
    std::int64_t offlineItemCount() const override;

    // What the scope holds may have changed: count it again on the next read.
    void scopeChanged() { m_scopeCount.reset(); }

private:
    CatalogueSession& m_session;
    // A pass over the scope's bits: counted once per change of the scope, not per selection change.
    mutable std::optional<std::int64_t> m_scopeCount;
};

} // namespace Trovella
