#include "BlockStore/Cache/CacheActorFactory.h"

#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"

namespace BlockStore
{

std::unique_ptr<Actor> MakeCacheActor(std::shared_ptr<ActorRefBase> backEnd, std::shared_ptr<ActorRefBase> scheduler,
                                      std::shared_ptr<ActorRefBase> configManager, BlockBufferAllocator* allocator,
                                      const VelorRootPath& rootPath,
                                      std::function<void(const std::string&)> corruptionHandler,
                                      CacheResetPolicy resetPolicy, bool requireCacheDirExists)
{
    CacheAdapterParams params;
    params.factory = std::make_unique<CacheFactory>(rootPath, std::move(corruptionHandler), "");
    params.backend = std::move(backEnd);
    params.scheduler = std::move(scheduler);
    params.configManager = std::move(configManager);
    params.resetPolicy = resetPolicy;
    params.requireCacheDirExists = requireCacheDirExists;
    params.allocator = allocator;
    return std::make_unique<CacheAdapter>(std::move(params));
}

std::unique_ptr<Actor> MakeInMemoryCacheActor(std::shared_ptr<ActorRefBase> backEnd,
                                              std::shared_ptr<ActorRefBase> scheduler,
                                              std::shared_ptr<ActorRefBase> configManager, uint32_t size,
                                              BlockBufferAllocator* allocator)
{
    CacheAdapterParams params;
    const std::string target = Config::DATA_CACHE_TARGET;
    params.overrides.push_back(Config::Setting(Config::Setting::ConstructFullName(target, "Persistence"), "memory"));
    if (size != 0)
        params.overrides.push_back(Config::Setting(Config::Setting::ConstructFullName(target, "Size"), size));
    params.factory = std::make_unique<CacheFactory>(VelorRootPath(), nullptr, "");
    params.backend = std::move(backEnd);
    params.scheduler = std::move(scheduler);
    params.configManager = std::move(configManager);
    params.resetPolicy = CacheResetPolicy::ResetCache;
    params.requireCacheDirExists = false;
    params.allocator = allocator;
    return std::make_unique<CacheAdapter>(std::move(params));
}

} // namespace BlockStore
