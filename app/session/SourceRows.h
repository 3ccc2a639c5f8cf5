#pragma once

// The catalogue's sources as the Catalogue Info window lists them: ordered by path (by Unicode
// code point, case-sensitive), each with the number and total size of its items and whether it is
// a single file (a source without items counts as one, as does one whose item is the source
// itself). One pass over the library's packed columns; GUI thread, like the library it reads.

#include "ItemRow.h"

#include "app/model/ImportRoot.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Trovella {

class ItemLibrary;

struct SourceRowFacts {
    ImportRoot root;
    std::int64_t itemCount = 0;
    std::int64_t totalBytes = 0; // unknown sizes count 0
    bool isSingleFile = false;
};

// looseRootIDs: the sources that have an item with an empty relative path.
std::vector<SourceRowFacts> sourceRowFacts(const ItemLibrary& library, const std::map<std::int64_t, ImportRoot>& roots,
    const std::set<std::int64_t>& looseRootIDs);

} // namespace Trovella
