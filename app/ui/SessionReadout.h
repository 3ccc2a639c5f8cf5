#pragma once

// The catalogue session as the selection read-out bar reads it: counts and the focused item only.
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include "Branwick/SelectionReadout.h"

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

private:
    CatalogueSession& m_session;
};

} // namespace Trovella
