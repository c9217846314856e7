#pragma once
// What merging items kept elsewhere (a backup) into the vault did with each.

#include <cstdint>

struct MergeCount {
    int64_t added = 0;    // no entry had its id, or only a tombstone older than it
    int64_t updated = 0;  // it replaced an older version of the item
    int64_t skipped = 0;  // the vault's own entry changed as late or later, or its type is unknown
};
