#pragma once
// The two ways the client engine makes the data cache actor "DataCache" (BlockStore::CacheAdapter):
//
//   MakeCacheActor          the cache in the cache folder of the instance (or of the "Location" settings):
//                           no overrides, the caller's reset policy and cache-folder requirement
//   MakeInMemoryCacheActor  the cache in memory: overrides "DataCache.Persistence" = "memory" and, for a
//                           non-zero size, "DataCache.Size" = size (MiB); always opened with a reset
//
// The engine runs either inside the creator it gives the actor system:
//
//   system.CreateActorOf(CacheAdapter::ACTOR_NAME, [&] { return MakeCacheActor(...).release(); });
//
// The allocator is the chain's, not owned, and must outlive the actor. Nothing is checked; a failure while
// building propagates and leaves nothing behind.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BlockStore/Cache/CacheControl.h"
#include "Common/Path/VelorRootPath.h"

class Actor;
class ActorRefBase;

namespace BlockStore
{

class BlockBufferAllocator;

std::unique_ptr<Actor> MakeCacheActor(std::shared_ptr<ActorRefBase> backEnd, std::shared_ptr<ActorRefBase> scheduler,
                                      std::shared_ptr<ActorRefBase> configManager, BlockBufferAllocator* allocator,
                                      const VelorRootPath& rootPath,
                                      std::function<void(const std::string&)> corruptionHandler,
                                      CacheResetPolicy resetPolicy, bool requireCacheDirExists);

std::unique_ptr<Actor> MakeInMemoryCacheActor(std::shared_ptr<ActorRefBase> backEnd,
                                              std::shared_ptr<ActorRefBase> scheduler,
                                              std::shared_ptr<ActorRefBase> configManager, uint32_t size,
                                              BlockBufferAllocator* allocator);

} // namespace BlockStore
