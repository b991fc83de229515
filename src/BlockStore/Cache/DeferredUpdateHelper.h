#pragma once
// BlockStore::DeferredUpdateHelper: how the write-back scheduler has its passes run by the data cache
// actor. ScheduleDeferredUpdates delivers ProcessDeferredUpdates with the same scheduler to the actor
// after the delay; ProcessDeferredUpdates runs one pass of it. Served by the data cache actor.

#include <chrono>
#include <memory>

namespace BlockStore
{

class CacheUpdaterBase;

class DeferredUpdateHelper
{
public:
    virtual ~DeferredUpdateHelper() = default;
    virtual void ScheduleDeferredUpdates(std::chrono::milliseconds delay,
                                         std::shared_ptr<CacheUpdaterBase> updater) = 0;
    virtual void ProcessDeferredUpdates(std::shared_ptr<CacheUpdaterBase> updater) = 0;
};

} // namespace BlockStore
