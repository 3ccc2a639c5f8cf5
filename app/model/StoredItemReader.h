#pragma once

// Reads every item row of a catalogue with several query-only connections at once, each over its
// own range of ids, and hands the rows to a sink at their final positions (ascending id order), so
// the sink can fill its storage in place. Labels and ratings follow through the same sink. The
// store's own connection is not used, so its writes go on meanwhile; a write that lands during the
// read makes it start again, and after a few such attempts it reads with one connection, whose
// snapshot is consistent by itself.
//
// Thread affinity: read() blocks its caller and calls the sink from its own worker threads (one
// per connection, each with its worker index); begin() and finish() run on the caller's thread.
// Throws SQLiteError when the catalogue cannot be read.

#include "ItemRowView.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace Trovella {

class StoredItemSink {
public:
    virtual ~StoredItemSink() = default;
    // Called first (again when the read starts over): the ids of every row in ascending order, the
    // number of workers that will call row(), and the sources as (id, path).
    virtual void begin(
        std::span<const std::int64_t> ids, int workers, const std::vector<std::pair<std::int64_t, QString>>& roots)
        = 0;
    // One row at position (its index in the ids of begin). Positions are distinct across calls.
    virtual void row(int worker, std::size_t position, const ItemRowView& row) = 0;
    // A label or rating of the row at position; called from one worker at a time.
    virtual void label(std::size_t position, std::int64_t label) = 0;
    virtual void rating(std::size_t position, std::int64_t rating) = 0;
};

struct StoredItemReadOptions {
    // 0: chosen from the row count and the processor count.
    int connections = 0;
};

class StoredItemReader {
public:
    // Returns the number of connections the successful attempt used.
    static int read(const QString& databasePath, StoredItemSink& sink, StoredItemReadOptions options = {});
    // Connections used for a catalogue of rows items when none are asked for.
    static int defaultConnections(std::size_t rows);
};

} // namespace Trovella
