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
};

} // namespace BlockStore
