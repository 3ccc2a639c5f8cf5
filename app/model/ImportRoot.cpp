/*
 * Chains a source's fields into one hash, each step starting from the seed the previous one left.
 */
#include "ImportRoot.h"

#include <QHash>

namespace Trovella {

size_t qHash(const ImportRoot& root, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, qint64(root.id));
    seed = combine(seed, root.path);
    // Hashing presence first keeps an absent bookmark apart from a present, empty one.
    seed = combine(seed, root.bookmark.has_value());
    if (root.bookmark)
        seed = combine(seed, *root.bookmark);
    seed = combine(seed, root.addedAt.secondsSince1970);
    seed = combine(seed, rawValue(root.watchInterval));
    seed = combine(seed, root.autoImportsNewFiles);
    seed = combine(seed, root.criteria.has_value());
    return root.criteria ? combine(seed, qHash(*root.criteria)) : seed;
}

} // namespace Trovella
