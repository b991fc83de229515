#pragma once
// BlockStore::CacheAdapterParams: what the data cache actor is built from (CacheActorFactory.h fills it).
// The actor takes over every field; what it does not take is released with the parameters.

#include <memory>

#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "Settings/Setting.h"

class ActorRefBase;

namespace BlockStore
{

class BlockBufferAllocator;

struct CacheAdapterParams
{
    // The next stage below (BlockStoreBase and BlockStoreInvalidate).
    std::shared_ptr<ActorRefBase> backend;
    // The object store scheduler (StoreSchedulerEventSource); may be empty.
    std::shared_ptr<ActorRefBase> scheduler;
    // The configuration manager (ConfigManagerBase); may be empty: the section's defaults apply then, and
    // nothing is written back.
    std::shared_ptr<ActorRefBase> configManager;
    // Values that replace configured ones of the "DataCache" section when the actor starts.
    Config::SettingList overrides;
    std::unique_ptr<CacheFactoryBase> factory;
    CacheResetPolicy resetPolicy = CacheResetPolicy::Keep;
    // The cache folder must exist at start.
    bool requireCacheDirExists = false;
    // Shared by the whole chain, not owned; must outlive the actor.
    BlockBufferAllocator* allocator = nullptr;
};

} // namespace BlockStore
