#pragma once
// BlockStore::PersistedInvalidation: one pending invalidation of the disk data cache, a file whose cached
// blocks may be stale after a change made elsewhere, stamped with a modification time of the cache's clock
// (never handed out twice, never going back). Two are the same only when both fields are equal.

#include <cstdint>

#include "Common/FileId/FileId.h"

namespace BlockStore
{

struct PersistedInvalidation
{
    FileId fileId;
    uint64_t modificationTime = 0;

    bool operator==(const PersistedInvalidation& other) const
    {
        return fileId == other.fileId && modificationTime == other.modificationTime;
    }
    bool operator!=(const PersistedInvalidation& other) const { return !(*this == other); }
};

} // namespace BlockStore
