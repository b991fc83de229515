#pragma once
// Told by the page mapper when a file gets its first dirty page and when it loses its last one. The data
// cache actor implements it; calls come from the actor's own coroutines.

#include "Common/FileId/FileId.h"

namespace BlockStore
{

class CacheObserver
{
public:
    virtual ~CacheObserver() = default;
    virtual void OnFileBecameDirty(const FileId& file) = 0;
    virtual void OnFileBecameClean(const FileId& file) = 0;
    // Cached data of the file was invalidated; the data cache actor raises it.
    virtual void OnFileInvalidated(const FileId& file) {}
    // The cache was compacted, or every pin was dropped by a re-pin request.
    virtual void OnCacheCompacted() {}
};

} // namespace BlockStore
