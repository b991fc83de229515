#pragma once
// BlockStore::CacheControl: the control face of the data cache actor, operations in their slot order.
// Callers: the engine wiring (Start, the enable listeners, write-back off before the file system stops),
// the REST handler (status, on/off, drop, prune, write-back, re-pin), the file system actor (ForceFlush,
// unpinning, access-mode changes), the file store (GetCacheInfo, listeners), the pinning code and the
// object store scheduler's limit handlers. CacheResetPolicy: 0 keep, 1 reset the cache, 2 reset the
// location. FlushPolicy: 0 closes without write-back, anything else writes every dirty page back first.

#include <cstdint>
#include <memory>
#include <set>

#include "BlockStore/Cache/CacheDefinitions.h"
#include "BlockStore/Cache/CacheInfo.h"
#include "BlockStore/Cache/CachePerformance.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "Common/FileId/FileId.h"
#include "Common/Utils/Event.h"

class ActorRefBase;

namespace BlockStore
{

enum class CacheResetPolicy : uint32_t
{
    Keep = 0,
    ResetCache = 1,
    ResetLocation = 2,
};

class CacheControl
{
public:
    enum class FlushPolicy : uint32_t
    {
        NoFlush = 0,
        Flush = 1,
    };

    virtual ~CacheControl() = default;
    virtual void Start(std::shared_ptr<ActorRefBase> fileStore, std::weak_ptr<ActorRefBase> observer) = 0;
    virtual CacheInfo GetCacheInfo() = 0;
    virtual CachePerformance GetCachePerformance() = 0;
    virtual void EnableCache(CacheResetPolicy policy) = 0;
    virtual void DisableCache(FlushPolicy policy) = 0;
    virtual void ForceFlush() = 0;
    virtual void ResizeCache() = 0;
    virtual void DropCache() = 0;
    virtual PruneResult PruneCache() = 0;
    virtual void OnPutLimitChanged(uint32_t limit) = 0;
    virtual void OnGetLimitChanged(uint32_t limit) = 0;
    virtual void EnableBackendWrites() = 0;
    virtual void DisableBackendWrites() = 0;
    virtual void RegisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>> handler) = 0;
    virtual void DeregisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>> handler) = 0;
    virtual std::set<FileId> GetDirtyObjects() = 0;
    virtual void Unpin(const FileId& file) = 0;
    virtual void UnpinAll() = 0;
    virtual void ScheduleRepinAll() = 0;
    virtual uint64_t GetPinnedPages(const ExtendedObjectId& object) = 0;
};

} // namespace BlockStore
