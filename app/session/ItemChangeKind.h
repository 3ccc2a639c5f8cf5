#pragma once

// What an assignment of the session's items changed; it decides which caches go stale.
//
// Thread affinity: any (a plain value). Owner: none.

namespace Trovella {

enum class ItemChangeKind { edited, inserted, removed, permuted, replaced };

} // namespace Trovella
