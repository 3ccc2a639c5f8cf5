#pragma once

// Where regenerated thumbnails are written: the catalogue store in the application, a recording
// fake in tests.
//
// Thread affinity: an implementation owns a serial executor; storeThumbnails() may be called from
// any thread except that executor's own, runs the write there and waits for it.

#include "ThumbnailPayload.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Branwick {

class ThumbnailUpdating {
public:
    using Batch = std::vector<std::pair<std::int64_t, ThumbnailPayload>>;

    virtual ~ThumbnailUpdating() = default;

    // Stores each (item id, thumbnail) in one immediate transaction: the thumbnail row is inserted
    // or replaced only while the item exists, and the item's sample colour is set when the payload
    // has one. An empty batch does nothing. Throws the store's error; nothing of a failed batch stays.
    virtual void storeThumbnails(const Batch& thumbnails) = 0;
};

} // namespace Branwick
